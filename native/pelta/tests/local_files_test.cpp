// The local-file commands run through the real dispatcher, in process, against a
// temporary Documents folder and cache folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "app/header_values.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <numeric>
#include <random>

#include "app/dispatcher.hpp"
#include "auth/auth_client.hpp"
#include "pelta/chat_folder.hpp"
#include "pelta/chunk_write.hpp"
#include "pelta/commands.hpp"
#include "pelta/file_names.hpp"

namespace quorlen::pelta {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// so tests that expect absence use fs::exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds a fresh table for each dispatcher, since some tests need a second one with a different
// handle.
app::CommandTable pelta_table() {
  app::CommandTable table;
  register_commands(table);
  return table;
}

// Gives each test its own temporary root and a signed-in dispatcher. The helpers send real command
// payloads and wait for the reply, so a test can look at the disk straight after a call.
class LocalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/pelta-test-XXXXXX";
    root_ = mkdtemp(pattern);
    handle_ = std::make_unique<app::AppHandle>(root_ / "Documents", root_ / "cache");
    // The local-file commands ask the client only whether it is signed in, so no server has to
    // answer.
    client_ = std::move(*auth::AuthClient::build({"https://127.0.0.1:1", ""}));
    client_->set_signed_in(true);
    // The services are plain pointers to members of this fixture, which therefore have to outlive
    // the dispatcher.
    dispatcher_ = std::make_unique<app::Dispatcher>(
        pelta_table(), app::Services{client_.get(), handle_.get(), &runtime_});
  }
  void TearDown() override {
    // The opener is shared by the whole process. A test may have put in a lambda that refers to
    // its own locals, so it is reset before the next test runs.
    set_folder_opener(open_in_default_file_browser);
    fs::remove_all(root_);
  }

  // Makes an asynchronous command look like a plain call: the callback fills the promise and get()
  // blocks until then. A command that never replied would hang the test.
  app::CommandResult call(std::string name, app::Payload payload) {
    std::promise<app::CommandResult> settled;
    auto future = settled.get_future();
    dispatcher_->dispatch_or_reject(app::Invocation{std::move(name), std::move(payload)},
                                    [&](app::CommandResult r) { settled.set_value(std::move(r)); });
    return future.get();
  }

  // Written out by hand so that the folder layout itself is tested: owner folder, then peer name
  // and conversation id joined by two underscores.
  fs::path chat_folder() const { return root_ / "Documents/Quorlen/Pelta/o1/bob__c1"; }

  json prepare(const json& entries) {
    auto r = call("pelta_prepare_chat_files", json{{"ownerId", "o1"}, {"conversationId", "c1"},
                                                   {"peerUsername", "bob"}, {"entries", entries}});
    EXPECT_TRUE(r.has_value()) << r.error();
    return r.value_or(json());
  }

  // Text values are base64url-encoded as text_header expects; offset and total go as plain decimal
  // text for decimal_header.
  app::CommandResult chat_chunk(const std::string& file_name, std::uint64_t offset,
                                std::uint64_t total, std::string_view bytes) {
    app::RawBody body;
    body.bytes.assign(bytes.begin(), bytes.end());
    body.headers = {{"x-quorlen-owner-id", app::encode_base64url_unpadded("o1")},
                    {"x-quorlen-conversation-id", app::encode_base64url_unpadded("c1")},
                    {"x-quorlen-peer-username", app::encode_base64url_unpadded("bob")},
                    {"x-quorlen-file-name", app::encode_base64url_unpadded(file_name)},
                    {"x-quorlen-offset", std::to_string(offset)},
                    {"x-quorlen-total", std::to_string(total)}};
    return call("pelta_write_chat_file_chunk", std::move(body));
  }

  // Needs no owner, conversation or peer, because the video cache is one folder for all.
  app::CommandResult video_chunk(const std::string& file_name, std::uint64_t offset,
                                 std::uint64_t total, std::string_view bytes) {
    app::RawBody body;
    body.bytes.assign(bytes.begin(), bytes.end());
    body.headers = {{"x-quorlen-file-name", app::encode_base64url_unpadded(file_name)},
                    {"x-quorlen-offset", std::to_string(offset)},
                    {"x-quorlen-total", std::to_string(total)}};
    return call("pelta_write_playback_file_chunk", std::move(body));
  }

  fs::path root_;
  app::Runtime runtime_{2, 2};
  std::unique_ptr<app::AppHandle> handle_;
  std::unique_ptr<auth::AuthClient> client_;
  // Declared last and so destroyed first, while the objects its services point to still exist.
  std::unique_ptr<app::Dispatcher> dispatcher_;
};

// The name built from the date label, key and file name in photo_entry; the two must change
// together.
const std::string kPhoto = "2024-05-01_10-20-30-400Z_Photo__quorlen_m1_a1.JPG";

json photo_entry(bool ready, std::uint64_t size) {
  return json{{"dateLabel", "2024-05-01_10-20-30-400Z"}, {"key", "m1:a1"}, {"name", "Photo.JPG"},
              {"ready", ready}, {"size", size}};
}

TEST_F(LocalFiles, PrepareReportsWhatMustBeWrittenAndPrunesStaleChatFiles) {
  // Neither file exists yet. The ready entry must be written, but the one that is not ready is not
  // asked for, and the result keeps one element per entry even when names repeat.
  EXPECT_EQ(prepare(json::array({photo_entry(true, 5), photo_entry(false, 5)})),
            json::parse(R"([{"fileName":")" + kPhoto + R"(","key":"m1:a1","needsWrite":true},
                            {"fileName":")" + kPhoto + R"(","key":"m1:a1","needsWrite":false}])"));
  // Offset 0 plus 5 bytes reaches the total of 5, so this single chunk completes the file.
  ASSERT_TRUE(chat_chunk(kPhoto, 0, 5, "hello").has_value());
  EXPECT_FALSE(prepare(json::array({photo_entry(true, 5)}))[0]["needsWrite"].get<bool>());
  // A saved file counts only when its length matches: 5 bytes on disk against 6 expected means it
  // is wanted again.
  EXPECT_TRUE(prepare(json::array({photo_entry(true, 6)}))[0]["needsWrite"].get<bool>());

  // Stale chat files and their partial files go; a listed entry's partial file (a download
  // in progress) and the user's own files, folders and links stay.
  std::ofstream(chat_folder() / "old__quorlen_m0_a0.png") << "x";
  std::ofstream(chat_folder() / ".old__quorlen_m0_a0.png.part") << "x";
  std::ofstream(chat_folder() / ("." + kPhoto + ".part")) << "x";
  std::ofstream(chat_folder() / "notes.txt") << "mine";
  // This folder and the link below carry the chat marker in their names, so only their kind can
  // save them from the pruning.
  fs::create_directory(chat_folder() / "dir__quorlen_x");
  std::ofstream(root_ / "outside.txt") << "keep";
  fs::create_symlink(root_ / "outside.txt", chat_folder() / "link__quorlen_x");
  // The entry is not ready, yet being listed is enough to keep both its finished file and its
  // partial one.
  prepare(json::array({photo_entry(false, 5)}));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(chat_folder())) names.push_back(e.path().filename());
  // Directory order is unspecified, so the names are sorted before the comparison; the leading dot
  // sorts first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"." + kPhoto + ".part", kPhoto, "dir__quorlen_x",
                                             "link__quorlen_x", "notes.txt"}));
  // The link was neither followed nor used to remove its target.
  EXPECT_EQ(read_file(root_ / "outside.txt"), "keep");

  // An empty list keeps only what is not a chat file.
  prepare(json::array());
  EXPECT_FALSE(fs::exists(chat_folder() / kPhoto));
  EXPECT_TRUE(fs::exists(chat_folder() / "notes.txt"));
}

// Two writers of one conversation: a prepare between two chunks of a download must not
// remove the download's partial file, and a file whose first chunk is missing is never
// completed (it would start with zeros and count as saved for good).
TEST_F(LocalFiles, PrepareBetweenChunksKeepsTheDownloadAndAHoleIsNeverComplete) {
  // Chunks of 524,288 bytes make the missing part large. The 5-byte gap in
  // ChunkRangeAndLengthFailures is accepted, so tiny chunks would not show the refusal tested
  // here.
  const std::size_t half = 512 * 1024;
  const std::string first(half, 'a');
  const std::string second(half, 'b');
  ASSERT_TRUE(chat_chunk(kPhoto, 0, 2 * half, first).has_value());
  // The finished file does not exist yet, so it is still asked for even though half of it is in
  // the partial file.
  EXPECT_TRUE(prepare(json::array({photo_entry(true, 2 * half)}))[0]["needsWrite"].get<bool>());
  ASSERT_TRUE(chat_chunk(kPhoto, half, 2 * half, second).has_value());
  EXPECT_EQ(read_file(chat_folder() / kPhoto), first + second);

  // The partial file gone between the chunks (removed by hand): the last chunk fails, and
  // the next prepare still asks for the file.
  const std::string other = "2024-05-01_10-20-30-400Z_Other__quorlen_m2_a2.bin";
  ASSERT_TRUE(chat_chunk(other, 0, 2 * half, first).has_value());
  fs::remove(chat_folder() / ("." + other + ".part"));
  // This chunk ends exactly at the total, so the length alone would look right; the first half
  // would be nothing but zeros.
  const auto last = chat_chunk(other, half, 2 * half, second);
  ASSERT_FALSE(last.has_value());
  EXPECT_EQ(last.error(), "The local chat file could not be verified: part of the file was never written");
  EXPECT_FALSE(fs::exists(chat_folder() / other));
  // The partial file is removed too, so the next attempt does not build on one with a missing
  // part.
  EXPECT_FALSE(fs::exists(chat_folder() / ("." + other + ".part")));
}

TEST_F(LocalFiles, PrepareNeedsWriteWhenAFolderHasTheName) {
  // Called for its side effect: it creates the chat folder that the next line needs.
  prepare(json::array());
  fs::create_directory(chat_folder() / kPhoto);
  // Size 0 is used so that the entry's length cannot be what decides; only a regular file counts
  // as already saved.
  EXPECT_TRUE(prepare(json::array({photo_entry(true, 0)}))[0]["needsWrite"].get<bool>());
}

TEST_F(LocalFiles, ShuffledChunksFinishOnlyWithTheChunkThatReachesTheTotal) {
  std::string content(10 * 1000, '\0');
  // The byte values repeat every 256, and 1000 is not a multiple of that, so the ten chunks start
  // at different values and a misplaced one changes the content.
  std::iota(content.begin(), content.end(), 'a');
  std::vector<std::size_t> order(10);
  std::iota(order.begin(), order.end(), 0);
  // The last chunk must stay last, because the one that reaches the total finishes the file. The
  // fixed seed repeats the same order on each run.
  std::shuffle(order.begin() + 1, order.end() - 1, std::mt19937(7));  // first and last stay
  for (const std::size_t i : order)
    ASSERT_TRUE(chat_chunk(kPhoto, i * 1000, content.size(),
                           std::string_view(content).substr(i * 1000, 1000)).has_value());
  EXPECT_EQ(read_file(chat_folder() / kPhoto), content);
  EXPECT_FALSE(fs::exists(chat_folder() / ("." + kPhoto + ".part")));
}

TEST_F(LocalFiles, ChunkRangeAndLengthFailures) {
  // The first case starts past the end with no data, and the second would end at 11 of 10. In the
  // third, offset plus one byte wraps to 0 in 64 bits, so a plain sum compared with the total
  // would let it through.
  const struct {
    std::uint64_t offset, total;
    std::string bytes;
    const char* error;
  } cases[] = {
      {10, 5, "", "The local chat file chunk is outside the expected size."},
      {5, 10, "abcdef", "The local chat file chunk is outside the expected size."},
      {18446744073709551615ull, 18446744073709551615ull, "a",
       "The local chat file chunk is outside the expected size."},
  };
  for (const auto& c : cases) {
    const auto r = chat_chunk(kPhoto, c.offset, c.total, c.bytes);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
  }
  // The last chunk arriving first finishes a file with a hole; its length is right.
  ASSERT_TRUE(chat_chunk(kPhoto, 5, 10, "fghij").has_value());
  // Bytes 0 to 4 were never sent and read back as zeros.
  EXPECT_EQ(read_file(chat_folder() / kPhoto), std::string(5, '\0') + "fghij");

  // Now plant a longer partial file and send a last chunk that does not cover it.
  std::ofstream(chat_folder() / ("." + kPhoto + ".part")) << std::string(30, 'x');
  // The chunk fills bytes 20 to 24 and reaches its total of 25, but the planted file is 30 bytes
  // long, so the length check fails.
  const auto size_wrong = chat_chunk(kPhoto, 20, 25, "12345");
  ASSERT_FALSE(size_wrong.has_value());
  EXPECT_EQ(size_wrong.error(), "The completed local chat file has an unexpected size.");
  // A wrong length leaves the partial file in place, whereas the never-written failure tested
  // above removes it.
  EXPECT_TRUE(fs::exists(chat_folder() / ("." + kPhoto + ".part")));
  EXPECT_EQ(read_file(chat_folder() / kPhoto), std::string(5, '\0') + "fghij");  // older file intact
}

TEST_F(LocalFiles, CompletionReplacesAnOlderFileInOneRename) {
  ASSERT_TRUE(chat_chunk(kPhoto, 0, 3, "old").has_value());
  // A reader that holds the old file keeps reading the old contents: the name moved over.
  const int reader = ::open((chat_folder() / kPhoto).c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  struct stat before {};
  ::fstat(reader, &before);
  // Three bytes of six go to the partial file, and the finished name is not touched yet.
  ASSERT_TRUE(chat_chunk(kPhoto, 0, 6, "new").has_value());
  EXPECT_EQ(read_file(chat_folder() / kPhoto), "old");  // still the finished old file
  ASSERT_TRUE(chat_chunk(kPhoto, 3, 6, "er!").has_value());
  EXPECT_EQ(read_file(chat_folder() / kPhoto), "newer!");
  struct stat after {};
  ::stat((chat_folder() / kPhoto).c_str(), &after);
  // A different inode shows that a new file took over the name; writing into the old one would
  // have kept the number.
  EXPECT_NE(before.st_ino, after.st_ino);
  // Zero-filled, so the three bytes read below end in a terminator and can be made into a string.
  char buffer[8] = {};
  EXPECT_EQ(::pread(reader, buffer, sizeof buffer, 0), 3);
  EXPECT_EQ(std::string(buffer), "old");
  ::close(reader);
  // A folder standing at the final name cannot be replaced.
  fs::create_directories(chat_folder() / "d__quorlen_x");
  // One byte of one completes at once, so the call gets as far as the replacement step, which is
  // the one that must fail.
  const auto r = chat_chunk("d__quorlen_x", 0, 1, "z");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("The previous local chat file could not be replaced: ")) << r.error();
}

TEST_F(LocalFiles, APlantedLinkAtThePartialNameIsRefusedNotTruncated) {
  fs::create_directories(chat_folder());
  std::ofstream(root_ / "victim.txt") << "precious";
  // The link stands exactly where the first chunk opens its partial file; following it would write
  // into victim.txt.
  fs::create_symlink(root_ / "victim.txt", chat_folder() / ("." + kPhoto + ".part"));
  const auto r = chat_chunk(kPhoto, 0, 4, "evil");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("The local chat file could not be opened: ")) << r.error();
  // Refusing is not enough: the target must not have been emptied before the error was noticed.
  EXPECT_EQ(read_file(root_ / "victim.txt"), "precious");

  // A FIFO is refused without blocking (with no reader its open already fails).
  const auto video_name = video_cache_file_name("a1", "v.mp4", "video/mp4");
  fs::create_directories(root_ / "cache/pelta-media");
  // An ordinary open for writing would wait for a reader that never comes, and call would then
  // never return.
  ASSERT_EQ(::mkfifo((root_ / "cache/pelta-media" / ("." + video_name + ".part")).c_str(), 0600), 0);
  const auto fifo = video_chunk(video_name, 0, 1, "x");
  ASSERT_FALSE(fifo.has_value());
  EXPECT_TRUE(fifo.error().starts_with("The video cache could not be opened: ")) << fifo.error();
}

TEST_F(LocalFiles, ChunkRequestChecksComeInOrder) {
  // The other encoded values below are "bzE" for o1, "YzE" for c1 and "Ym9i" for bob, the same
  // conversation that chat_folder names.
  const auto name = app::encode_base64url_unpadded(kPhoto);
  // Each case gets further through the checks than the one before: a missing text header, a padded
  // one, a bad offset, no total, an empty total, bad data and last a refused name. An empty total
  // is present, so it is an invalid size and not incomplete metadata.
  const struct {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    const char* error;
  } cases[] = {
      {{}, "", "The local chat file metadata is incomplete."},
      {{{"x-quorlen-owner-id", "bzE"}, {"x-quorlen-conversation-id", "YzE"}},
       "", "The local chat file metadata is incomplete."},
      {{{"x-quorlen-owner-id", "bzE="}, {"x-quorlen-conversation-id", "YzE"},
        {"x-quorlen-peer-username", "Ym9i"}, {"x-quorlen-file-name", name}},
       "", "The local chat file metadata is invalid."},
      {{{"x-quorlen-owner-id", "bzE"}, {"x-quorlen-conversation-id", "YzE"},
        {"x-quorlen-peer-username", "Ym9i"}, {"x-quorlen-file-name", name},
        {"x-quorlen-offset", "-5"}, {"x-quorlen-total", "5"}},
       "", "The local chat file offset is invalid."},
      {{{"x-quorlen-owner-id", "bzE"}, {"x-quorlen-conversation-id", "YzE"},
        {"x-quorlen-peer-username", "Ym9i"}, {"x-quorlen-file-name", name},
        {"x-quorlen-offset", "+0"}},
       "", "The local chat file metadata is incomplete."},
      {{{"x-quorlen-owner-id", "bzE"}, {"x-quorlen-conversation-id", "YzE"},
        {"x-quorlen-peer-username", "Ym9i"}, {"x-quorlen-file-name", name},
        {"x-quorlen-offset", "0"}, {"x-quorlen-total", ""}},
       "", "The local chat file size is invalid."},
      {{{"x-quorlen-owner-id", "bzE"}, {"x-quorlen-conversation-id", "YzE"},
        {"x-quorlen-peer-username", "Ym9i"}, {"x-quorlen-file-name", name},
        {"x-quorlen-offset", "0"}, {"x-quorlen-total", "3"}, {"content-type", "application/json"}},
       "[1, 2, 256]", "The local chat file data is invalid."},
      {{{"x-quorlen-owner-id", "bzE"}, {"x-quorlen-conversation-id", "YzE"},
        {"x-quorlen-peer-username", "Ym9i"}, {"x-quorlen-file-name", app::encode_base64url_unpadded("con.__quorlen_x")},
        {"x-quorlen-offset", "0"}, {"x-quorlen-total", "0"}},
       "", "The local chat file name is invalid."},
  };
  // Compares the whole message, so a case that stopped at an earlier or later check would fail.
  for (const auto& c : cases) {
    app::RawBody body;
    body.headers = c.headers;
    body.bytes.assign(c.body.begin(), c.body.end());
    const auto r = call("pelta_write_chat_file_chunk", std::move(body));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
  }
  // A JSON array body writes its byte values.
  app::RawBody body;
  // The total counts decoded bytes: the body is 10 characters of JSON but writes just 2 bytes, 104
  // and 105, which are "hi".
  body.headers = {{"x-quorlen-owner-id", "bzE"}, {"x-quorlen-conversation-id", "YzE"},
                  {"x-quorlen-peer-username", "Ym9i"}, {"x-quorlen-file-name", name},
                  {"x-quorlen-offset", "0"}, {"x-quorlen-total", "2"},
                  {"content-type", "application/json"}};
  const std::string array = "[104, 105]";
  body.bytes.assign(array.begin(), array.end());
  ASSERT_TRUE(call("pelta_write_chat_file_chunk", std::move(body)).has_value());
  EXPECT_EQ(read_file(chat_folder() / kPhoto), "hi");
}

TEST_F(LocalFiles, SignedOutAndNoDocumentsFolder) {
  client_->set_signed_in(false);
  // The body has no headers at all, yet the sign-in error comes back: the chunk commands check it
  // before they read any.
  for (const char* name : {"pelta_write_chat_file_chunk", "pelta_write_playback_file_chunk"})
    EXPECT_EQ(call(name, app::RawBody{}).error(), "Authentication is required.");
  // All arguments are given here because this command decodes them first; leaving one out would
  // give an argument error instead.
  EXPECT_EQ(call("pelta_prepare_chat_files", json{{"ownerId", "o"}, {"conversationId", "c"},
                                                  {"peerUsername", "p"}, {"entries", json::array()}})
                .error(),
            "Authentication is required.");
  // Arguments are decoded before the signed-in check.
  EXPECT_EQ(call("pelta_prepare_playback_file", json::object()).error(),
            "invalid args `attachmentId` for command `pelta_prepare_playback_file`: command "
            "pelta_prepare_playback_file missing required key attachmentId");

  client_->set_signed_in(true);
  // The fixture's handle has a Documents folder, so this case needs its own handle and a
  // dispatcher that points to it.
  app::AppHandle no_documents(std::nullopt, root_ / "cache");
  app::Dispatcher dispatcher(pelta_table(),
                             app::Services{client_.get(), &no_documents, &runtime_});
  std::promise<app::CommandResult> settled;
  // The folder is worked out before any disk job starts, so the missing Documents folder is the
  // error and no file browser is opened.
  dispatcher.dispatch_or_reject(
      app::Invocation{"pelta_open_chat_files",
                      json{{"ownerId", "o"}, {"conversationId", "c"}, {"peerUsername", "p"}}},
      [&](app::CommandResult r) { settled.set_value(std::move(r)); });
  EXPECT_EQ(settled.get_future().get().error(),
            "The Documents directory is unavailable: unknown path");
}

// Without XDG_CACHE_HOME and HOME there is no cache folder of the user's: the video cache
// fails with its sentence instead of falling back to a folder others can write to.
TEST_F(LocalFiles, NoCacheFolderWithoutXdgCacheHomeOrHome) {
  // An empty optional means the variable was not set, which has to be told apart from one set to
  // an empty string when restoring.
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* name : {"XDG_CACHE_HOME", "HOME"}) {
    const char* value = std::getenv(name);
    // Copied into a string before the variable is removed, since the pointer from getenv may not
    // stay valid after that.
    saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    ::unsetenv(name);
  }
  app::AppHandle handle = app::AppHandle::from_environment();
  ::setenv("HOME", "relative/home", 1);
  // A relative HOME counts the same as none, because it would depend on the current directory.
  app::AppHandle relative_home = app::AppHandle::from_environment();
  // Restored before the first check, so a failure cannot leave the process without its variables.
  // The handles still report the error afterwards, which shows that they read the environment when
  // they were made.
  for (const auto& s : saved) {
    if (s.value) ::setenv(s.name, s.value->c_str(), 1);
    else ::unsetenv(s.name);
  }
  const std::string sentence =
      "The application cache directory is unavailable: neither XDG_CACHE_HOME nor HOME names an "
      "absolute folder";
  EXPECT_EQ(relative_home.app_cache_dir().error(), sentence);

  app::Dispatcher dispatcher(pelta_table(), app::Services{client_.get(), &handle, &runtime_});
  // Does what call does, but through the dispatcher whose handle has no cache folder.
  const auto run = [&](std::string name, app::Payload payload) {
    std::promise<app::CommandResult> settled;
    dispatcher.dispatch_or_reject(app::Invocation{std::move(name), std::move(payload)},
                                  [&](app::CommandResult r) { settled.set_value(std::move(r)); });
    return settled.get_future().get();
  };
  EXPECT_EQ(run("pelta_prepare_playback_file",
                json{{"attachmentId", "a1"}, {"name", "v.mp4"}, {"mimeType", "video/mp4"}, {"size", 6}})
                .error(),
            sentence);
  // A complete and valid one-byte request, so that the missing cache folder is the only thing left
  // to fail.
  app::RawBody body;
  body.bytes = {'x'};
  body.headers = {{"x-quorlen-file-name", app::encode_base64url_unpadded("quorlen_media_a1.mp4")}, {"x-quorlen-offset", "0"},
                  {"x-quorlen-total", "1"}};
  EXPECT_EQ(run("pelta_write_playback_file_chunk", std::move(body)).error(), sentence);
}

TEST_F(LocalFiles, OpenChatFilesCreatesTheFolderAndShowsIt) {
  std::vector<fs::path> opened;
  // Records the folder in place of starting a real file browser. It refers to a local vector,
  // which is why TearDown puts the default opener back.
  set_folder_opener([&](const fs::path& folder) -> Result<void> {
    opened.push_back(folder);
    return {};
  });
  const json args{{"ownerId", "o1"}, {"conversationId", "c1"}, {"peerUsername", "bob"}};
  ASSERT_EQ(call("pelta_open_chat_files", args).value(), json(nullptr));
  // Comparing the whole vector also proves that the opener was called exactly once.
  ASSERT_EQ(opened, std::vector<fs::path>{chat_folder()});
  EXPECT_TRUE(fs::is_directory(chat_folder()));

  // The opener returns only the bare reason; the command's error must put its own sentence in
  // front.
  set_folder_opener([](const fs::path&) -> Result<void> { return fail("No such file or directory"); });
  EXPECT_EQ(call("pelta_open_chat_files", args).error(),
            "The system file browser could not be opened: No such file or directory");
}

TEST_F(LocalFiles, PlaybackCacheNamesWritesAndEmptyVideos) {
  // Returns the whole status object, so a caller can compare all of it or pick one field.
  const auto prepare_video = [&](const char* id, const char* name, const char* mime,
                                 std::uint64_t size) {
    auto r = call("pelta_prepare_playback_file",
                  json{{"attachmentId", id}, {"name", name}, {"mimeType", mime}, {"size", size}});
    EXPECT_TRUE(r.has_value()) << r.error();
    return r.value_or(json());
  };
  const fs::path cache = root_ / "cache/pelta-media";
  json status = prepare_video("a1", "Clip.MOV", "video/quicktime", 6);
  // The path is absolute and lies in the cache's own subfolder; the name ends in ".mp4" although
  // the video was called "Clip.MOV".
  EXPECT_EQ(status, (json{{"fileName", "quorlen_media_a1.mp4"}, {"needsWrite", true},
                          {"path", (cache / "quorlen_media_a1.mp4").string()}}));
  // The same attachment with a name that has no extension gets a different cache file, so the two
  // do not overwrite each other.
  EXPECT_EQ(prepare_video("a1", "movie", "video/mp4", 6)["fileName"], "quorlen_media_a1.video");

  ASSERT_TRUE(video_chunk("quorlen_media_a1.mp4", 0, 6, "abc").has_value());
  // Offset 3 plus 3 bytes reaches the total of 6 and moves the file to its final name.
  ASSERT_TRUE(video_chunk("quorlen_media_a1.mp4", 3, 6, "def").has_value());
  EXPECT_EQ(read_file(cache / "quorlen_media_a1.mp4"), "abcdef");
  EXPECT_FALSE(prepare_video("a1", "Clip.MOV", "video/quicktime", 6)["needsWrite"].get<bool>());
  // Another length: the wrong file is removed.
  EXPECT_TRUE(prepare_video("a1", "Clip.MOV", "video/quicktime", 7)["needsWrite"].get<bool>());
  EXPECT_FALSE(fs::exists(cache / "quorlen_media_a1.mp4"));

  // An empty video gets its empty file at once and is not asked for again.
  EXPECT_FALSE(prepare_video("e0", "empty.mp4", "video/mp4", 0)["needsWrite"].get<bool>());
  EXPECT_TRUE(fs::is_regular_file(cache / "quorlen_media_e0.mp4"));
  EXPECT_FALSE(prepare_video("e0", "empty.mp4", "video/mp4", 0)["needsWrite"].get<bool>());

  // A folder at the cache name cannot be removed as a file.
  fs::create_directory(cache / "quorlen_media_d1.mp4");
  const auto blocked = call("pelta_prepare_playback_file", json{{"attachmentId", "d1"}, {"name", "x.mp4"},
                                                                {"mimeType", "video/mp4"}, {"size", 1}});
  ASSERT_FALSE(blocked.has_value());
  EXPECT_TRUE(blocked.error().starts_with("The obsolete video cache could not be removed: "));

  EXPECT_EQ(video_chunk("media_a1.mp4", 0, 1, "x").error(), "The video cache file name is invalid.");
  // The chunk is empty, but its offset of 2 already lies past the total of 1.
  EXPECT_EQ(video_chunk("quorlen_media_a1.mp4", 2, 1, "").error(),
            "The video cache chunk is outside the expected file size.");
}

}  // namespace
}  // namespace quorlen::pelta
