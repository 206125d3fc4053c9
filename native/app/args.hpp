#pragma once
// Reads a command's arguments by key from the page's JSON object, under the record rules.
//
//   const Args args(context, payload);
//   QUORLEN_CO_TRY(name, args.get<std::string>("name"));
//   QUORLEN_CO_TRY(cursor, args.get<std::optional<std::string>>("cursor"));
#include <optional>
#include <string>
#include <string_view>

#include "app/command_context.hpp"
#include "app/invocation.hpp"
#include "app/result.hpp"
#include "app/wipe.hpp"
#include "records/decode.hpp"

namespace quorlen::app {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// The page's argument text for `command` as JSON. Empty text means no arguments (`{}`);
// text that is not JSON is the command's argument error, never an empty object.
Result<nlohmann::json> parse_argument_text(std::string_view command, std::string_view text);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

class Args {
 public:
  Args(std::string_view command, const Payload& payload) : command_(command), payload_(payload) {}
  Args(const CommandContext& context, const Payload& payload)
      : Args(context.command(), payload) {}

  // T may be std::optional<U>: then an absent key or null gives no value.
  template <class T>
  Result<T> get(std::string_view key) const {
    const auto* object = std::get_if<nlohmann::json>(&payload_);
    if (object == nullptr)
      return fail(invalid_args(
          key, command_,
          "command " + std::string(command_) + " expected a value for key " +
              std::string(key) + " but the IPC call used a bytes payload"));
    const auto it = object->is_object() ? object->find(key) : object->end();
    if (it == object->end()) {
      if constexpr (IsOptional<T>::value) {
        return T{};
      } else {
        return fail(invalid_args(key, command_,
                                 "command " + std::string(command_) +
                                     " missing required key " + std::string(key)));
      }
    }
    auto decoded = records::Decoder<T>::decode(*it, records::Road::argument);
    if (!decoded) return fail(invalid_args(key, command_, decoded.error()));
    return std::move(*decoded);
  }

  // A text argument that is a secret (a password, a recovery phrase). A short text moved
  // out of a string leaves its bytes in the moved-from string's own small buffer, so each
  // copy on the way is wiped, not only the one handed back.
  Result<SecretString> get_secret(std::string_view key) const {
    auto text = get<std::string>(key);
    if (!text) return fail(std::move(text).error());
    SecretString secret(std::move(*text));
    wipe_bytes(*text);
    return secret;
  }

  // The raw body of a chunk command, or nothing when the page sent JSON.
  const RawBody* raw() const { return std::get_if<RawBody>(&payload_); }

 private:
  std::string_view command_;
  const Payload& payload_;
};

}  // namespace quorlen::app
