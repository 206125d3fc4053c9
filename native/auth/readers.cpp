#include "auth/readers.hpp"

#include "records/auth.hpp"

namespace quorlen::auth {

std::string map_auth_service_status(const HttpReply& reply) {
  if (reply.status >= 500 && reply.status <= 599) return kServiceUnavailable;
  auto error = records::decode_reply<records::ErrorResponse>(reply.body);
  if (!error) return kRequestRejected;
  return error->error;
}

const char* method_name(Method method) {
  switch (method) {
    case Method::get:
      return "GET";
    case Method::post:
      return "POST";
    case Method::put:
      return "PUT";
    case Method::patch:
      return "PATCH";
    case Method::del:
      return "DELETE";
  }
  return "GET";
}

}  // namespace quorlen::auth
