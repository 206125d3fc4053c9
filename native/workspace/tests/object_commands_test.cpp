/*
 * Drives the object commands through the dispatcher and checks the answers, the refusal sentences
 * and the files left behind. Each test makes its own workspace on disk, then uses the fixture's ok
 * and error helpers, which send a command, wait for its result and record a failure if it went the
 * other way. Opening the workspace again is the usual way to confirm what was really stored. The
 * damage and store tests also write files directly or call the store functions, to reach states
 * the commands would not produce.
 */
#include <gtest/gtest.h>

#include <thread>

#include "workspace/object_format.hpp"
#include "workspace/object_store.hpp"
#include "workspace/tests/object_command_fixture.hpp"
#include "workspace/uuid.hpp"

namespace quorlen::workspace::testing {
namespace {

using nlohmann::json;

class ObjectCommands : public CommandFixture {};

TEST_F(ObjectCommands, CreateRenameUpdateDeleteAndOpenRoundTrip) {
  std::string ws;
  const fs::path folder = make_workspace("Notes", &ws);

  auto created = ok("create_object", {{"workspaceId", ws}, {"title", "  First idea  "}});
  // nlohmann::json dumps its keys in sorted order, so this 16-character prefix matches only while
  // no key sorts before documentJson. A key such as "created" would come first and fail here.
  EXPECT_EQ(created.dump().substr(0, 16), R"({"documentJson":)");
  EXPECT_EQ(created["documentJson"], "");
  EXPECT_EQ(created["title"], "First idea");
  EXPECT_EQ(created["type"], "Knowledge object");
  EXPECT_FALSE(created.contains("warning"));
  const std::string id = created["id"];
  EXPECT_EQ(id.size(), 36u);
  // Created slightly later, so listed first.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const std::string second = ok("create_object", {{"workspaceId", ws}, {"title", "Second"}})["id"];

  auto renamed = ok("rename_object", {{"workspaceId", ws}, {"objectId", id}, {"title", "Renamed"}});
  EXPECT_EQ(renamed["title"], "Renamed");
  // The keys are deliberately out of alphabetical order. The answer is compared as a string, so
  // parsing and dumping the document again on the way to disk would reorder them and fail.
  const std::string document = R"({"elements":[],"version":1,"frame":{"width":400,"height":300}})";
  auto updated = ok("update_object_document", {{"workspaceId", ws}, {"objectId", id}, {"documentJson", document}});
  EXPECT_EQ(updated["documentJson"], document);
  EXPECT_EQ(updated["title"], "Renamed");

  // The upper-case braced and URN forms name the same workspace.
  std::string upper = ws;
  // std::toupper needs a value in the range of unsigned char, hence the inner cast.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto opened = ok("open_workspace", {{"workspaceId", "{" + upper + "}"}});
  ASSERT_EQ(opened["objects"].size(), 2u);
  EXPECT_EQ(opened["objects"][0]["id"], second);
  // The listed object must equal the whole answer of the last update, which shows that the rename,
  // the document and the remaining fields were all stored.
  EXPECT_EQ(opened["objects"][1], updated);
  EXPECT_EQ(opened["warnings"], json::array());

  // Deletion answers null. The helper also returns null after a failed command, but it has then
  // already recorded a test failure.
  EXPECT_EQ(ok("delete_object", {{"workspaceId", "urn:uuid:" + ws}, {"objectId", id}}), nullptr);
  opened = ok("open_workspace", {{"workspaceId", ws}});
  ASSERT_EQ(opened["objects"].size(), 1u);
  EXPECT_EQ(opened["objects"][0]["id"], second);
  // The shard folders stay.
  EXPECT_TRUE(fs::is_directory((folder / knowledge_object_path(*parse_uuid(id))).parent_path()));
}

// Many cases carry two faults at once, and the expected sentence shows which check runs first:
// workspace identifier, object identifier, title or document text, and only then the lookup in the
// library. Moving the lookup earlier would change the answer for a blank title in a missing
// workspace.
TEST_F(ObjectCommands, RefusalsComeInTheirOrder) {
  std::string ws;
  const fs::path folder = make_workspace("Notes", &ws);
  const std::string missing = format_uuid(new_uuid_v7());
  const std::string id = ok("create_object", {{"workspaceId", ws}, {"title", "A"}})["id"];

  struct Case {
    std::string command;
    json args;
    std::string sentence;
  };
  // Size is judged before content. 199 letters plus a tab and "b" make 201 bytes and report the
  // length, not the control character; 196,609 spaces report the size, not invalid JSON. The
  // literal holding U+0085 is split because the following "b" would otherwise be read as another
  // digit of the hex escape.
  const std::vector<Case> cases = {
      {"create_object", {{"workspaceId", "nope"}, {"title", ""}}, "The workspace identifier is invalid."},
      {"delete_object", {{"workspaceId", "nope"}, {"objectId", "nope"}}, "The workspace identifier is invalid."},
      {"rename_object", {{"workspaceId", ws}, {"objectId", "nope"}, {"title", "x"}}, "The object identifier is invalid."},
      {"create_object", {{"workspaceId", missing}, {"title", "   "}}, "Enter an object title."},
      {"create_object", {{"workspaceId", ws}, {"title", std::string(201, 'a')}}, "Object titles must be 200 bytes or fewer."},
      {"create_object", {{"workspaceId", ws}, {"title", "a\tb"}}, "Object titles cannot contain control characters."},
      {"create_object", {{"workspaceId", ws}, {"title", std::string(199, 'a') + "\tb"}}, "Object titles must be 200 bytes or fewer."},
      {"create_object", {{"workspaceId", ws}, {"title", "a\xC2\x85" "b"}}, "Object titles cannot contain control characters."},
      {"create_object", {{"workspaceId", missing}, {"title", "x"}}, "Workspace " + missing + " was not found in the library."},
      {"update_object_document", {{"workspaceId", missing}, {"objectId", id}, {"documentJson", "{"}}, "The object document must be valid JSON."},
      {"update_object_document", {{"workspaceId", ws}, {"objectId", id}, {"documentJson", R"({"version":1.0,"elements":[]})"}}, "The object document schema is unsupported."},
      {"update_object_document", {{"workspaceId", ws}, {"objectId", id}, {"documentJson", std::string(196'609, ' ')}}, "Object documents must be 196608 bytes or fewer."},
      {"rename_object", {{"workspaceId", ws}, {"objectId", missing}, {"title", "x"}}, "Object " + missing + " could not be found."},
      {"delete_object", {{"workspaceId", ws}, {"objectId", missing}}, "Object " + missing + " could not be found."},
  };
  // The arguments are cut to 80 characters so that a failure of the oversized document case stays
  // readable.
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), c.sentence) << c.command << " " << c.args.dump().substr(0, 80);

  // Not signed in: before the identifier checks.
  client_->set_signed_in(false);
  EXPECT_EQ(error("delete_object", json{{"workspaceId", "nope"}, {"objectId", "nope"}}), "Authentication is required.");
  // The client is still signed out, yet the missing title is what gets reported: arguments are
  // read before the sign-in check.
  EXPECT_EQ(error("create_object", json{{"workspaceId", ws}}), "invalid args `title` for command `create_object`: command create_object missing required key title");
}

TEST_F(ObjectCommands, NearLimitDocumentsAreStoredOnlyWhenTheyReadBack) {
  std::string ws;
  make_workspace("Notes", &ws);
  const std::string id = ok("create_object", {{"workspaceId", ws}, {"title", "Big"}})["id"];
  // Builds valid JSON of exactly the given size by filling "pad". The fixed opening takes 34 bytes
  // and the closing quote and brace 2, so a size below 36 would wrap the unsigned subtraction.
  const auto document_of = [](std::size_t size) {
    std::string text = R"({"version":1,"elements":[],"pad":")";
    text += std::string(size - text.size() - 2, 'a');
    return text + "\"}";
  };
  // Storing a document of this size adds 31 bytes of framing, and 196,577 + 31 is exactly 196,608.
  // The next document is only 196,600 bytes long, but with its framing it passes the limit and is
  // refused.
  const std::string fits = document_of(196'577);
  EXPECT_EQ(ok("update_object_document", {{"workspaceId", ws}, {"objectId", id}, {"documentJson", fits}})["documentJson"], fits);
  EXPECT_EQ(error("update_object_document", json{{"workspaceId", ws}, {"objectId", id}, {"documentJson", document_of(196'600)}}),
            "Object documents must be 196608 bytes or fewer.");
  // The refused save must leave the earlier document in place and the object readable.
  auto opened = ok("open_workspace", {{"workspaceId", ws}});
  ASSERT_EQ(opened["objects"].size(), 1u);
  EXPECT_EQ(opened["objects"][0]["documentJson"], fits);
  EXPECT_EQ(opened["warnings"], json::array());
}

// Both commands change one part of the same stored object and have to keep the other part. If they
// ran from the same old copy, the later write would undo the earlier one, so the title or the
// document would fall back. Twenty rounds give the two threads repeated chances to overlap.
TEST_F(ObjectCommands, ConcurrentRenameAndDocumentSaveKeepBothChanges) {
  std::string ws;
  make_workspace("Notes", &ws);
  const std::string document = R"({"version":1,"elements":[{"n":1}]})";
  for (int round = 0; round < 20; ++round) {
    const std::string id = ok("create_object", {{"workspaceId", ws}, {"title", "Before"}})["id"];
    std::thread renamer([&] { ok("rename_object", {{"workspaceId", ws}, {"objectId", id}, {"title", "After"}}); });
    ok("update_object_document", {{"workspaceId", ws}, {"objectId", id}, {"documentJson", document}});
    // Joining before the workspace is opened ensures that both commands have finished, and that
    // the captured locals outlive the thread.
    renamer.join();
    const json opened = ok("open_workspace", {{"workspaceId", ws}});
    for (const auto& object : opened["objects"]) {
      // Objects of earlier rounds stay in the workspace, so the one from this round is picked by
      // its identifier.
      if (object["id"] != id) continue;
      EXPECT_EQ(object["title"], "After") << "round " << round;
      EXPECT_EQ(object["documentJson"], document) << "round " << round;
    }
  }
}

TEST_F(ObjectCommands, DamagedFilesBecomeWarningsAndCannotBeChanged) {
  std::string ws;
  const fs::path folder = make_workspace("Notes", &ws);
  const std::string good = ok("create_object", {{"workspaceId", ws}, {"title", "Good"}})["id"];
  const std::string bad = ok("create_object", {{"workspaceId", ws}, {"title", "Bad"}})["id"];
  const fs::path bad_file = folder / knowledge_object_path(*parse_uuid(bad));
  // The explicit length keeps the zero bytes, which would otherwise end the string. Eight bytes
  // are a full header, so the wrong third letter is reported and not a truncated file.
  write_file(bad_file, std::string("QKX\0\0\1\0\1", 8));
  // A leftover temporary file and stray files are ignored; a ".qko" folder is reported.
  write_file(bad_file.parent_path() / ".quorlen-object-x.tmp", "junk");
  write_file(folder / "objects" / "stray.qko", "junk");
  fs::create_directories(folder / "objects/zz/zz/folder.qko");
  // The link leads back to its own parent, so a walk that followed it would come upon the same
  // objects again.
  fs::create_symlink(folder / "objects", folder / "objects/link");

  auto opened = ok("open_workspace", {{"workspaceId", ws}});
  ASSERT_EQ(opened["objects"].size(), 1u);
  EXPECT_EQ(opened["objects"][0]["id"], good);
  const json expected = json::array({
      "Invalid knowledge object at " + bad_file.string() + ": The object magic is unsupported.",
      "Symbolic links are not allowed in the object store.",
      "A .qko entry is not a regular object file.",
  });
  auto warnings = opened["warnings"];
  // Path order: the shard of the damaged file, "link", "zz"; the shard name decides.
  std::vector<std::string> got(warnings.begin(), warnings.end());
  std::vector<std::string> want(expected.begin(), expected.end());
  // Sorting both lists makes the comparison depend on which warnings appear and not on their
  // order.
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(error("rename_object", json{{"workspaceId", ws}, {"objectId", bad}, {"title", "x"}}), "Object " + bad + " could not be found.");
  EXPECT_EQ(error("delete_object", json{{"workspaceId", ws}, {"objectId", bad}}), "Object " + bad + " could not be found.");

  // The listing fails as a whole only for the root itself (the library scan no longer
  // offers such a workspace, so the store is asked directly).
  fs::remove_all(folder / "objects");
  auto listing = list_knowledge_objects(folder);
  ASSERT_FALSE(listing.has_value());
  // rfind with position 0 tests for a prefix. The text after the last colon is left open.
  EXPECT_EQ(listing.error().display().rfind("Could not inspect the knowledge object shard directory at " + (folder / "objects").string() + ": ", 0), 0u);
  // The target is a real directory, so the refusal that follows is due to the link itself.
  fs::create_directory_symlink(root_, folder / "objects");
  listing = list_knowledge_objects(folder);
  ASSERT_FALSE(listing.has_value());
  EXPECT_EQ(listing.error().display(), "Invalid knowledge object at " + (folder / "objects").string() +
                                           ": Symbolic links and non-directory entries are not allowed in the object store.");
}

TEST_F(ObjectCommands, StoreRefusesAnExistingIdentifierAndLeavesNoTemporaryFile) {
  std::string ws;
  const fs::path folder = make_workspace("Notes", &ws);
  KnowledgeObject object{new_uuid_v7(), "One", 1, "", std::nullopt};
  auto bytes = encode_knowledge_object(object);
  ASSERT_TRUE(bytes.has_value());
  ASSERT_TRUE(write_new_knowledge_object(folder, object.id, *bytes).has_value());
  auto again = write_new_knowledge_object(folder, object.id, *bytes);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().display(), "A knowledge object with identifier " + format_uuid(object.id) + " already exists.");
  // A single regular file after one successful and one refused write means that neither left a
  // temporary file.
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder / "objects"))
    if (entry.is_regular_file()) ++files;
  EXPECT_EQ(files, 1u);

  const Uuid other = new_uuid_v7();
  // Replacing needs an object that already exists: for an unused identifier it fails on inspecting
  // the old file and does not create a new one.
  auto replaced = replace_knowledge_object(folder, other, *bytes);
  ASSERT_FALSE(replaced.has_value());
  EXPECT_EQ(replaced.error().display().rfind("Could not inspect the knowledge object before updating at ", 0), 0u);
}

}  // namespace
}  // namespace quorlen::workspace::testing
