/*
 * Runs a program on a pseudo-terminal and copies its output into a VtermScreen. readOnce is the
 * only reader, and pumpUntil, finish and pause all drive it, so the screen changes only while one
 * of them runs. outputEnded_ marks the end of output and ended_ marks that the child was reaped,
 * so finish and the destructor reap it once.
 */
#include "support/terminal/pty_process.h"

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace keepframe::testing {

PtyProcess::PtyProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                       const std::string& dir, VtermScreen& screen)
    : screen_(screen) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(screen.rows());
  size.ws_col = static_cast<unsigned short>(screen.cols());
  // Everything the child needs is made before the fork: only the exec
  // itself runs in it.
  std::map<std::string, std::string> variables;
  // The parent's environment goes into a map so that entries from `env` replace ones with the same
  // name.
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) variables[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : env) variables[name] = value;
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // The char* arrays point into these local strings, so the strings must outlive the fork and the
  // child's exec.
  std::vector<std::string> words = argv;
  std::vector<char*> args;
  for (std::string& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  sigset_t none;
  sigemptyset(&none);

  pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    // Exit code 126 means the directory could not be entered and 127 means exec failed; execve
    // takes args[0] as a path and does no PATH search.
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
    // A user's shell starts programs with no signal blocked.
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
}

PtyProcess::~PtyProcess() {
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
  if (master_ >= 0) ::close(master_);
}

bool PtyProcess::readOnce(int waitMs) {
  if (outputEnded_) return false;
  pollfd p{master_, POLLIN, 0};
  // A timeout or poll error means nothing to read yet, not the end of output.
  if (::poll(&p, 1, waitMs) <= 0) return true;
  char buffer[8192];
  ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n > 0) {
    screen_.feed(std::string_view(buffer, static_cast<size_t>(n)));
    return true;
  }
  if (n < 0 && errno == EINTR) return true;
  // EIO: every copy of the terminal's other end is closed.
  outputEnded_ = true;
  return false;
}

bool PtyProcess::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // `done` is checked once more after a timeout or end of output, so output from the last read
    // still counts.
    if (std::chrono::steady_clock::now() >= deadline || !readOnce(20)) return done();
  }
  return true;
}

int PtyProcess::finish(std::chrono::milliseconds timeout) {
  pumpUntil([this] { return outputEnded_; }, timeout);
  if (!ended_) {
    // Only a child that still holds the terminal is killed; one whose output ended is just reaped.
    if (!outputEnded_) ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
    ended_ = true;
  }
  // A child ended by a signal, including the kill above, gives -1.
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void PtyProcess::pause() {
  ::kill(pid_, SIGSTOP);
  // The program is this process's child: waiting reports it stopped.
  int status = 0;
  while (::waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
  }
  // Whatever it wrote before it stopped reaches the screen now.
  while (true) {
    pollfd p{master_, POLLIN, 0};
    // Draining stops after 50 ms without new output or at the end of output.
    if (::poll(&p, 1, 50) <= 0 || !readOnce(0)) break;
  }
}

void PtyProcess::resume() { ::kill(pid_, SIGCONT); }

void PtyProcess::type(const std::string& keys) {
  size_t done = 0;
  while (done < keys.size()) {
    ssize_t n = ::write(master_, keys.data() + done, keys.size() - done);
    // On an error or a zero-byte write, the rest of the keys are not sent.
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void PtyProcess::resize(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ::ioctl(master_, TIOCSWINSZ, &size);
  screen_.resize(rows, cols);
}

}  // namespace keepframe::testing
