#pragma once

// A request to stop (Ctrl-C or SIGTERM), for the commands that work
// without the photo library and so hear of it through no bridge: their long
// loops look between files and end with exit code 130.
namespace keepframe {

// Asks the running command to stop; set from the signal watcher's side.
void requestStop();
bool stopRequested();
// Withdraws the request: each command run starts without one.
void clearStopRequest();

}  // namespace keepframe
