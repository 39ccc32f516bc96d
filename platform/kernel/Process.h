// Who and where the process is: thread and process ids, the user's security identifier,
// and the profile folder that holds the user's hive and names the user's kernel objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zuv::platform {

uint32_t CurrentThreadId();
uint32_t CurrentProcessId();

// A security identifier: revision, six-byte identifier authority (big-endian) and
// sub-authorities.
struct Sid {
  uint8_t revision = 1;
  uint8_t authority[6] = {};
  std::vector<uint32_t> subAuthorities;

  // At most 15 sub-authorities, revision 1.
  bool IsValid() const;
};

// The current user's SID. Unix users have the form S-1-22-1-<uid>.
bool CurrentUserSid(Sid& sid);

// The user's profile folder: $ZUV_HOME, else $XDG_CONFIG_HOME/zuv, else ~/.config/zuv.
// Created (mode 0700) when missing. Empty when no folder can be had.
std::string ProfileDirectory();

// Named kernel objects (mutexes, shared memory) live in a namespace per profile, the
// stand-in for a logon session: two profiles never meet, all processes of one do, however
// each spells the profile's path (the namespace is keyed on the folder's resolved path).
// Returns the POSIX shared-memory name of an object named `name` in this profile.
std::string KernelObjectPath(const std::wstring& kind, const std::wstring& name);
// The start of the names of every object of the current user ("/zuv.<uid>."), and of every
// object of this profile.
std::string KernelObjectUserPrefix();
std::string KernelObjectProfilePrefix();

}  // namespace zuv::platform
