#pragma once
// Serialises the read-modify-write of one object file inside the process: a rename and a
// document save of the same object each list the object, change one field and write the
// whole file, so without this the later write would drop the earlier change.
#include <filesystem>
#include <memory>
#include <mutex>

namespace quorlen::workspace {

class ObjectWriteLock {
 public:
  // Blocks (on the blocking pool) until no other holder of the same object file exists.
  explicit ObjectWriteLock(const std::filesystem::path& object_file);
  ~ObjectWriteLock();
  ObjectWriteLock(const ObjectWriteLock&) = delete;
  ObjectWriteLock& operator=(const ObjectWriteLock&) = delete;

 private:
  std::filesystem::path key_;
  std::shared_ptr<std::mutex> mutex_;
};

}  // namespace quorlen::workspace
