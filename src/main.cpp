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
  return code;
}
