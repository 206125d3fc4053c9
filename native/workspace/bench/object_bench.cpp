// Objects encoded and decoded per second, and the reader's throughput beside BLAKE3 hashing
// of the same bytes (the reader hashes every section, so hashing bounds it from below):
// the x_blake3 counter is a read's time over hashing the same file, cold and warm.
#include <benchmark/benchmark.h>

#include <time.h>

#include <string>
#include <vector>

#include "workspace/blake3_digest.hpp"
#include "workspace/object_format.hpp"
#include "workspace/validated_sections.hpp"

namespace {

using namespace quorlen::workspace;

const Uuid kId = {0x01, 0x8b, 0xcf, 0xe5, 0x68, 0x00, 0x70, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0x01};

// A document of about `size` bytes shaped like the editor's: many small elements.
std::string document_of(std::size_t size) {
  if (size == 0) return "";
  std::string text = R"({"version":1,"elements":[)";
  int n = 0;
  while (text.size() + 80 < size) {
    if (n > 0) text += ',';
    text += R"({"id":")" + std::to_string(n) + R"(","kind":"text","x":12.5,"y":-3,"text":"lorem ipsum"})";
    ++n;
  }
  return text + "]}";
}

KnowledgeObject object_of(std::size_t document_size) {
  return KnowledgeObject{kId, "A knowledge object", 1'700'000'000'000, document_of(document_size), std::nullopt};
}

void BM_EncodeObject(benchmark::State& state) {
  const KnowledgeObject object = object_of(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto encoded = encode_knowledge_object(object);
    bytes = encoded->size();
    benchmark::DoNotOptimize(encoded);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// This thread's CPU time: on a busy machine the wall clock mostly measures the others.
double cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// CPU nanoseconds BLAKE3 takes over `bytes`, measured here so every read figure comes with
// its ratio to hashing the same bytes on the same machine in the same run.
double blake3_ns(const std::vector<std::uint8_t>& bytes) {
  constexpr int kRounds = 400;
  for (int i = 0; i < 20; ++i) benchmark::DoNotOptimize(blake3_digest(bytes));
  const double start = cpu_ns();
  for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(blake3_digest(bytes));
  return (cpu_ns() - start) / kRounds;
}

// Cold: every read checks the document in full, as the first read of a file does. Warm:
// the document's bytes were checked before in this process (written or read).
void decode_object(benchmark::State& state, bool warm) {
  const auto file = *encode_knowledge_object(object_of(static_cast<std::size_t>(state.range(0))));
  const auto path = knowledge_object_path(kId);
  const double reference = blake3_ns(file);
  validated_sections::forget_all();
  if (warm) (void)decode_knowledge_object(path, file);
  const double start = cpu_ns();
  for (auto _ : state) {
    if (!warm) validated_sections::forget_all();
    auto object = decode_knowledge_object(path, file);
    if (!object) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(object);
  }
  const double per_read = (cpu_ns() - start) / static_cast<double>(state.iterations());
  state.counters["x_blake3"] = per_read / reference;
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void BM_DecodeObjectCold(benchmark::State& state) { decode_object(state, false); }
void BM_DecodeObjectWarm(benchmark::State& state) { decode_object(state, true); }

void BM_Blake3SameBytes(benchmark::State& state) {
  const auto file = *encode_knowledge_object(object_of(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(blake3_digest(file));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

// No document, a 4 KiB document, and a document near the 192 KiB limit.
BENCHMARK(BM_EncodeObject)->Arg(0)->Arg(4096)->Arg(190'000);
BENCHMARK(BM_DecodeObjectCold)->Arg(0)->Arg(4096)->Arg(190'000);
BENCHMARK(BM_DecodeObjectWarm)->Arg(0)->Arg(4096)->Arg(190'000);
BENCHMARK(BM_Blake3SameBytes)->Arg(0)->Arg(4096)->Arg(190'000);

}  // namespace

BENCHMARK_MAIN();
