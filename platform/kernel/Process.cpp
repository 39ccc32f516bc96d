#include "platform/kernel/Process.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kernel/Text.h"

namespace zuv::platform {

uint32_t CurrentThreadId() {
  thread_local const auto tid = static_cast<uint32_t>(syscall(SYS_gettid));
  return tid;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

namespace {
// The process's user, read once: every settings object asks for it (in its mutex name), a
// system call is dear, and nothing in these programs changes its user while it runs.
uid_t ProcessUid() {
  static const uid_t uid = getuid();
  return uid;
}
}  // namespace

bool Sid::IsValid() const { return revision == 1 && subAuthorities.size() <= 15; }

bool CurrentUserSid(Sid& sid) {
  sid = Sid{};
  sid.authority[5] = 22;
  sid.subAuthorities = {1, static_cast<uint32_t>(ProcessUid())};
  return true;
}

namespace {
bool MakeDirectories(const std::string& path) {
  // The folder nearly always exists: one look instead of a mkdir per component.
  struct stat st{};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string ChosenDirectory() {
  std::string dir;
  if (const char* home = std::getenv("ZUV_HOME"); home && *home) {
    dir = home;
  } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    dir = std::string(xdg) + "/zuv";
  } else if (const char* user = std::getenv("HOME"); user && *user) {
    dir = std::string(user) + "/.config/zuv";
  } else if (const passwd* pw = getpwuid(ProcessUid()); pw && pw->pw_dir) {
    dir = std::string(pw->pw_dir) + "/.config/zuv";
  } else {
    return {};
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}
}  // namespace

namespace {
// FNV-1a, 64 bits: short, stable names for long texts.
uint64_t Hash(const std::string& text) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}
}  // namespace

std::string ProfileDirectory() {
  std::string dir = ChosenDirectory();
  if (dir.empty()) return dir;
  // Every registry and kernel-object call asks; the folder is made (or found) once per thread
  // and choice, not looked at again while the choice holds. The memo is a plain number, so
  // it outlives the thread's destructors: static destructors still open settings at exit.
  thread_local uint64_t t_made = 0;
  uint64_t hash = Hash(dir) | 1;  // never 0, the value of "nothing made yet"
  if (hash == t_made) return dir;
  if (!MakeDirectories(dir)) return {};
  t_made = hash;
  return dir;
}

namespace {
// The profile's own path, not its spelling: "/a/b", "/a//b/", "./b" and a link to the
// folder all lead to one hive, so they must name one set of objects. The resolved path
// rather than device and inode: a folder removed and another made at once may get the same
// inode, and must not meet the objects the old one's processes still hold.
uint64_t ProfileKey() {
  std::string dir = ProfileDirectory();
  // Every mutex open asks, and resolving costs a system call per component: the key is
  // found once per thread and spelling, as ProfileDirectory makes the folder.
  thread_local uint64_t t_spelling = 0;
  thread_local uint64_t t_key = 0;
  const uint64_t spelling = Hash(dir) | 1;  // never 0, the value of "nothing found yet"
  if (spelling == t_spelling) return t_key;
  char* resolved = dir.empty() ? nullptr : realpath(dir.c_str(), nullptr);
  if (resolved == nullptr) return Hash(dir);
  t_key = Hash(resolved);
  std::free(resolved);
  t_spelling = spelling;
  return t_key;
}
}  // namespace

std::string KernelObjectUserPrefix() {
  return "/zuv." + std::to_string(static_cast<unsigned>(ProcessUid())) + ".";
}

std::string KernelObjectProfilePrefix() {
  char key[24];
  std::snprintf(key, sizeof key, "%016llx.", static_cast<unsigned long long>(ProfileKey()));
  return KernelObjectUserPrefix() + key;
}

std::string KernelObjectPath(const std::wstring& kind, const std::wstring& name) {
  std::string path = KernelObjectProfilePrefix() + WideToUtf8(kind) + ".";
  std::string tail = WideToUtf8(name);
  // POSIX names are one path component of at most NAME_MAX bytes.
  bool plain = tail.size() <= 160;
  for (char& c : tail) {
    if (c == '/') plain = false;
  }
  if (plain) return path + tail;
  char hashed[32];
  std::snprintf(hashed, sizeof hashed, "h%016llx", static_cast<unsigned long long>(Hash(tail)));
  return path + hashed;
}

}  // namespace zuv::platform
