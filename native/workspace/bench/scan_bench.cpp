// Library scan and list_workspaces over a library of 1,000 workspaces, beside a bare
// readdir + lstat walk of the same tree, all in one run. Figures are per workspace.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "app/dispatcher.hpp"
#include "auth/auth_client.hpp"
#include "workspace/commands.hpp"
#include "workspace/manifest.hpp"
#include "workspace/scan.hpp"

namespace fs = std::filesystem;
using namespace quorlen;

namespace {

// Also the count that the scan and the command must find, and the divisor of the per-workspace
// figure.
constexpr int kWorkspaces = 1000;

// Builds the workspace tree on disk, with real folders and manifests, and removes it when
// destroyed.
struct Library {
  fs::path documents;
  fs::path library;

  Library() {
    std::string pattern = (fs::temp_directory_path() / "quorlen-scan-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    // Documents sits one level below the temporary directory, so the destructor removes the
    // parent, which also takes the cache folder used further down.
    documents = fs::path(pattern) / "Documents";
    library = documents / "Quorlen";
    for (int i = 0; i < kWorkspaces; ++i) {
      const std::string name = "Workspace " + std::to_string(i);
      const fs::path folder = library / (name + ".qkw");
      for (const auto sub : workspace::kWorkspaceFolders) fs::create_directories(folder / sub);
      // The times repeat every 97 workspaces: numbers 0 and 97 get the same one, so the library
      // holds ties.
      auto bytes = workspace::write_workspace_manifest(
          {name, workspace::new_uuid_v7(), 1'700'000'000'000ull + static_cast<std::uint64_t>(i % 97)});
      std::ofstream(folder / "manifest.qkm", std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
  }
  ~Library() {
    std::error_code ec;
    fs::remove_all(documents.parent_path(), ec);
  }
};

// Built at the first call and kept until the program exits, so the benchmarks read the same tree
// and its creation stays outside their timed loops.
Library& shared_library() {
  static Library library;
  return library;
}

// The rate is iterations × 1,000 per second, and inverting it gives seconds per workspace: 2
// iterations in 0.5 s are 0.5 / 2,000 = 0.00025 s.
void per_workspace(benchmark::State& state) {
  state.counters["per_workspace"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kWorkspaces, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::size_t walk(const fs::path& dir) {
  std::size_t entries = 0;
  DIR* d = ::opendir(dir.c_str());
  // A directory that cannot be opened counts as empty.
  if (d == nullptr) return 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    const fs::path child = dir / name;
    struct stat st;
    // lstat does not follow links, so a linked directory is counted but not entered, and the
    // recursion cannot run in a circle.
    if (::lstat(child.c_str(), &st) != 0) continue;
    ++entries;
    if (S_ISDIR(st.st_mode)) entries += walk(child);
  }
  ::closedir(d);
  return entries;
}

void BM_BareReaddirLstatWalk(benchmark::State& state) {
  const auto& lib = shared_library();
  for (auto _ : state) benchmark::DoNotOptimize(walk(lib.library));
  per_workspace(state);
}

void BM_ScanWorkspaceLibrary(benchmark::State& state) {
  const auto& lib = shared_library();
  for (auto _ : state) {
    auto scan = workspace::scan_workspace_library(lib.library);
    // A scan that misses workspaces would look fast, so a wrong count is an error, not a figure.
    if (!scan || scan->workspaces.size() != kWorkspaces) state.SkipWithError("scan failed");
    benchmark::DoNotOptimize(scan);
  }
  per_workspace(state);
}

void BM_ListWorkspacesCommand(benchmark::State& state) {
  const auto& lib = shared_library();
  app::Runtime runtime(2, 4);
  auto client = std::move(*auth::AuthClient::build({}));
  client->set_signed_in(true);
  app::AppHandle handle(lib.documents, lib.documents.parent_path() / "cache");
  app::CommandTable table;
  workspace::register_commands(table);
  // The table is moved in, so commands must be registered before this line. The services are
  // passed as addresses of the locals above; being declared after them, the dispatcher is
  // destroyed first.
  app::Dispatcher dispatcher(std::move(table), app::Services{client.get(), &handle, &runtime});
  for (auto _ : state) {
    // The answer arrives through a callback. Waiting on the future makes each iteration last from
    // dispatch to result, and keeps the promise, captured by reference, in scope until its value
    // is set.
    std::promise<app::CommandResult> promise;
    auto future = promise.get_future();
    dispatcher.dispatch_or_reject(app::Invocation{"list_workspaces", nlohmann::json::object()},
                                  [&promise](app::CommandResult r) { promise.set_value(std::move(r)); });
    auto result = future.get();
    if (!result || (*result)["files"].size() != kWorkspaces) state.SkipWithError("list_workspaces failed");
    benchmark::DoNotOptimize(result);
  }
  per_workspace(state);
}

}  // namespace

BENCHMARK(BM_BareReaddirLstatWalk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanWorkspaceLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time includes the wait for the future, which this thread's CPU time would leave out.
BENCHMARK(BM_ListWorkspacesCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
