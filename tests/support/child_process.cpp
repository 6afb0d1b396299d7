/*
 * Runs a program as a child and gathers what it prints through two pipes. The constructor forks
 * and execs; WaitForOutput and Wait then pump both pipes through ReadSome, which appends to two
 * buffers and closes each pipe at its end of file. Output is collected only while one of those
 * calls runs.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace qvtest {

namespace {
long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

ChildProcess::ChildProcess(const std::string& exe, const std::vector<std::string>& args) {
  int out[2], err[2];
  // The dup2 copies made in the child don't inherit close-on-exec, so the program keeps
  // descriptors 1 and 2 while the original pipe ends vanish at exec.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The test binary may block signals; the child starts with a clean mask.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held a write end, its own reads would never reach end of file.
  close(out[1]);
  close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
}

ChildProcess::~ChildProcess() {
  if (!exited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

bool ChildProcess::ReadSome(int timeoutMs) {
  pollfd fds[2];
  int n = 0;
  if (outFd_ >= 0) fds[n++] = {outFd_, POLLIN, 0};
  if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
  if (n == 0) return false;
  // A time-out or failed poll counts as still open; the callers keep the deadline.
  if (poll(fds, static_cast<nfds_t>(n), timeoutMs) <= 0) return true;
  for (int i = 0; i < n; ++i) {
    // A pipe whose writers are gone may report POLLHUP without POLLIN; the read that returns 0 is
    // what closes it here.
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[4096];
    ssize_t got = read(fds[i].fd, buf, sizeof buf);
    bool isOut = fds[i].fd == outFd_;
    if (got <= 0) {
      close(fds[i].fd);
      (isOut ? outFd_ : errFd_) = -1;
    } else {
      (isOut ? out_ : err_).append(buf, static_cast<size_t>(got));
    }
  }
  return true;
}

bool ChildProcess::WaitForOutput(const std::string& text, int timeoutMs) {
  long long deadline = NowMs() + timeoutMs;
  while (out_.find(text) == std::string::npos && err_.find(text) == std::string::npos) {
    long long left = deadline - NowMs();
    if (left <= 0) return false;
    if (!ReadSome(static_cast<int>(left < 100 ? left : 100))) return false;
  }
  return true;
}

void ChildProcess::Signal(int sig) {
  if (!exited_) kill(pid_, sig);
}

int ChildProcess::Wait(int timeoutMs) {
  long long deadline = NowMs() + timeoutMs;
  while (!exited_) {
    int status;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      // A child ended by SIGKILL (9) yields 137, while exit code 3 yields 3.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (NowMs() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      exited_ = true;
      return -1;
    }
    // Reading between checks keeps a talkative child from blocking on a full pipe and never
    // exiting.
    ReadSome(20);
  }
  // Output written just before the exit may still sit in the pipes.
  while (ReadSome(0) && (outFd_ >= 0 || errFd_ >= 0)) {
  }
  return status_;
}

int RunProgram(const std::string& exe, const std::vector<std::string>& args, std::string* out, std::string* err,
               int timeoutMs) {
  ChildProcess p(exe, args);
  int status = p.Wait(timeoutMs);
  if (out) *out = p.Stdout();
  if (err) *err = p.Stderr();
  return status;
}

}  // namespace qvtest
