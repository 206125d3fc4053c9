// Canvas media written and read back in 4 MiB chunks by the on-disk functions alone, the
// figure the desktop channel's transfer is set beside. Bytes per second are reported.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "workspace/canvas_media.hpp"
#include "workspace/uuid.hpp"

namespace fs = std::filesystem;
using namespace quorlen;

namespace {

constexpr std::uint64_t kChunk = 4'194'304;

// A temporary workspace that lives as long as one benchmark function and is deleted with it.
struct Folder {
  fs::path workspace;
  Folder() {
    // mkdtemp replaces the X's in place, so the string must be writable and holds the real path
    // afterwards.
    std::string pattern = (fs::temp_directory_path() / "quorlen-media-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    workspace = fs::path(pattern);
    fs::create_directories(workspace / "blobs");
  }
  ~Folder() {
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(workspace, ignored);
  }
};

// Writes the chunks in ascending order, each with the full size beside its offset. The last one
// may be shorter; with 256 MiB there are exactly 64 full chunks.
void write_file(const fs::path& workspace, const workspace::Uuid& media, std::uint64_t total, const std::vector<std::uint8_t>& chunk) {
  for (std::uint64_t offset = 0; offset < total; offset += kChunk) {
    const auto length = std::min<std::uint64_t>(kChunk, total - offset);
    if (!workspace::canvas_write_media_chunk_in_workspace(workspace, media, offset, total, std::span(chunk).first(length))) std::abort();
  }
}

void BM_WriteChunks(benchmark::State& state) {
  const auto total = static_cast<std::uint64_t>(state.range(0)) * 1024 * 1024;
  Folder folder;
  std::vector<std::uint8_t> chunk(kChunk, 7);
  for (auto _ : state) {
    // A new identifier for each iteration makes every pass write a new file instead of meeting the
    // previous one.
    const auto media = workspace::new_uuid_v7();
    write_file(folder.workspace, media, total, chunk);
    // The deletion is left out of the timing; it keeps the disk use to one file at a time.
    state.PauseTiming();
    (void)workspace::canvas_delete_media_in_workspace(folder.workspace, media);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

void BM_ReadChunks(benchmark::State& state) {
  const auto total = static_cast<std::uint64_t>(state.range(0)) * 1024 * 1024;
  Folder folder;
  std::vector<std::uint8_t> chunk(kChunk, 7);
  const auto media = workspace::new_uuid_v7();
  // Written before the timed loop, so only the reads are measured.
  write_file(folder.workspace, media, total, chunk);
  for (auto _ : state) {
    for (std::uint64_t offset = 0; offset < total; offset += kChunk) {
      auto bytes = workspace::canvas_read_media_chunk_in_workspace(folder.workspace, media, offset, std::min<std::uint64_t>(kChunk, total - offset));
      if (!bytes) std::abort();
      benchmark::DoNotOptimize(bytes->data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

}  // namespace

// The argument is in MiB. The iteration count is fixed, so a run writes 3 × 256 MiB.
BENCHMARK(BM_WriteChunks)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadChunks)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
