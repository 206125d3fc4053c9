// Objects encoded and decoded per second, and the reader's throughput beside BLAKE3 hashing
// of the same bytes (the reader hashes every section, so hashing bounds it from below).
#include <benchmark/benchmark.h>

#include <string>

#include "workspace/blake3_digest.hpp"
#include "workspace/object_format.hpp"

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

void BM_DecodeObject(benchmark::State& state) {
  const auto file = *encode_knowledge_object(object_of(static_cast<std::size_t>(state.range(0))));
  const auto path = knowledge_object_path(kId);
  for (auto _ : state) {
    auto object = decode_knowledge_object(path, file);
    if (!object) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(object);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void BM_Blake3SameBytes(benchmark::State& state) {
  const auto file = *encode_knowledge_object(object_of(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(blake3_digest(file));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

// No document, a 4 KiB document, and a document near the 192 KiB limit.
BENCHMARK(BM_EncodeObject)->Arg(0)->Arg(4096)->Arg(190'000);
BENCHMARK(BM_DecodeObject)->Arg(0)->Arg(4096)->Arg(190'000);
BENCHMARK(BM_Blake3SameBytes)->Arg(0)->Arg(4096)->Arg(190'000);

}  // namespace

BENCHMARK_MAIN();
