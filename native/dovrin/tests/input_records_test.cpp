// The node commands' record arguments in object and array form, read through the same
// argument decoding the dispatcher uses, and their written forms.
#include <gtest/gtest.h>

#include <vector>

#include "app/args.hpp"
#include "records/dovrin.hpp"

namespace quorlen::dovrin {
namespace {

using nlohmann::json;

// Checks how record arguments are decoded and written back, with tables of JSON inputs and
// expected texts. A test hands its table to check, which parses each input, decodes it through
// read_arg and compares one string: the re-encoded record on success, the error text on failure.
// No command runs and nothing is sent, so the command name serves only to appear in the error
// texts.
template <class T>
Result<T> read_arg(std::string_view command, std::string_view key, const json& value) {
  // The inner pair starts with a string, so the library builds an object with one member, such as
  // "policy" with the value under test, and not an array.
  const app::Payload payload = json{{std::string(key), value}};
  return app::Args(command, payload).get<T>(key);
}

struct Case {
  const char* value;
  // Compared character for character. The JSON library writes object keys in sorted order, so a
  // record has to be given here with its keys sorted and without spaces, whatever order the input
  // had.
  const char* written;  // the record written back, or the argument failure
};

template <class T>
void check(std::string_view command, std::string_view key, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const auto decoded = read_arg<T>(command, key, json::parse(c.value));
    // Success and failure end in the same string, so a case that should fail but decodes shows the
    // record it produced. EXPECT_EQ lets the remaining cases run, and the input is printed to tell
    // which one failed.
    const std::string got = decoded ? records::encode(*decoded).dump() : decoded.error();
    EXPECT_EQ(got, c.written) << c.value;
  }
}

TEST(DovrinInputRecords, Policy) {
  // Array elements fill the fields in the order of their sorted names, so the second value is
  // allowUploads. The object case shows that key order does not matter and that the unknown
  // ownerOnly is dropped. A null boolean is a wrong type while an absent one is a missing field,
  // and arrays that are too short or too long have different texts.
  check<records::NodePolicyInput>(
      "dovrin_update_policy", "policy",
      {
          {R"([true,false,true,false])",
           R"({"allowDownloads":true,"allowUploads":false,"chargingOnly":true,"wifiOnly":false})"},
          {R"({"wifiOnly":true,"ownerOnly":true,"chargingOnly":false,"allowUploads":true,"allowDownloads":false})",
           R"({"allowDownloads":false,"allowUploads":true,"chargingOnly":false,"wifiOnly":true})"},
          {R"([true,false,true])",
           "invalid args `policy` for command `dovrin_update_policy`: invalid length 3, expected "
           "struct NodePolicyInput with 4 elements"},
          {R"([true,false,true,false,true])",
           "invalid args `policy` for command `dovrin_update_policy`: invalid length 5, expected "
           "fewer elements in array"},
          {R"({"allowDownloads":null,"allowUploads":true,"chargingOnly":false,"wifiOnly":true})",
           "invalid args `policy` for command `dovrin_update_policy`: invalid type: null, expected "
           "a boolean"},
          {R"({"allowDownloads":true,"allowUploads":true,"chargingOnly":false})",
           "invalid args `policy` for command `dovrin_update_policy`: missing field `wifiOnly`"},
          {R"("on")",
           "invalid args `policy` for command `dovrin_update_policy`: invalid type: string \"on\", "
           "expected struct NodePolicyInput"},
      });
}

TEST(DovrinInputRecords, Spaces) {
  // 18446744073709551615 is 2^64 - 1, the largest u64, and must come back digit for digit, which a
  // detour through double would spoil. The two bad numbers fail differently: -1 is an integer out
  // of range, 1.5 is the wrong type.
  check<records::NodeSpacesInput>(
      "dovrin_update_spaces", "spaces",
      {
          {R"([18446744073709551615, 0])",
           R"({"privateQuotaBytes":18446744073709551615,"publicQuotaBytes":0})"},
          {R"([1])",
           "invalid args `spaces` for command `dovrin_update_spaces`: invalid length 1, expected "
           "struct NodeSpacesInput with 2 elements"},
          {R"([1,2,3])",
           "invalid args `spaces` for command `dovrin_update_spaces`: invalid length 3, expected "
           "fewer elements in array"},
          {R"({"privateQuotaBytes":-1,"publicQuotaBytes":0})",
           "invalid args `spaces` for command `dovrin_update_spaces`: invalid value: integer `-1`, "
           "expected u64"},
          {R"({"privateQuotaBytes":1.5,"publicQuotaBytes":0})",
           "invalid args `spaces` for command `dovrin_update_spaces`: invalid type: floating point "
           "`1.5`, expected u64"},
      });
}

TEST(DovrinInputRecords, QuickTest) {
  // Shared by the first two cases: optional fields left out of an object and fields given as null
  // in an array must both be written as null.
  const char* all_null_written =
      R"({"batteryPercent":null,"charging":null,"completedAt":-5,"coordinatorLatencyMs":1,)"
      R"("diskReadBps":2,"diskWriteBps":3,"memoryAvailableBytes":4,"memoryTotalBytes":5,)"
      R"("networkDownBps":null,"networkMetered":null,"networkType":"satellite","networkUpBps":null,)"
      R"("storageAvailableBytes":6})";
  // The type sets the limits here, not the meaning: a battery of 150 passes because it fits a u8,
  // and 256 is the first value that does not. The -5 shows that completedAt is signed, and
  // "satellite" that networkType takes free text. The record has 13 fields, so 12 and 14 elements
  // test both sides of the length check.
  check<records::NodeQuickTest>(
      "dovrin_complete_quick_test", "result",
      {
          {R"({"completedAt":-5,"coordinatorLatencyMs":1,"diskReadBps":2,"diskWriteBps":3,)"
           R"("memoryAvailableBytes":4,"memoryTotalBytes":5,"networkType":"satellite",)"
           R"("storageAvailableBytes":6,"extra":true})",
           all_null_written},
          {R"([null,null,-5,1,2,3,4,5,null,null,"satellite",null,6])", all_null_written},
          {R"([150,true,1,1,2,3,4,5,6,false,"wifi",7,8])",
           R"({"batteryPercent":150,"charging":true,"completedAt":1,"coordinatorLatencyMs":1,)"
           R"("diskReadBps":2,"diskWriteBps":3,"memoryAvailableBytes":4,"memoryTotalBytes":5,)"
           R"("networkDownBps":6,"networkMetered":false,"networkType":"wifi","networkUpBps":7,)"
           R"("storageAvailableBytes":8})"},
          {R"([256,true,1,1,2,3,4,5,6,false,"wifi",7,8])",
           "invalid args `result` for command `dovrin_complete_quick_test`: invalid value: "
           "integer `256`, expected u8"},
          {R"([50.5,true,1,1,2,3,4,5,6,false,"wifi",7,8])",
           "invalid args `result` for command `dovrin_complete_quick_test`: invalid type: "
           "floating point `50.5`, expected u8"},
          {R"([null,null,-5,1,2,3,4,5,null,null,"wifi",null])",
           "invalid args `result` for command `dovrin_complete_quick_test`: invalid length 12, "
           "expected struct NodeQuickTest with 13 elements"},
          {R"([null,null,-5,1,2,3,4,5,null,null,"wifi",null,6,7])",
           "invalid args `result` for command `dovrin_complete_quick_test`: invalid length 14, "
           "expected fewer elements in array"},
          {R"({"coordinatorLatencyMs":1,"diskReadBps":2,"diskWriteBps":3,"memoryAvailableBytes":4,)"
           R"("memoryTotalBytes":5,"networkType":"wifi","storageAvailableBytes":6})",
           "invalid args `result` for command `dovrin_complete_quick_test`: missing field "
           "`completedAt`"},
      });
}

TEST(DovrinInputRecords, StorageMoveUploadInput) {
  // Decoding looks at form alone: the one-letter ticket "k" passes here, although
  // build_storage_move_upload asks for 43 characters. The last three strings are storageMetadata,
  // storageMove and ticket in that order; swapping the first two would still decode, so the
  // distinct letters m, s and k are what reveals a mix-up.
  check<records::DovrinStorageMoveUploadInput>(
      "dovrin_storage_move_upload", "input",
      {
          {R"(["AAA=",2,"t","http://h","/v1/storage/move/x","m","s","k"])",
           R"({"bodyBase64":"AAA=","chunkLength":2,"contentType":"t","origin":"http://h",)"
           R"("path":"/v1/storage/move/x","storageMetadata":"m","storageMove":"s","ticket":"k"})"},
          {R"(["AAA=",2,"t","http://h","/v1/storage/move/x","m","s"])",
           "invalid args `input` for command `dovrin_storage_move_upload`: invalid length 7, "
           "expected struct DovrinStorageMoveUploadInput with 8 elements"},
          {R"(["AAA=",2,"t","http://h","/v1/storage/move/x","m","s","k",1])",
           "invalid args `input` for command `dovrin_storage_move_upload`: invalid length 9, "
           "expected fewer elements in array"},
      });
}

}  // namespace
}  // namespace quorlen::dovrin
