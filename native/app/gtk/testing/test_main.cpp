// Test-only build of the client (never installed or shipped): the real start-up, shell and
// channel, plus a page script named by QUORLEN_TEST_PAGE_SCRIPT that drives the page and
// reports through a separate message handler:
//   {"event": "print", "data": ...}         one JSON line on standard output
//   {"event": "painted"}                    prints the time since QUORLEN_TEST_T0_NS
//   {"event": "screenshot", "path": "..."}  writes the screen's view of the window
//   {"event": "quit", "code": n}            ends the loop with exit code n
// QUORLEN_TEST_SERVICE_BASE, when set, replaces the built-in service address, so suites can
// run their own service double on a port of their own.
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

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
  } else if (event == "screenshot") {
    const auto written = window.screenshot(message.value("path", ""));
    print(json{{"event", "screenshot"},
               {"ok", written.has_value()},
               {"error", written ? "" : written.error()}});
  } else if (event == "quit") {
    window.quit(message.value("code", 0));
  }
}

}  // namespace

int main() {
  quorlen::shell::TestHooks hooks;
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
  if (const char* base = std::getenv("QUORLEN_TEST_SERVICE_BASE")) hooks.service_base = base;
  return quorlen::shell::process_main(&hooks);
}
