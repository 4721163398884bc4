/*
 * Runs a program as a child process with stdout and stderr on pipes and stdin from /dev/null.
 * drain polls both pipes and appends to result_. waitForStderr and wait repeat it, so output is
 * gathered while the child runs and a full pipe cannot stall the child. The destructor kills a
 * child that was never waited for.
 */
#include "support/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace keepframe::testing {

Process::Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  int outPipe[2], errPipe[2];
  // The pipes are close-on-exec, so the program never inherits their unused ends. dup2 onto 1 and
  // 2 clears that flag on the copies it keeps.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    // The child starts with no signal blocked, whatever the test runner did.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    // The given variables are added to the inherited environment, overriding any of the same name.
    for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
}

Process::~Process() {
  if (!finished_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait(std::chrono::seconds(10));
  }
  if (outFd_ >= 0) ::close(outFd_);
  if (errFd_ >= 0) ::close(errFd_);
}

void Process::sendSignal(int signal) {
  if (pid_ > 0 && !finished_) ::kill(pid_, signal);
}

// Reads whatever the pipes hold, waiting at most `timeoutMs` for data.
void Process::drain(int timeoutMs) {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (::poll(fds, 2, timeoutMs) <= 0) return;
  char buffer[65536];
  for (auto& fd : fds) {
    // POLLHUP alone counts as readable, so a closed pipe's last bytes are still read, and a read
    // of 0 adds nothing.
    if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP))) continue;
    ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
    if (n > 0) (fd.fd == outFd_ ? result_.out : result_.err).append(buffer, static_cast<size_t>(n));
  }
}

bool Process::waitForStderr(const std::string& text, std::chrono::milliseconds timeout, size_t count) {
  auto seen = [&] {
    size_t found = 0;
    // Occurrences are counted without overlap. Searching "aa" in "aaa" counts one.
    for (size_t at = result_.err.find(text); at != std::string::npos && found < count;
         at = result_.err.find(text, at + text.size())) {
      ++found;
    }
    return found >= count;
  };
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (seen()) return true;
    drain(20);
  }
  return seen();
}

ProcessResult Process::wait(std::chrono::milliseconds timeout) {
  if (finished_ || pid_ <= 0) return result_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (true) {
    drain(20);
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    // Past the deadline the child is sent SIGKILL on each pass until waitpid reaps it. Draining
    // continues meanwhile.
    if (std::chrono::steady_clock::now() > deadline) ::kill(pid_, SIGKILL);
  }
  // Collect what is left in the pipes.
  for (int i = 0; i < 50; ++i) {
    size_t before = result_.out.size() + result_.err.size();
    drain(10);
    if (result_.out.size() + result_.err.size() == before) break;
  }
  finished_ = true;
  if (WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  return result_;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  Process process(argv, env);
  return process.wait();
}

}  // namespace keepframe::testing
