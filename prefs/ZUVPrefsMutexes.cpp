// CZUVPrefsMutexes: one table per process, guarded by its own lock. Handles are never closed
// under that lock (closing takes the platform's table lock; the two are never nested).
#include "prefs/ZUVPrefsMutexes.h"

#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/kernel/Process.h"  // ProfileDirectory

namespace zp = zuv::platform;

namespace {

// Paths kept at most: a few fixed keys, and one subkey per pending entry or search rule.
constexpr size_t kKept = 32;

using Handle = std::shared_ptr<zp::NamedMutex>;

struct Entry {
  std::string profile;  // the profile folder it was opened in, as $ZUV_HOME spells it
  Handle mutex;
};

class Table {
 public:
  static Table& Get() {
    // Never destroyed: static objects still open settings while the process exits.
    static Table* table = [] {
      auto* t = new Table;
      // A child forked while another thread held the lock would wait for ever.
      pthread_atfork([] { Get().lock_.lock(); }, [] { Get().lock_.unlock(); },
                     [] {
                       ++Get().forks_;
                       Get().lock_.unlock();
                     });
      // The process lets go of the names it no longer uses as it ends, as it did before
      // it kept them.
      std::atexit([] {
        std::vector<Handle> dropped;
        Get().DropUnused(dropped);
      });
      return t;
    }();
    return *table;
  }

  Handle Find(const std::wstring& path, std::vector<Handle>& dropped) {
    std::string profile = zp::ProfileDirectory();
    std::lock_guard guard(lock_);
    ForgetParentsHandles(dropped);
    auto it = entries_.find(path);
    if (it == entries_.end() || it->second.profile != profile) return nullptr;
    return it->second.mutex;
  }

  void Keep(const std::wstring& path, Handle mutex, std::vector<Handle>& dropped) {
    std::string profile = zp::ProfileDirectory();
    std::lock_guard guard(lock_);
    ForgetParentsHandles(dropped);
    // Mutexes of another profile folder are not asked for again.
    DropUnused(dropped, [&](const Entry& entry) { return entry.profile != profile; });
    auto it = entries_.find(path);
    if (it == entries_.end() && entries_.size() >= kKept) {
      DropUnused(dropped, [](const Entry&) { return true; });
      if (entries_.size() >= kKept) return;
    }
    Entry& entry = entries_[path];
    if (entry.mutex) dropped.push_back(std::move(entry.mutex));
    entry = Entry{std::move(profile), std::move(mutex)};
  }

 private:
  Table() = default;

  // A forked child leaves its parent's handles to the parent and opens its own.
  void ForgetParentsHandles(std::vector<Handle>& dropped) {
    if (forks_ == forksSeen_) return;
    for (auto& [path, entry] : entries_) dropped.push_back(std::move(entry.mutex));
    entries_.clear();
    forksSeen_ = forks_;
  }

  void DropUnused(std::vector<Handle>& dropped) {
    std::lock_guard guard(lock_);
    DropUnused(dropped, [](const Entry&) { return true; });
  }

  // Entries chosen by `drop` that no preference object holds right now (the table's own
  // reference only).
  template <typename Choice>
  void DropUnused(std::vector<Handle>& dropped, Choice drop) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.mutex.use_count() == 1 && drop(it->second)) {
        dropped.push_back(std::move(it->second.mutex));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex lock_;  // guards the fields below, and every copy made of an entry's handle
  uint32_t forks_ = 0;      // forks that made this process (counted in the child)
  uint32_t forksSeen_ = 0;  // forks_ when entries_ was last checked
  std::unordered_map<std::wstring, Entry> entries_;
};

}  // namespace

std::shared_ptr<zp::NamedMutex> CZUVPrefsMutexes::Find(const std::wstring& path) {
  std::vector<Handle> dropped;  // closed after the table's lock is let go
  return Table::Get().Find(path, dropped);
}

void CZUVPrefsMutexes::Keep(const std::wstring& path, std::shared_ptr<zp::NamedMutex> mutex) {
  std::vector<Handle> dropped;
  Table::Get().Keep(path, std::move(mutex), dropped);
}
