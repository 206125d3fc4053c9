/*
 * Checks the canvas document rules at two levels: check_canvas_document on bare strings, then the
 * load and save commands against a real workspace folder. The command test is one sequence on one
 * workspace, where later steps start from the files that earlier ones left behind, so its blocks
 * cannot be reordered freely. Its last part leaves the commands and calls the load and save jobs
 * with the folder directly.
 */
#include <gtest/gtest.h>

#include "workspace/canvas_document.hpp"
#include "workspace/tests/object_command_fixture.hpp"

namespace quorlen::workspace::testing {
namespace {

using nlohmann::json;

TEST(CanvasDocumentCheck, SizeJsonAndSchemaSentences) {
  const std::string size = "Workspace canvas documents must be 4194304 bytes or fewer.";
  const std::string invalid = "The workspace canvas document must be valid JSON.";
  const std::string schema = "The workspace canvas document schema is unsupported.";
  std::string nested_127 = R"({"version":1,"elements":[)";
  std::string nested_128 = nested_127;
  // The object and the elements array are two levels already, so 125 more arrays make 127, the
  // deepest accepted case; 126 make 128, which is refused.
  nested_127 += std::string(125, '[') + std::string(125, ']') + "]}";
  nested_128 += std::string(126, '[') + std::string(126, ']') + "]}";
  std::string largest = R"({"version":1,"elements":[],"p":")";
  // The two bytes taken off are the closing quote and brace, so the text is exactly 4194304 bytes.
  largest += std::string(4'194'304 - largest.size() - 2, 'x') + "\"}";
  struct Case {
    std::string text;
    std::string sentence;  // empty: accepted
  };
  // The added space keeps the largest text valid JSON, so its refusal can only come from the size.
  // The version must be the integer 1: 1.0 and 1e0 are refused by the schema although they equal
  // it in value.
  const std::vector<Case> cases = {
      {R"({"version":1,"elements":[]})", ""},
      {" \t\r\n{\"elements\":[],\"placements\":{},\"version\":1}\n", ""},
      {nested_127, ""},
      {largest, ""},
      {largest + " ", size},
      {"", invalid},
      {R"({"version":1,"elements":[]} {})", invalid},
      {"\xEF\xBB\xBF{\"version\":1,\"elements\":[]}", invalid},
      {nested_128, invalid},
      {R"({"version":1.0,"elements":[]})", schema},
      {R"({"version":1e0,"elements":[]})", schema},
      {R"({"version":"1","elements":[]})", schema},
      {R"({"version":2,"elements":[]})", schema},
      {R"({"version":1,"elements":{}})", schema},
      {R"({"version":1})", schema},
      {R"({"Version":1,"elements":[]})", schema},
      {"{}", schema},
      {"[]", schema},
  };
  for (const auto& c : cases) {
    auto checked = check_canvas_document(c.text);
    // An accepted document gives an empty string, so one comparison covers both outcomes. The
    // message is cut to 60 characters because some cases are 4 MiB long.
    EXPECT_EQ(checked ? std::string() : checked.error().display(), c.sentence) << c.text.substr(0, 60);
  }
}

class CanvasDocumentCommands : public CommandFixture {};

TEST_F(CanvasDocumentCommands, SaveLoadKeepsTheTextByteForByte) {
  std::string ws;
  const fs::path folder = make_workspace("Board", &ws);
  EXPECT_EQ(ok("load_canvas_document", {{"workspaceId", ws}}), nullptr);
  // Parsing this text and writing it out again would change its spacing, so equality shows that it
  // is stored untouched.
  const std::string text = "{ \"elements\" : [ ],\n  \"version\":1 ,\"placements\":{}}";
  EXPECT_EQ(ok("save_canvas_document", {{"workspaceId", ws}, {"documentJson", text}}), nullptr);
  EXPECT_EQ(ok("load_canvas_document", {{"workspaceId", ws}}), text);

  // The check runs before the lookup; a bad identifier and signing out come first.
  const std::string missing = format_uuid(new_uuid_v7());
  EXPECT_EQ(error("save_canvas_document", json{{"workspaceId", missing}, {"documentJson", "[]"}}),
            "The workspace canvas document schema is unsupported.");
  EXPECT_EQ(error("save_canvas_document", json{{"workspaceId", "x"}, {"documentJson", "[]"}}),
            "The workspace identifier is invalid.");
  EXPECT_EQ(ok("load_canvas_document", {{"workspaceId", ws}}), text);

  // A document on disk that is too large, not UTF-8, or a link is refused.
  const fs::path canvas = folder / ".quorlen" / "canvas.json";
  write_file(canvas, std::string("{\"version\":1,\"elements\":[\"\xff\"]}"));
  EXPECT_EQ(error("load_canvas_document", json{{"workspaceId", ws}}), "The workspace canvas document must be UTF-8 JSON.");
  write_file(canvas, std::string(4'194'305, ' '));
  EXPECT_EQ(error("load_canvas_document", json{{"workspaceId", ws}}), "The workspace canvas document is not a bounded regular file.");
  fs::remove(canvas);
  write_file(root_ / "elsewhere.json", text);
  fs::create_symlink(root_ / "elsewhere.json", canvas);
  EXPECT_EQ(error("load_canvas_document", json{{"workspaceId", ws}}), "The workspace canvas document is not a bounded regular file.");
  // Saving replaces the link itself, never the file it points at.
  ASSERT_EQ(ok("save_canvas_document", {{"workspaceId", ws}, {"documentJson", R"({"version":1,"elements":[1]})"}}), nullptr);
  EXPECT_EQ(read_file(root_ / "elsewhere.json"), text);
  EXPECT_FALSE(fs::is_symlink(canvas));

  // A linked or missing metadata folder (the library scan no longer offers such a
  // workspace, so the jobs are asked directly).
  fs::rename(folder / ".quorlen", folder / "meta-real");
  // A missing metadata folder reads as no document, while the save below must fail.
  auto loaded = load_canvas_document_in_workspace(folder);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, std::nullopt);
  auto saved = save_canvas_document_in_workspace(folder, text);
  ASSERT_FALSE(saved.has_value());
  // rfind with position 0 is a prefix test; the rest of the sentence is the reason for the
  // failure, which is not compared.
  EXPECT_EQ(saved.error().display().rfind("Could not inspect the workspace metadata directory at " + (folder / ".quorlen").string() + ": ", 0), 0u);
  // The link leads to the workspace's own real metadata folder, so the refusal is due to the link
  // alone.
  fs::create_directory_symlink(folder / "meta-real", folder / ".quorlen");
  saved = save_canvas_document_in_workspace(folder, text);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().display(), "The workspace metadata directory is invalid.");
  // No temporary file is left anywhere.
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().rfind(".canvas-", 0), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace quorlen::workspace::testing
