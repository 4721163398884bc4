#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace keepframe::testing {

struct ProcessResult {
  int exitCode = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// A child process with captured standard output and error.
class Process {
 public:
  // Starts `argv[0]` with the extra environment variables set.
  Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  void sendSignal(int signal);
  // Waits until `text` has appeared on standard error (`count` times), or
  // the time runs out.
  bool waitForStderr(const std::string& text, std::chrono::milliseconds timeout, size_t count = 1);
  // Waits for the process to end (killing it after `timeout`).
  ProcessResult wait(std::chrono::milliseconds timeout = std::chrono::seconds(120));
  int pid() const { return pid_; }

 private:
  void drain(int timeoutMs);

  int pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  ProcessResult result_;
  bool finished_ = false;
};

// Runs a command to completion.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

}  // namespace keepframe::testing
