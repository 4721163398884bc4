#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/runner.h"
#include "photos/bridge.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = keepframe::runMain(args, std::cout, std::cerr, keepframe::DefaultBridge());
  std::cout.flush();
  std::cerr.flush();
  return code;
}
