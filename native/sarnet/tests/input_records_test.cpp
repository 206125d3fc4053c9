// The space commands' record arguments in object and array form, read through the same
// argument decoding the dispatcher uses, and the request bodies they become.
#include <gtest/gtest.h>

#include <vector>

#include "app/args.hpp"
#include "records/sarnet.hpp"

namespace quorlen::sarnet {
namespace {

using nlohmann::json;

// One row of a table: value is the JSON text passed as the input argument, and written is the
// exact text expected back.
struct Case {
  const char* value;
  const char* written;  // the body written from the record, or the argument failure
};

// Runs each row through decoding and, if that works, back through encoding. T picks the record
// type, while command only supplies the name quoted in failure messages.
template <class T>
void check(std::string_view command, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // The inner braces form a key and value pair, so the payload is an object with the single
    // member input, as a caller would send it.
    const app::Payload payload = json{{"input", json::parse(c.value)}};
    const auto decoded = app::Args(command, payload).get<T>("input");
    // Success and failure both end up as one string, so a row needs no flag to say which it
    // expects. The dump has no spaces and its keys come out sorted, which is why the expected
    // bodies are alphabetical whatever the order of the input.
    const std::string got = decoded ? records::encode(*decoded).dump() : decoded.error();
    EXPECT_EQ(got, c.written) << c.value;
  }
}

// In array form the fields are positional: description, name, nodeId, storage. A list of three is
// refused and not shifted to fit, while an object may leave out nodeId, which then becomes null.
// Unknown keys such as extra are dropped. The "{ABC}" row shows that decoding does not vet
// identifiers; create_space does that afterwards.
TEST(SarnetInputRecords, CreateInput) {
  check<records::SarnetCreateInput>(
      "sarnet_create_space",
      {
          {R"(["", "Club", null, "public"])",
           R"({"description":"","name":"Club","nodeId":null,"storage":"public"})"},
          {R"({"storage":"private","extra":1,"nodeId":"{ABC}","name":" n ","description":"d"})",
           R"({"description":"d","name":" n ","nodeId":"{ABC}","storage":"private"})"},
          {R"({"storage":"public","name":"n","description":"d"})",
           R"({"description":"d","name":"n","nodeId":null,"storage":"public"})"},
          {R"(["", "Club", "public"])",
           "invalid args `input` for command `sarnet_create_space`: invalid length 3, expected "
           "struct SarnetCreateInput with 4 elements"},
          {R"(["", "Club", null, "public", 1])",
           "invalid args `input` for command `sarnet_create_space`: invalid length 5, expected "
           "fewer elements in array"},
          {R"(["", "Club", 5, "public"])",
           "invalid args `input` for command `sarnet_create_space`: invalid type: integer `5`, "
           "expected a string"},
          {R"({"name":"n"})",
           "invalid args `input` for command `sarnet_create_space`: missing field `description`"},
          {R"({"description":"d","name":"n"})",
           "invalid args `input` for command `sarnet_create_space`: missing field `storage`"},
          {R"(true)",
           "invalid args `input` for command `sarnet_create_space`: invalid type: boolean `true`, "
           "expected struct SarnetCreateInput"},
      });
}

// Covers the three other input records, with one table for each. Too few array elements and too
// many give different messages, so both sides of the right length are tested.
TEST(SarnetInputRecords, UpdateInviteAndNodeInputs) {
  check<records::SarnetUpdateInput>(
      "sarnet_update_space",
      {
          {R"(["d", "n"])", R"({"description":"d","name":"n"})"},
          {R"(["d"])",
           "invalid args `input` for command `sarnet_update_space`: invalid length 1, expected "
           "struct SarnetUpdateInput with 2 elements"},
          {R"(["d", "n", "x"])",
           "invalid args `input` for command `sarnet_update_space`: invalid length 3, expected "
           "fewer elements in array"},
      });
  // The array order is expiresInDays, then maxUses, so [4294967295, 7] puts the larger number in
  // expiresInDays. That is the highest 32-bit unsigned value and passes; 4294967296 and -1 fail as
  // invalid values, while 2.5 fails as an invalid type. Zero is accepted for both fields.
  check<records::SarnetInviteInput>(
      "sarnet_create_invite",
      {
          {R"({"maxUses":0,"expiresInDays":0})", R"({"expiresInDays":0,"maxUses":0})"},
          {R"([4294967295, 7])", R"({"expiresInDays":4294967295,"maxUses":7})"},
          {R"([7])",
           "invalid args `input` for command `sarnet_create_invite`: invalid length 1, expected "
           "struct SarnetInviteInput with 2 elements"},
          {R"({"expiresInDays":-1,"maxUses":0})",
           "invalid args `input` for command `sarnet_create_invite`: invalid value: integer `-1`, "
           "expected u32"},
          {R"({"expiresInDays":1,"maxUses":2.5})",
           "invalid args `input` for command `sarnet_create_invite`: invalid type: floating point "
           "`2.5`, expected u32"},
          {R"({"expiresInDays":4294967296,"maxUses":0})",
           "invalid args `input` for command `sarnet_create_invite`: invalid value: integer "
           "`4294967296`, expected u32"},
      });
  // A missing nodeId key becomes null, but the array form has to spell the null out: ["private"]
  // fails on its length. "URN:X" comes back unchanged, upper case included.
  check<records::SarnetNodeInput>(
      "sarnet_add_node",
      {
          {R"({"storage":"public"})", R"({"nodeId":null,"storage":"public"})"},
          {R"(["URN:X", "private"])", R"({"nodeId":"URN:X","storage":"private"})"},
          {R"(["private"])",
           "invalid args `input` for command `sarnet_add_node`: invalid length 1, expected struct "
           "SarnetNodeInput with 2 elements"},
          {R"([null, "public", 1])",
           "invalid args `input` for command `sarnet_add_node`: invalid length 3, expected fewer "
           "elements in array"},
          {R"("public")",
           "invalid args `input` for command `sarnet_add_node`: invalid type: string \"public\", "
           "expected struct SarnetNodeInput"},
      });
}

}  // namespace
}  // namespace quorlen::sarnet
