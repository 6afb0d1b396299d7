// A child process for whole-program tests: standard input is /dev/null,
// standard output and error are collected; lines can be awaited.
#pragma once

#include <string>
#include <vector>

namespace qvtest {

class ChildProcess {
 public:
  // Starts `exe` with `args`; throws when it cannot.
  ChildProcess(const std::string& exe, const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits until the output (stdout or stderr) holds `text`; false on time-out or exit.
  bool WaitForOutput(const std::string& text, int timeoutMs);
  void Signal(int sig);
  // Waits for the exit; returns the exit status, or -1 on time-out (the child is then killed).
  int Wait(int timeoutMs);

  int Pid() const { return pid_; }
  const std::string& Stdout() const { return out_; }
  const std::string& Stderr() const { return err_; }

 private:
  // Reads what is available, waiting at most timeoutMs; false when both pipes closed.
  bool ReadSome(int timeoutMs);

  int pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_;
  std::string err_;
  int status_ = -1;
  bool exited_ = false;
};

// Runs a program to its end and returns its exit status (outputs into the strings).
int RunProgram(const std::string& exe, const std::vector<std::string>& args, std::string* out = nullptr,
               std::string* err = nullptr, int timeoutMs = 30000);

}  // namespace qvtest
