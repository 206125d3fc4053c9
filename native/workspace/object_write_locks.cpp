#include "workspace/object_write_locks.hpp"

#include <map>

namespace quorlen::workspace {
namespace {

struct Registry {
  std::mutex guard;
  // An entry lives while someone holds or waits for its object; the last one removes it.
  std::map<std::filesystem::path, std::pair<std::shared_ptr<std::mutex>, std::size_t>> entries;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

ObjectWriteLock::ObjectWriteLock(const std::filesystem::path& object_file) : key_(object_file.lexically_normal()) {
  {
    std::lock_guard lock(registry().guard);
    auto& entry = registry().entries[key_];
    if (!entry.first) entry.first = std::make_shared<std::mutex>();
    ++entry.second;
    mutex_ = entry.first;
  }
  mutex_->lock();
}

ObjectWriteLock::~ObjectWriteLock() {
  mutex_->unlock();
  std::lock_guard lock(registry().guard);
  auto it = registry().entries.find(key_);
  if (it != registry().entries.end() && --it->second.second == 0) registry().entries.erase(it);
}

}  // namespace quorlen::workspace
