#pragma once
// The text that settles the page's call, written once for every road the page calls by.
#include <nlohmann/json.hpp>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/invocation.hpp"

namespace quorlen::app {

// A command's value that a record writer has already written as JSON text (its number and
// key forms fixed by the record's format): the page receives exactly that text, never a
// reparsed and rewritten copy.
nlohmann::json written_json(std::string text);

// Bytes the way the page takes them: a JSON array of numbers, one per byte. Written straight
// as text; a JSON value per byte would take sixteen times the bytes' size in memory and most
// of a large read's time.
nlohmann::json byte_list_json(std::span<const std::uint8_t> bytes);

// Bytes as a command's answer. The shell's byte road (the ipc: scheme) hands them to the page
// as the response body, unconverted; every other road writes them as a byte list, as
// byte_list_json does.
nlohmann::json byte_answer(std::vector<std::uint8_t> bytes);

// The bytes of a byte answer, to be moved out; null for any other result.
std::vector<std::uint8_t>* answer_bytes(CommandResult& result);

// {"ok": value} or {"error": sentence}, compact. An answer that cannot be written (invalid
// UTF-8 in a string) still settles the call, with a sentence saying so.
std::string answer_text(const CommandResult& result);

}  // namespace quorlen::app
