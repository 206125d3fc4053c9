#pragma once
// The front end's files as they are compiled into the executable: one brotli stream per
// distinct file, the SHA-256 policy hashes of every script, and per page the hashes of
// its inline scripts. The data is generated at build time and never changes at run time.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quorlen::app::assets {

struct AssetRecord {
  // "/" + the path below the front-end folder, "/" as separator; case-sensitive.
  std::string_view key;
  // One complete brotli stream; byte-identical files point at the same stream.
  std::span<const std::uint8_t> stream;
};

struct PageScriptHashes {
  std::string_view page_key;
  std::span<const std::string_view> hashes;
};

struct AssetTableData {
  // Sorted by key (byte order), so lookups need no allocation.
  std::span<const AssetRecord> entries;
  // "'sha256-<base64>'" of every script file, one per script key.
  std::span<const std::string_view> script_hashes;
  std::span<const PageScriptHashes> page_hashes;
};

class AssetTable {
 public:
  explicit AssetTable(const AssetTableData& data) : data_(data) {}

  // The file's bytes, decompressed, or nothing when the key is unknown or its stream does
  // not decode. Each call decodes afresh; the caller owns the result.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  const AssetRecord* find(std::string_view key) const;
  std::span<const AssetRecord> list() const { return data_.entries; }

  // Every script hash, then the inline-script hashes of the given page (if it has any).
  std::vector<std::string_view> script_hashes(std::string_view page_key) const;

 private:
  const AssetTableData& data_;
};

// Decodes one brotli stream with 4,096-byte input and output buffers.
std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> stream);

}  // namespace quorlen::app::assets
