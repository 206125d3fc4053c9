#pragma once
// The 125 command names the page may invoke. The command table may hold only these.
#include <array>
#include <string_view>

namespace quorlen::app {

extern const std::array<std::string_view, 125> kCommandNames;

}  // namespace quorlen::app
