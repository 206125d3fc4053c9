/*
 * Checks which sentence a user sees for a refused request, depending on the status and the JSON
 * body.
 */
#include <gtest/gtest.h>

#include <string>

#include "auth/readers.hpp"

namespace quorlen::auth {
namespace {

TEST(ServiceStatusSentence, RefusalReadsTheServiceSentenceOrAFixedOne) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string sentence;
  };
  // A 4xx body counts only if its error field holds more than white space. The 503 row has a
  // usable sentence and still gets the fixed one.
  const Case cases[] = {
      {404, R"({"error":"Card not found."})", "Card not found."},
      {423, R"({"error": ""})", kRequestRejected},
      {409, R"({"error":" \n\t "})", kRequestRejected},
      {400, R"({"message":"x"})", kRequestRejected},
      {401, "not json", kRequestRejected},
      {503, R"({"error":"Card not found."})", kServiceUnavailable},
  };
  for (const auto& c : cases) {
    HttpReply reply;
    reply.status = c.status;
    reply.body = c.body;
    EXPECT_EQ(map_auth_service_status(reply), c.sentence) << c.status << " " << c.body;
    // Both entry points must agree on the sentence for the same reply.
    EXPECT_EQ(read_ok_response(reply).error(), c.sentence) << c.body;
  }
}

}  // namespace
}  // namespace quorlen::auth
