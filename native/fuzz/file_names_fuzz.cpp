// libFuzzer target: the names built from service-given text (sender names, peer names,
// conversation and attachment identifiers, MIME types). Whatever the text, a built name is
// one path component that the file system takes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "pelta/file_names.hpp"

namespace {

void expect_one_component(const std::string& name, std::size_t max_bytes) {
  if (name.empty() || name == "." || name == ".." || name.size() > max_bytes) std::abort();
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorlen::pelta;
  FuzzedDataProvider input(data, size);
  const std::string date = input.ConsumeRandomLengthString(32);
  const std::string key = input.ConsumeRandomLengthString(64);
  const std::string peer = input.ConsumeRandomLengthString(300);
  const std::string id = input.ConsumeRandomLengthString(300);
  const std::string mime = input.ConsumeRandomLengthString(64);
  const std::string name = input.ConsumeRemainingBytesAsString();

  const std::size_t max_chars = 1 + name.size() % 300;
  expect_one_component(sanitize_file_name(name, max_chars, kMaxFileNameBytes),
                       kMaxFileNameBytes + 1);
  expect_one_component(chat_file_name(date, key, name), 255);
  expect_one_component(chat_owner_folder_name(id), 255);
  expect_one_component(chat_conversation_folder_name(peer, id), 255);
  const std::string cached = video_cache_file_name(id, name, mime);
  expect_one_component(cached, 255);
  (void)is_chat_file_name(name);
  (void)is_video_cache_file_name(cached);
  (void)lossy_utf8(name);
  return 0;
}
