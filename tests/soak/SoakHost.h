// One stand-in browser of the soak: a zuvhost process fed commands on a pipe, its output read
// back line by line, its errors kept in a file for the sanitizer and crash checks.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zuvsoak {

class SoakHost {
 public:
  SoakHost(int number, const std::string& hostPath, const std::string& route, const std::string& errorsPath);
  ~SoakHost();
  SoakHost(const SoakHost&) = delete;
  SoakHost& operator=(const SoakHost&) = delete;

  bool Start();
  // Sends a step's commands, followed by "status" whose line tells that the step is done.
  bool Send(const std::string& commands);
  // Reads what has come (waiting at most `waitMs`); true once the step's status line came,
  // with the line in `status`.
  bool Poll(int waitMs, std::string& status);
  void Kill();   // SIGKILL, then reaped
  bool Quit(int waitMs);  // "quit", reaped; false when it had to be killed
  bool IsBusy() const { return busy_; }
  bool IsRunning() const { return pid_ > 0; }
  // Reaps it if it ended of itself.
  bool HasEnded() { return pid_ > 0 && Reap(0); }
  // The exit status as waitpid gave it once reaped; -1 before.
  int rawStatus() const { return rawStatus_; }
  bool killedByUs() const { return killedByUs_; }
  int fd() const { return out_; }
  const std::string& errorsPath() const { return errorsPath_; }
  // Every line of the step under way (or of the last one), the status line included.
  const std::vector<std::string>& lines() const { return lines_; }
  int windows = 0;  // browser windows open
  int number() const { return number_; }

 private:
  bool Reap(int waitMs);

  int number_;
  std::string hostPath_, route_, errorsPath_;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool busy_ = false;
  bool killedByUs_ = false;
  int rawStatus_ = -1;
  std::string pending_;  // a partial line
  std::vector<std::string> lines_;
};

}  // namespace zuvsoak
