#include "audio_output/own_processes.hpp"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace quorlen::audio_output {

std::optional<int> proc_parent(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The command name sits in parentheses and may itself hold spaces and ')': the fields
  // after it start past the last ')'. Then: state, then the parent's id.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  std::string state;
  std::string parent_text;
  if (!(rest >> state >> parent_text)) return std::nullopt;
  int parent = 0;
  const auto* end = parent_text.data() + parent_text.size();
  if (std::from_chars(parent_text.data(), end, parent).ptr != end) return std::nullopt;
  return parent;
}

bool descends_from(int pid, int root, const ParentOf& parent_of) {
  // A process tree is far shallower than this; the bound keeps a looping answer finite.
  for (int depth = 0; depth < 64 && pid > 0; ++depth) {
    if (pid == root) return true;
    const auto parent = parent_of(pid);
    if (!parent || *parent == pid) return false;
    pid = *parent;
  }
  return false;
}

OwnProcess this_process_tree() {
  const int self = static_cast<int>(::getpid());
  return [self](int pid) { return descends_from(pid, self); };
}

}  // namespace quorlen::audio_output
