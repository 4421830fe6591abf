#pragma once

#include <asio/awaitable.hpp>
#include <string>
#include <vector>

#include "framework/result.hpp"

namespace framework {

enum class ChildStdio { inherit, null_device, pipe };

// A piped standard input is closed at once, so the child reads end of file from it.
struct ChildCommand {
  // Looked up through the directories of PATH unless it contains a '/'.
  std::string program;
  std::vector<std::string> arguments;
  ChildStdio input = ChildStdio::inherit;
  ChildStdio output = ChildStdio::pipe;
  ChildStdio error = ChildStdio::pipe;
};

struct ChildOutcome {
  int wait_status = 0;  // as waitpid reports it
  std::string output;   // everything written to a piped standard output
  std::string error;    // everything written to a piped standard error
};

// Starts the child with the process's environment and working folder, then waits until it has
// exited and every piped stream has reached end of file. No thread is held while it waits, so
// it is safe to await on a runtime worker. A program or argument holding a NUL character fails
// with "nul byte found in provided data" before anything starts; other failures carry the system
// error's text. The child is never killed, whatever happens to the awaiting task.
asio::awaitable<Result<ChildOutcome>> run_child(ChildCommand command);

}  // namespace framework
