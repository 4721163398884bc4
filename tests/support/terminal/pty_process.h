#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/terminal/vterm_screen.h"

namespace keepframe::testing {

// A program run on a pseudo-terminal whose other end feeds a VtermScreen,
// as a person runs it in a terminal window.
class PtyProcess {
 public:
  // Starts `argv` in `dir` with the extra environment variables set, on a
  // terminal of the screen's size.
  PtyProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& dir, VtermScreen& screen);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Feeds the output to the screen until `done` holds, the output ends or
  // the time runs out; whether `done` holds.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Feeds the output until it ends and waits for the program (killed when
  // the time runs out first); its exit code, or -1.
  int finish(std::chrono::milliseconds timeout);

  // Stops and continues the program (SIGSTOP, SIGCONT), waiting until it
  // has stopped.
  void pause();
  void resume();
  // Types on the keyboard: the bytes go to the program's terminal.
  void type(const std::string& keys);
  // Resizes the terminal and the screen together, as a window resize does.
  void resize(int rows, int cols);

 private:
  // Reads what is there within `waitMs`; false at the end of the output.
  bool readOnce(int waitMs);

  VtermScreen& screen_;
  int pid_ = -1;
  int master_ = -1;
  bool outputEnded_ = false;
  bool ended_ = false;
  int status_ = 0;
};

}  // namespace keepframe::testing
