/*
 * Runs test work in another process, either by forking and running a function, or by starting the
 * test program again from /proc/self/exe with an environment variable naming a routine. Routines
 * register themselves into a map during static initialisation through ZUVTEST_CHILD_ROUTINE; the
 * restarted program finds its routine through RunChildRoutine in the test main. Signal is a pipe
 * carrying one byte per "ready" notice, and its write end can be handed by number to an exec'd
 * child, since pipe() leaves it open across exec. RunCommand runs a shell command and collects its
 * standard output.
 */
#include "tests/support/Child.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace zuvtest {

namespace {
constexpr char kRoutineVariable[] = "ZUV_TEST_CHILD";

// A function-local static exists before its first use, so registrations from other files' static
// initialisers find the map whatever order they run in.
std::map<std::string, ChildRoutine>& Routines() {
  static std::map<std::string, ChildRoutine> routines;
  return routines;
}
}  // namespace

// Answers true so the macro can use the call to initialise a global.
bool RegisterChildRoutine(const char* name, ChildRoutine routine) {
  Routines()[name] = routine;
  return true;
}

bool RunChildRoutine(int& status) {
  const char* name = std::getenv(kRoutineVariable);
  if (name == nullptr) return false;
  auto it = Routines().find(name);
  // An unknown routine name exits with 126.
  status = it == Routines().end() ? 126 : it->second();
  return true;
}

Child::Child(const std::string& routine, const std::vector<std::string>& env) {
  // Everything is built before the fork: the child of a threaded process may not allocate.
  std::vector<std::string> entries = env;
  entries.push_back(std::string(kRoutineVariable) + "=" + routine);
  for (char** e = environ; *e != nullptr; ++e) {
    const char* equals = std::strchr(*e, '=');
    // The length includes the '=', so "HOME=/x" is compared as "HOME=" and does not match
    // "HOMEDIR=..."; an entry from `env` then hides the inherited one of that name.
    size_t length = equals ? static_cast<size_t>(equals - *e) + 1 : std::strlen(*e);
    bool replaced = false;
    for (const std::string& entry : entries) replaced |= entry.compare(0, length, *e, length) == 0;
    if (!replaced) entries.emplace_back(*e);
  }
  std::vector<char*> envp;
  // envp points into the strings of `entries`, which stay alive in this scope until execve.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char program[] = "/proc/self/exe";
  char* argv[] = {program, nullptr};
  pid_ = fork();
  if (pid_ == 0) {
    execve(program, argv, envp.data());
    // Reached only when execve fails; _exit leaves the copied process's destructors and atexit
    // handlers unrun.
    _exit(127);
  }
}

Child::Child(const std::function<int()>& body) {
  pid_ = fork();
  if (pid_ == 0) {
    int code = 1;
    try {
      // An exception escaping `body` gives exit status 99.
      code = body();
    } catch (...) {
      code = 99;
    }
    _exit(code);
  }
}

Child::~Child() {
  if (pid_ > 0) Kill();
}

// Polls with WNOHANG every 5 ms; on time-out pid_ is left set, so the destructor still kills and
// reaps the child.
int Child::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (true) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Child::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  // Reaping leaves no zombie behind.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

Signal::Signal() {
  // When the pipe cannot be made both ends stay -1, and later writes, polls and reads on them
  // fail.
  if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
}

Signal::~Signal() {
  if (fds_[0] >= 0) close(fds_[0]);
  if (fds_[1] >= 0) close(fds_[1]);
}

void Signal::Raise() {
  char c = 1;
  ssize_t n = write(fds_[1], &c, 1);
  (void)n;
}

// Each raise writes one byte and each wait reads one, so two raises need two waits.
bool Signal::WaitRaised(int timeoutMs) {
  pollfd p{fds_[0], POLLIN, 0};
  if (poll(&p, 1, timeoutMs) != 1) return false;
  char c;
  return read(fds_[0], &c, 1) == 1;
}

// Hands over the write end's number, e.g. "READY=7"; the child writes to that descriptor through
// RaiseInherited.
std::string Signal::Inherit(const char* variable) const {
  return std::string(variable) + "=" + std::to_string(fds_[1]);
}

void Signal::RaiseInherited(const char* variable) {
  const char* fd = std::getenv(variable);
  if (fd == nullptr) return;
  char c = 1;
  ssize_t n = write(std::atoi(fd), &c, 1);
  (void)n;
}

int RunCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = pclose(pipe);
  // pclose answers the wait status, decoded as in Child::Wait.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zuvtest
