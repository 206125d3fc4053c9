#pragma once
#include "app/dispatcher.hpp"

namespace quorlen::audio_output {

inline constexpr const char* kNoOutputRouting =
    "Individual speaker selection is not supported by this system. Use the system output "
    "setting.";
inline constexpr const char* kOutputNotSwitched =
    "The system did not switch to the selected speakers.";

// Adds audio_output_list and audio_output_route to the command table.
void register_commands(app::CommandTable& table);

}  // namespace quorlen::audio_output
