// libFuzzer target: the page's argument text as a command reads it, from the text to the
// typed values. Text that is not JSON is an argument error; every typed read of what does
// parse answers a value or a sentence.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/args.hpp"
#include "records/json_depth.hpp"
#include "records/auth.hpp"
#include "records/pelta.hpp"

namespace {

template <class T>
void read(const quorlen::app::Args& args, std::string_view key) {
  const auto value = args.get<T>(key);
  if (!value && value.error().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorlen;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = app::parse_argument_text("fuzz_command", text);
  if (!parsed) {
    if (text.empty()) std::abort();  // no text is no arguments, never an error
    return 0;
  }
  if (!records::json_depth_within(text)) std::abort();  // nested past the limit: never read
  const app::Payload payload = std::move(*parsed);
  const app::Args args("fuzz_command", payload);
  read<std::string>(args, "name");
  read<std::optional<std::string>>(args, "cursor");
  read<std::uint32_t>(args, "limit");
  read<std::optional<std::uint64_t>>(args, "offset");
  read<std::int64_t>(args, "since");
  read<double>(args, "zoom");
  read<bool>(args, "forceRefresh");
  read<std::vector<std::string>>(args, "ids");
  read<std::vector<std::uint8_t>>(args, "bytes");
  read<nlohmann::json>(args, "document");
  read<records::PeltaDeliveryInput>(args, "delivery");
  read<std::vector<records::PeltaArchiveEntry>>(args, "entries");
  return 0;
}
