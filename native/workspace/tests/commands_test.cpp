// The workspace commands through the real dispatcher, in a scratch Documents folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <set>

#include "app/dispatcher.hpp"
#include "auth/auth_client.hpp"
#include "workspace/commands.hpp"
#include "workspace/tests/workspace_fixture.hpp"

namespace quorlen::workspace {
namespace {

using nlohmann::json;

// Serves both as the filter for the signed-out sweep and as the set it must have reached. A
// command that is registered but not listed here is skipped by the sweep, so a new one has to be
// added.
const std::set<std::string_view> kWorkspaceCommands = {
    "list_workspaces",      "open_workspace",        "create_workspace",       "delete_workspace",
    "create_object",        "delete_object",         "rename_object",          "update_object_document",
    "load_canvas_document", "save_canvas_document",  "canvas_media_size",      "canvas_delete_media",
    "canvas_read_media_chunk", "canvas_write_media_chunk"};

// Runs commands through a dispatcher whose client, app handle and runtime belong to the fixture.
// The dispatcher gets plain pointers to them, so a test can sign the client out or assign a new
// app handle in place and the next call sees it. dispatcher_ is declared last and so destroyed
// first, before what it points to.
class WorkspaceCommandsTest : public testing::ScratchDir {
 protected:
  // The client starts signed in, so a test of the authentication error has to sign it out. The
  // Documents folder is not created here.
  void SetUp() override {
    ScratchDir::SetUp();
    client_ = std::move(*auth::AuthClient::build({}));
    client_->set_signed_in(true);
    app_ = std::make_unique<app::AppHandle>(documents(), root_ / "cache");
    // The subsystem's own registration, exactly as the application's table receives it.
    app::CommandTable table;
    register_commands(table);
    dispatcher_ = std::make_unique<app::Dispatcher>(std::move(table),
                                                    app::Services{client_.get(), app_.get(), &runtime_});
  }

  fs::path documents() const { return root_ / "Documents"; }
  fs::path library() const { return documents() / "Quorlen"; }

  // Turns the dispatcher's callback into a return value by waiting on a future. The callback
  // shares ownership of the promise, which keeps it alive until the callback is done, even if this
  // function has already returned.
  app::CommandResult call(std::string name, app::Payload payload = json::object()) {
    auto promise = std::make_shared<std::promise<app::CommandResult>>();
    auto future = promise->get_future();
    dispatcher_->dispatch_or_reject(app::Invocation{std::move(name), std::move(payload)},
                                    [promise](app::CommandResult r) { promise->set_value(std::move(r)); });
    // A scan that blocks (for example on a FIFO) would never answer.
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Recording a failure is not enough, since future.get() below would go on waiting. The abort
      // ends the whole test program.
      ADD_FAILURE() << "the command did not answer";
      std::abort();
    }
    return future.get();
  }

  app::Runtime runtime_{2, 4};
  std::unique_ptr<auth::AuthClient> client_;
  std::unique_ptr<app::AppHandle> app_;
  std::unique_ptr<app::Dispatcher> dispatcher_;
};

TEST_F(WorkspaceCommandsTest, SignedOutEveryWorkspaceCommandAnswersBeforeTouchingDisk) {
  client_->set_signed_in(false);
  // Arguments that decode for every command; identifiers that are not UUIDs, so that an
  // argument check running before the signed-in check would show.
  const json args = {{"workspaceId", "not-a-uuid"}, {"objectId", "not-a-uuid"}, {"mediaId", "not-a-uuid"},
                     {"name", ""},                  {"title", ""},               {"documentJson", ""},
                     {"offset", 0},                 {"length", 0}};
  std::set<std::string_view> called;
  for (const auto& entry : dispatcher_->table().entries()) {
    if (!kWorkspaceCommands.contains(entry.name)) continue;
    app::Payload payload = args;
    // This command gets its bytes as a raw body in place of the shared JSON arguments.
    if (entry.name == "canvas_write_media_chunk") payload = app::RawBody{{1, 2, 3}, {}};
    auto result = call(std::string(entry.name), std::move(payload));
    ASSERT_FALSE(result.has_value()) << entry.name;
    EXPECT_EQ(result.error(), "Authentication is required.") << entry.name;
    called.insert(entry.name);
  }
  // Every one of the fourteen is in the table and was swept.
  EXPECT_EQ(kWorkspaceCommands.size(), 14u);
  // The loop passes over whatever the table lacks, so comparing the sets is what catches a command
  // that was never registered.
  EXPECT_EQ(called, kWorkspaceCommands);
  // Nothing in the fixture creates Documents, so a command that prepared the library before
  // checking the sign-in would leave it behind here.
  EXPECT_FALSE(fs::exists(documents()));
  EXPECT_FALSE(client_->signed_in());

  // Argument decoding comes first, even signed out.
  auto missing = call("open_workspace", json::object());
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("missing required key workspaceId"), std::string::npos) << missing.error();
}

TEST_F(WorkspaceCommandsTest, CreateListOpenDelete) {
  // Neither Documents nor the library exists yet, and listing still succeeds with two empty
  // arrays.
  auto empty = call("list_workspaces");
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(empty->dump(), R"({"files":[],"warnings":[]})");

  // The extension is not doubled: "Notes.qkw" gives the name "Notes" and the folder Notes.qkw, so
  // creating plain "Notes" next collides with it.
  auto created = call("create_workspace", json{{"name", "Notes.qkw"}});
  ASSERT_TRUE(created.has_value()) << created.error();
  const std::string id = (*created)["id"];
  const std::string path = (library() / "Notes.qkw").string();
  // nlohmann::json keeps object keys sorted, so dumps can be compared whatever order the fields
  // are written in.
  EXPECT_EQ(created->dump(), json({{"id", id}, {"name", "Notes"}, {"path", path}}).dump());

  auto again = call("create_workspace", json{{"name", "Notes"}});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "A workspace already exists at " + path + ".");

  auto listed = call("list_workspaces");
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->dump(), json({{"files", json::array({*created})}, {"warnings", json::array()}}).dump());

  std::string upper = id;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Braced, urn:uuid: and upper-case forms all name the same workspace, and the reply carries the
  // id as create returned it.
  for (const std::string& form : {"{" + upper + "}", "urn:uuid:" + id, upper}) {
    auto opened = call("open_workspace", json{{"workspaceId", form}});
    ASSERT_TRUE(opened.has_value()) << form << ": " << opened.error();
    EXPECT_EQ(opened->dump(), json({{"id", id}, {"name", "Notes"}, {"objects", json::array()}, {"path", path},
                                    {"warnings", json::array()}})
                                  .dump())
        << form;
  }

  auto invalid = call("open_workspace", json{{"workspaceId", "nope"}});
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error(), "The workspace identifier is invalid.");
  // A trailing space makes the identifier invalid rather than being trimmed, so the workspace is
  // still there for the delete below.
  auto invalid_delete = call("delete_workspace", json{{"workspaceId", id + " "}});
  ASSERT_FALSE(invalid_delete.has_value());
  EXPECT_EQ(invalid_delete.error(), "The workspace identifier is invalid.");

  auto deleted = call("delete_workspace", json{{"workspaceId", "{" + upper + "}"}});
  ASSERT_TRUE(deleted.has_value()) << deleted.error();
  EXPECT_TRUE(deleted->is_null());
  EXPECT_FALSE(fs::exists(path));

  auto gone = call("open_workspace", json{{"workspaceId", id}});
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), "Workspace " + id + " was not found in the library.");
  // con is a reserved device name on Windows and is refused whatever system the test runs on.
  auto bad_name = call("create_workspace", json{{"name", "con"}});
  ASSERT_FALSE(bad_name.has_value());
  EXPECT_EQ(bad_name.error(), "Choose a workspace name that is portable across operating systems.");
}

// One good workspace sits beside three bad entries. Each bad one must cost a warning and nothing
// more: the call succeeds and still lists the good one.
TEST_F(WorkspaceCommandsTest, ScanOfADamagedLibraryWarnsAndDoesNotHang) {
  fs::create_directories(library());
  testing::make_workspace(library(), "Good.qkw", "Good", testing::test_id(1), 5);
  testing::make_workspace(library(), "Broken.qkw", "Broken", testing::test_id(2), 6);
  // 0x85 opens an array of five and 0x78 0x1a announces 26 bytes of text, but the data stops
  // there, hence the end-of-input warning.
  write_file(library() / "Broken.qkw" / "manifest.qkm", std::string("\x85\x78\x1a", 3));
  const fs::path fifo = testing::make_workspace(library(), "Fifo.qkw", "Fifo", testing::test_id(3), 7);
  fs::remove(fifo / "manifest.qkm");
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so the
  // scan must not wait on it. The real manifest is removed first because mkfifo fails on a name in
  // use.
  ASSERT_EQ(::mkfifo((fifo / "manifest.qkm").c_str(), 0600), 0);
  const fs::path outside = testing::make_workspace(root_, "Outside.qkw", "Link", testing::test_id(4), 8);
  fs::create_directory_symlink(outside, library() / "Link.qkw");

  auto listed = call("list_workspaces");
  ASSERT_TRUE(listed.has_value()) << listed.error();
  ASSERT_EQ((*listed)["files"].size(), 1u);
  EXPECT_EQ((*listed)["files"][0]["name"], "Good");
  // A set, because the order in which the scan meets the entries is not being tested.
  std::set<std::string> warnings((*listed)["warnings"].begin(), (*listed)["warnings"].end());
  const auto manifest = [&](const char* f) { return (library() / f / "manifest.qkm").string(); };
  EXPECT_EQ(warnings, (std::set<std::string>{
                          "Broken.qkw: Invalid workspace manifest at " + manifest("Broken.qkw") +
                              ": Could not decode CBOR: unexpected end of input",
                          "Fifo.qkw: Invalid workspace manifest at " + manifest("Fifo.qkw") +
                              ": The manifest is not a regular file.",
                          "Link.qkw: A .qkw entry is not a workspace directory.",
                      }));

  // The linked workspace cannot be opened through the library.
  auto through_link = call("open_workspace", json{{"workspaceId", "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a04"}});
  ASSERT_FALSE(through_link.has_value());
  EXPECT_EQ(through_link.error(), "Workspace 0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a04 was not found in the library.");
}

// The library exists only under the earlier folder name at first. Listing moves it, so the
// workspace shows up under the new path and the old folder is gone.
TEST_F(WorkspaceCommandsTest, EarlierLibraryMovesBeforeTheJobAndMissingDocumentsIsASentence) {
  fs::create_directories(documents() / "Tessavine");
  testing::make_workspace(documents() / "Tessavine", "Old.qkw", "Old", testing::test_id(7), 3);
  auto listed = call("list_workspaces");
  ASSERT_TRUE(listed.has_value()) << listed.error();
  ASSERT_EQ((*listed)["files"].size(), 1u);
  EXPECT_EQ((*listed)["files"][0]["path"], (library() / "Old.qkw").string());
  EXPECT_FALSE(fs::exists(documents() / "Tessavine"));

  *app_ = app::AppHandle(std::nullopt, root_ / "cache");
  // The handle was assigned in place because the dispatcher keeps its address. Without a Documents
  // path the command answers with an error sentence.
  auto unavailable = call("list_workspaces");
  ASSERT_FALSE(unavailable.has_value());
  EXPECT_EQ(unavailable.error(), "The Documents directory is unavailable: unknown path");
}

}  // namespace
}  // namespace quorlen::workspace
