#pragma once
// Reads the call commands' arguments from the page's JSON, each fault as its own sentence.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/result.hpp"
#include "calls/rtc_types.hpp"

namespace quorlen::calls {

class RtcArguments {
 public:
  RtcArguments(std::string_view command, const nlohmann::json& args)
      : command_(command), args_(args) {}

  Result<std::string> text(std::string_view key) const;
  Result<bool> flag(std::string_view key) const;
  Result<MediaKind> kind(std::string_view key) const;
  // Absent: sendrecv.
  Result<SendDirection> direction(std::string_view key) const;
  Result<Configuration> configuration(std::string_view key) const;
  // Absent: nothing; present: a description with a known type and (but for a rollback) SDP.
  Result<std::optional<Description>> description(std::string_view key, bool required) const;
  // null: the end of the remote candidates.
  Result<std::optional<Candidate>> candidate(std::string_view key) const;
  Result<SenderParameters> parameters(std::string_view key) const;

 private:
  std::unexpected<std::string> bad(std::string_view key, std::string_view reason) const;
  const nlohmann::json* find(std::string_view key) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace quorlen::calls
