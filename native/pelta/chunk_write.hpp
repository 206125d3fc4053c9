#pragma once
// Writing one chunk of a file at its offset into the file's hidden partial file, and
// finishing the file with the chunk that reaches the total.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "app/result.hpp"

namespace quorlen::pelta {

// The sentences of one writer (the chat folder's or the video cache's); each I/O sentence
// is followed by the system's error text.
struct ChunkWriteTexts {
  const char* range;
  const char* create_folder;
  const char* open;
  const char* position;
  const char* write;
  const char* flush;
  const char* verify;
  const char* wrong_size;
  const char* replace;
  const char* finalize;
};

extern const ChunkWriteTexts kChatFileTexts;
extern const ChunkWriteTexts kVideoCacheTexts;

// "." + file name + ".part", beside the file.
std::filesystem::path partial_path(const std::filesystem::path& folder,
                                   const std::string& file_name);

// Writes `bytes` at `offset` of the partial file (a chunk at offset 0 starts it afresh);
// the chunk that ends at `total` flushes the partial file to the device, checks its
// length and moves it over the final name in one rename. The partial file is opened
// without following a link and must be a regular file.
Result<void> write_chunk_to_disk(const ChunkWriteTexts& texts, const std::filesystem::path& folder,
                                 const std::string& file_name, std::uint64_t offset,
                                 std::uint64_t total, std::span<const std::uint8_t> bytes);

}  // namespace quorlen::pelta
