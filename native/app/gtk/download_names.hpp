#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorlen::shell {

// The last path component of a name a page suggested for a download; "download" when
// nothing usable is left ("", ".", "..").
std::string download_base_name(std::string_view suggested);

// The candidate for the n-th attempt: the name itself for 0, else "stem (n).ext", where the
// extension starts at the last dot unless that dot opens the name (".profile" has none) or
// more than 32 bytes follow it. The stem is cut (at a character's boundary) so that the
// whole name fits the file system's 255 bytes.
std::string numbered_download_name(std::string_view base, unsigned n);

// Claims a name in `folder` that no file holds yet by creating it empty and exclusively, so
// two downloads started together never pick the same name and an existing file is never
// replaced. Answers the claimed path or the system's error sentence.
std::expected<std::filesystem::path, std::string> claim_download_path(
    const std::filesystem::path& folder, std::string_view suggested);

}  // namespace quorlen::shell
