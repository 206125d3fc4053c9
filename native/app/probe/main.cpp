// Test-only command probe: runs the real runtime and dispatcher without a window.
//
// Reads one request per line on standard input:
//   {"cmd": name, "args": {...}}
//   {"cmd": name, "bodyBase64": "...", "headers": {...}}   (raw-body commands)
//   {"probeEvents": true}   answers {"events": [...]}: the events sent to the page since the
//                           last such request (the call connections' events), oldest first
// and prints one line per answer, {"ok": value} or {"error": sentence}, in request order.
// Each request is answered before the next is read, so a script can rely on the state
// that earlier requests left.
//
// For tests only, QUORLEN_PROBE_SERVICE_BASE and QUORLEN_PROBE_CA_FILE replace the
// built-in service address and extra certificate authority, so each test can start its
// own service double on a free port. The shipped client has no such override.
#include <openssl/evp.h>

#include <cstdlib>
#include <future>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "app/answer.hpp"
#include "app/build_config.hpp"
#include "app/dispatcher.hpp"
#include "audio_output/audio_outputs.hpp"
#include "audio_output/pulse_server.hpp"
#include "auth/auth_client.hpp"
#include "calls/calls.hpp"
#include "media_stream/stream_server.hpp"

namespace {

using nlohmann::json;
using namespace quorlen;

std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::vector<std::uint8_t> decode_base64(const std::string& text) {
  std::vector<std::uint8_t> out(3 * text.size() / 4 + 3);
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  EVP_DecodeInit(ctx);
  int written = 0;
  int total = 0;
  if (EVP_DecodeUpdate(ctx, out.data(), &written, reinterpret_cast<const unsigned char*>(text.data()),
                       static_cast<int>(text.size())) < 0) {
    EVP_ENCODE_CTX_free(ctx);
    throw std::runtime_error("bodyBase64 is not base64");
  }
  total = written;
  EVP_DecodeFinal(ctx, out.data() + total, &written);
  total += written;
  EVP_ENCODE_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(total));
  return out;
}

app::Invocation parse_request(const json& request) {
  app::Invocation invocation;
  invocation.command = request.at("cmd").get<std::string>();
  if (request.contains("bodyBase64")) {
    app::RawBody raw;
    raw.bytes = decode_base64(request.at("bodyBase64").get<std::string>());
    if (request.contains("headers"))
      for (const auto& [name, value] : request.at("headers").items()) {
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        raw.headers.emplace_back(lower, value.get<std::string>());
      }
    invocation.payload = std::move(raw);
  } else {
    invocation.payload = request.value("args", json::object());
  }
  return invocation;
}

}  // namespace

int main() {
  auth::ClientSettings settings{
      .service_base = env_or("QUORLEN_PROBE_SERVICE_BASE", app::build_config::kServiceBase),
      .extra_ca_file = env_or("QUORLEN_PROBE_CA_FILE", app::build_config::kExtraCaFile)};
  auto client = auth::AuthClient::build(settings);
  if (!client) {
    std::cerr << "failed to initialize secure authentication: \"" << client.error() << "\"\n";
    return 101;
  }
  app::Runtime runtime;
  app::AppHandle handle = app::AppHandle::from_environment();
  media_stream::StreamServer streams(runtime.workers());
  calls::MediaSockets media_sockets(streams);
  calls::Calls calls(media_sockets);
  audio_output::AudioOutputs speakers(audio_output::connect_pulse,
                                      audio_output::this_process_tree());
  std::mutex events_mutex;
  json events = json::array();
  calls.set_event_sink([&](const json& event) {
    std::lock_guard lock(events_mutex);
    events.push_back(event);
  });
  app::Dispatcher dispatcher(app::build_command_table(),
                             app::Services{client->get(), &handle, &runtime, &calls, &speakers});

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::string text;
    try {
      const json request = json::parse(line);
      if (request.contains("probeEvents")) {
        std::lock_guard lock(events_mutex);
        std::cout << json{{"events", std::exchange(events, json::array())}}.dump() << std::endl;
        continue;
      }
      auto invocation = parse_request(request);
      std::promise<app::CommandResult> settled;
      auto future = settled.get_future();
      dispatcher.dispatch_or_reject(std::move(invocation), [&settled](app::CommandResult r) {
        settled.set_value(std::move(r));
      });
      app::CommandResult result = future.get();
      // The same text the page receives.
      text = app::answer_text(result);
    } catch (const std::exception& e) {
      text = json{{"probeError", e.what()}}.dump();
    }
    std::cout << text << std::endl;
  }
  calls.stop();
  streams.stop();
  runtime.shutdown();
  return 0;
}
