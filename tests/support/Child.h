// Test support: work run in another process, for tests across processes: forked (sharing
// the test's memory and mappings) or started afresh with exec (sharing nothing but what the
// system names, as a second program of the user would).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace zuvtest {

class Child {
 public:
  // Forks; the child runs `body` and exits with its result (0..255).
  explicit Child(const std::function<int()>& body);
  // Starts the test program again with exec, running the routine `routine` (see
  // ZUVTEST_CHILD_ROUTINE) in an environment changed by `env` ("NAME=value" entries). The
  // routine's result is the exit status of a normal exit.
  Child(const std::string& routine, const std::vector<std::string>& env);
  ~Child();  // kills the child if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits up to `timeoutMs` for the child; its exit status, or -1 on time-out or a signal.
  int Wait(int timeoutMs = 30000);
  void Kill();  // SIGKILL, then reaps it
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Runs `command` through the shell; its standard output goes to `output`. Answers the exit
// status, or -1 when it could not run or ended by a signal.
int RunCommand(const std::string& command, std::string& output);

// A pipe for "I am ready" signals between a child and the test.
class Signal {
 public:
  Signal();
  ~Signal();
  void Raise();                       // in one process
  bool WaitRaised(int timeoutMs);     // in the other
  // For a child started with exec: the environment entry that hands it the pipe as
  // `variable`, and the child's side, which raises the signal named by that variable.
  std::string Inherit(const char* variable) const;
  static void RaiseInherited(const char* variable);

 private:
  int fds_[2] = {-1, -1};
};

// A routine that a test runs in a program of its own (Child's exec constructor):
//   ZUVTEST_CHILD_ROUTINE(HoldMutex) { ...; return 0; }
using ChildRoutine = int (*)();
bool RegisterChildRoutine(const char* name, ChildRoutine routine);
// In the test main, before anything else: when the process was started for a routine, runs
// it and answers true with its result in `status`.
bool RunChildRoutine(int& status);

#define ZUVTEST_CHILD_ROUTINE(name)                                                    \
  int name##ChildRoutine();                                                           \
  [[maybe_unused]] const bool name##ChildRegistered =                                 \
      ::zuvtest::RegisterChildRoutine(#name, name##ChildRoutine);                      \
  int name##ChildRoutine()

}  // namespace zuvtest
