#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/runner.h"
#include "photos/bridge.h"
#include "photos/library_access.h"
#include "platform/folder/install.h"
#include "progress/console.h"

#ifdef KEEPFRAME_COVERAGE
extern "C" void __gcov_dump();
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Everything written to standard error shares the progress display's
  // lock, so no line lands inside a redraw of the footer.
  keepframe::installConsole(std::cerr, STDERR_FILENO,
                            keepframe::terminalStyleFrom(std::getenv("TERM"), std::getenv("NO_COLOR")));
  // Signals are blocked before the photo library starts any thread of its
  // own, so only the watcher ever takes them.
  auto signals = keepframe::defaultSignalChan();
  auto library = keepframe::platform::folder::installFolderLibraryFromEnvironment();
  keepframe::setAccessProblem([library] { return library->accessProblem(); });
  int code = keepframe::runMainWithSignal(args, std::cout, std::cerr, keepframe::DefaultBridge(), signals);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Every file the command wrote is closed, and the photo library saves its
  // metadata cache as it goes. What is left is memory: the index of a large
  // library is a few hundred thousand small allocations, which the system
  // reclaims at once, while freeing them one by one adds milliseconds to
  // every run.
#ifdef KEEPFRAME_COVERAGE
  // _Exit skips the exit handlers that write a coverage build's counters.
  __gcov_dump();
#endif
  std::_Exit(code);
}
