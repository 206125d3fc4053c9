#pragma once
// The text that settles the page's call, written once for every road the page calls by.
#include <nlohmann/json.hpp>
#include <string>

#include "app/invocation.hpp"

namespace quorlen::app {

// A command's value that a record writer has already written as JSON text (its number and
// key forms fixed by the record's format): the page receives exactly that text, never a
// reparsed and rewritten copy.
nlohmann::json written_json(std::string text);

// {"ok": value} or {"error": sentence}, compact. An answer that cannot be written (invalid
// UTF-8 in a string) still settles the call, with a sentence saying so.
std::string answer_text(const CommandResult& result);

}  // namespace quorlen::app
