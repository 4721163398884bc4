#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/runner.h"
#include "photos/bridge.h"
#include "platform/folder/install.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Signals are blocked before the photo library starts any thread of its
  // own, so only the watcher ever takes them.
  auto signals = keepframe::defaultSignalChan();
  keepframe::platform::folder::installFolderLibraryFromEnvironment();
  int code = keepframe::runMainWithSignal(args, std::cout, std::cerr, keepframe::DefaultBridge(), signals);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Every file the command wrote is closed, and the photo library saves its
  // metadata cache as it goes. What is left is memory: the index of a large
  // library is a few hundred thousand small allocations, which the system
  // reclaims at once, while freeing them one by one adds milliseconds to
  // every run.
  std::_Exit(code);
}
