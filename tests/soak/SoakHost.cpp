/*
 * SoakHost runs one browser host as a child process wired by two pipes: commands go to its stdin,
 * its stdout is read line by line, and its stderr is appended to an errors file. Start forks and
 * execs the host. Send writes one batch of commands followed by "status" and marks the host busy,
 * and Poll gathers output until a "status " line clears busy. Quit asks the host to end, drains
 * its output and reaps it, killing it if it does not end. Kill and Reap keep the raw wait status
 * for CheckEnded, and killedByUs_ tells a planned kill from one forced by a hang.
 */
#include "tests/soak/SoakHost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace zuvsoak {

SoakHost::SoakHost(int number, const std::string& hostPath, const std::string& route, const std::string& errorsPath)
    : number_(number), hostPath_(hostPath), route_(route), errorsPath_(errorsPath) {}

SoakHost::~SoakHost() {
  // A child still running is killed and reaped, so none outlives its object.
  if (pid_ > 0) Kill();
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
}

bool SoakHost::Start() {
  int input[2], output[2];
  // O_CLOEXEC keeps one host's pipes out of any later child; dup2 does not copy the flag, so the
  // host's fds 0, 1 and 2 stay open across exec.
  if (pipe2(input, O_CLOEXEC) != 0) return false;
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return false;
  }
  pid_ = fork();
  if (pid_ == 0) {
    int errors = open(errorsPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Exit 126 marks a failed setup and 127 a failed exec, so the two can be told apart in the raw
    // status.
    if (errors < 0 || dup2(input[0], 0) < 0 || dup2(output[1], 1) < 0 || dup2(errors, 2) < 0) _exit(126);
    execl(hostPath_.c_str(), hostPath_.c_str(), "--route", route_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent drops the child's ends, so a read from out_ reports end of file once the host
  // exits.
  close(input[0]);
  close(output[1]);
  if (pid_ < 0) {
    close(input[1]);
    close(output[0]);
    return false;
  }
  in_ = input[1];
  out_ = output[0];
  busy_ = false;
  // Reset, so the first "go" opens the first window.
  windows = 0;  // the first "go" opens the first window
  return true;
}

bool SoakHost::Send(const std::string& commands) {
  if (pid_ <= 0) return false;
  // The trailing "status" makes every batch end with the status line that Poll waits for.
  const std::string text = commands + "status\n";
  size_t written = 0;
  while (written < text.size()) {
    ssize_t n = write(in_, text.data() + written, text.size() - written);
    // On a failed write the host is not marked busy and the old lines are kept.
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  busy_ = true;
  lines_.clear();
  return true;
}

bool SoakHost::Poll(int waitMs, std::string& status) {
  if (out_ < 0) return false;
  pollfd p{out_, POLLIN, 0};
  // A timeout or error answers false, and a call makes at most one read, so a status can take
  // several calls.
  if (poll(&p, 1, waitMs) <= 0) return false;
  char buffer[4096];
  ssize_t n = read(out_, buffer, sizeof buffer);
  if (n <= 0) return false;
  pending_.append(buffer, static_cast<size_t>(n));
  bool done = false;
  // A partial last line stays in pending_ for the next call; if one read holds several status
  // lines, the last one wins.
  for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    lines_.push_back(line);
    if (line.rfind("status ", 0) == 0) {
      status = line;
      done = true;
    }
  }
  if (done) busy_ = false;
  return done;
}

bool SoakHost::Reap(int waitMs) {
  // Checks every 20 ms without blocking, up to about waitMs plus one step.
  for (int waited = 0; waited <= waitMs; waited += 20) {
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      rawStatus_ = raw;
      pid_ = -1;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void SoakHost::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  killedByUs_ = true;
  int raw = 0;
  // A blocking wait is enough here, since SIGKILL cannot be caught.
  waitpid(pid_, &raw, 0);
  rawStatus_ = raw;
  pid_ = -1;
}

bool SoakHost::Quit(int waitMs) {
  if (pid_ <= 0) return true;
  const char quit[] = "quit\n";
  if (write(in_, quit, sizeof quit - 1) < 0) {
    // A host that already died is reaped below with its own status.
  }
  // Closing stdin also gives the host end of file, in case it missed the quit command.
  close(in_);
  in_ = -1;
  // Its output is drained so that it never blocks on a full pipe while it ends.
  for (int waited = 0; waited <= waitMs; waited += 50) {
    std::string ignored;
    Poll(0, ignored);
    if (Reap(50)) return true;
  }
  Kill();
  killedByUs_ = false;  // killed only because it did not end: a fault
  return false;
}

}  // namespace zuvsoak
