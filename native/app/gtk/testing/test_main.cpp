// Test-only build of the client (never installed or shipped): the real start-up, shell and
// channel, plus what the tests need around them:
//   --automation                 a WebDriver server may drive the window's view
//   QUORLEN_TEST_SERVICE_BASE    another service address than the built-in one
//   QUORLEN_TEST_CA_FILE         the extra certificate authority for it (empty: none)
//   QUORLEN_TEST_OPENED_LOG      a file that gets one line per address the page asked to open
//                                in the desktop's browser (nothing is launched)
//   QUORLEN_TEST_PAGE_SCRIPT     for the shell benchmark, which must not pay for a driver:
//                                a page script that reports through a separate message
//                                handler:
//   {"event": "print", "data": ...}         one JSON line on standard output
//   {"event": "painted"}                    prints the time since QUORLEN_TEST_T0_NS
//   {"event": "quit", "code": n}            ends the loop with exit code n
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include "app/gtk/startup.hpp"

namespace {

using nlohmann::json;

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void print(const json& line) { std::cout << line.dump() << std::endl; }

void handle(const json& message, quorlen::shell::WindowControl& window) {
  if (!message.is_object()) return;
  const std::string event = message.value("event", "");
  if (event == "print") {
    print(message.value("data", json()));
  } else if (event == "painted") {
    const char* t0 = std::getenv("QUORLEN_TEST_T0_NS");
    json line{{"event", "painted"}};
    if (t0 != nullptr) line["sinceStartMs"] = (now_ns() - std::atoll(t0)) / 1e6;
    print(line);
  } else if (event == "quit") {
    window.quit(message.value("code", 0));
  }
}

}  // namespace

int main(int argc, char** argv) {
  quorlen::shell::TestHooks hooks;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") {
      hooks.automation = true;
    } else {
      std::cerr << "unknown argument " << argv[i] << " (the test client takes --automation)\n";
      return 2;
    }
  }
  if (const char* base = std::getenv("QUORLEN_TEST_SERVICE_BASE")) hooks.service_base = base;
  if (const char* ca = std::getenv("QUORLEN_TEST_CA_FILE")) hooks.extra_ca_file = ca;
  if (const char* path = std::getenv("QUORLEN_TEST_PAGE_SCRIPT")) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
      std::cerr << "cannot read the test page script " << path << "\n";
      return 2;
    }
    hooks.page_script = text.str();
  }
  hooks.on_message = handle;
  if (const char* log = std::getenv("QUORLEN_TEST_OPENED_LOG")) {
    hooks.on_open_external = [path = std::string(log)](const std::string& uri) {
      std::ofstream(path, std::ios::app) << uri << '\n';
    };
  }
  return quorlen::shell::process_main(&hooks);
}
