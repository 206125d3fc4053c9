// Chunked local writes through the dispatcher: a 256 MiB video cache file sent in 8 MiB
// chunks, as the page sends them, timed from the first chunk to the finished file, beside
// dd writing the same size to the same folder (also flushed to the device) in the same run.
//
//   pelta_chunk_bench [folder] [rounds]
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/header_values.hpp"
#include "auth/auth_client.hpp"
#include "pelta/commands.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace quorlen;
using Clock = std::chrono::steady_clock;

// 256 MiB is 268,435,456 bytes, an exact multiple of kChunk: 32 chunks, the last at offset 248 MiB
// and ending exactly at the total. run_dd spells the same size out as 32 blocks of 8M, so a change
// here must be made there too.
constexpr std::uint64_t kTotal = 256ull << 20;
constexpr std::size_t kChunk = 8u << 20;

// Decimal megabytes, not MiB: a round of 2 seconds gives 268.4 / 2 = 134.2 MB/s.
double mb_per_s(double seconds) { return static_cast<double>(kTotal) / 1e6 / seconds; }

// Gives the seconds dd took, or -1 when it could not be started or did not exit with status 0;
// main tests for that with dd > 0.
double run_dd(const fs::path& target) {
  std::string of = "of=" + target.string();
  // conv=fsync makes dd flush the file before it exits, so the wait below includes the device and
  // not just the page cache.
  std::vector<std::string> args{"dd", "if=/dev/zero", of, "bs=8M", "count=32", "conv=fsync",
                                "status=none"};
  std::vector<char*> argv;
  // argv borrows the buffers of the strings in args, so args must stay unchanged until the spawn;
  // the closing null pointer marks the end of the list.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "dd", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // The clock is read before the file is removed, so the deletion is not counted.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  fs::remove(target);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
  // The process id gives each run its own folder, so runs side by side do not mix their files and
  // the remove_all at the end takes away only this run's.
  const fs::path root = base / ("pelta-bench-" + std::to_string(::getpid()));
  fs::create_directories(root);

  auto client = auth::AuthClient::build({"https://127.0.0.1:1", ""});
  if (!client) {
    std::fprintf(stderr, "%s\n", client.error().c_str());
    return 1;
  }
  (*client)->set_signed_in(true);
  app::Runtime runtime;
  app::AppHandle handle(root / "Documents", root / "cache");
  app::CommandTable table;
  pelta::register_commands(table);
  // Services is given plain pointers to the client, the handle and the runtime; these are declared
  // before the dispatcher and so are destroyed after it. The table must be filled before this
  // line, which moves it away.
  app::Dispatcher dispatcher(std::move(table), app::Services{client->get(), &handle, &runtime});

  const std::vector<std::uint8_t> chunk(kChunk, 0x5a);
  const std::string name = "quorlen_media_bench.mp4";
  std::printf("chunked write of 256 MiB in 8 MiB chunks, folder %s\n", base.c_str());
  for (int round = 1; round <= rounds; ++round) {
    const auto start = Clock::now();
    for (std::uint64_t offset = 0; offset < kTotal; offset += kChunk) {
      app::RawBody body;
      body.bytes = chunk;  // the page hands over a fresh buffer per call as well
      body.headers = {{"x-quorlen-file-name", app::encode_base64url_unpadded(name)},
                      {"x-quorlen-offset", std::to_string(offset)},
                      {"x-quorlen-total", std::to_string(kTotal)}};
      // The callback refers to this promise by reference, and future.get() below holds the
      // iteration until a result arrives. Chunks therefore go one at a time in rising offsets, and
      // the measured time includes each round trip.
      std::promise<app::CommandResult> settled;
      auto future = settled.get_future();
      dispatcher.dispatch_or_reject(app::Invocation{"pelta_write_playback_file_chunk", std::move(body)},
                                    [&](app::CommandResult r) { settled.set_value(std::move(r)); });
      const auto result = future.get();
      if (!result) {
        std::fprintf(stderr, "chunk at %llu failed: %s\n", static_cast<unsigned long long>(offset),
                     result.error().c_str());
        return 1;
      }
    }
    const double ours = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove(root / "cache/pelta-media" / name);
    const double dd = run_dd(root / "dd.bin");
    // The ratio is dd's time over ours, so above 1 means the dispatcher was faster: dd 2.0 s
    // against 2.5 s gives 0.80. A failed dd run shows as -1 seconds with rate and ratio 0.
    std::printf("round %d: dispatcher %.1f MB/s (%.2f s), dd %.1f MB/s (%.2f s), ratio %.2f\n", round,
                mb_per_s(ours), ours, dd > 0 ? mb_per_s(dd) : 0.0, dd, dd > 0 ? dd / ours : 0.0);
  }
  runtime.shutdown();
  fs::remove_all(root);
  return 0;
}
