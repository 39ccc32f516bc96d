// Test support: work run in a forked child process, for tests across processes.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace zuvtest {

class Child {
 public:
  // Forks; the child runs `body` and exits with its result (0..255).
  explicit Child(const std::function<int()>& body);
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

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace zuvtest
