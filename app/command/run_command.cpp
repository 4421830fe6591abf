/*
 * Runs a command line through sh -c. On a zero wait status it returns the captured standard
 * output; otherwise it fails with the captured standard error. Both are decoded lossily as UTF-8.
 */
#include "command/run_command.hpp"

#include "framework/child_process.hpp"
#include "framework/utf8.hpp"

namespace command::cmds {

asio::awaitable<framework::Result<std::string>> run_command(std::string command) {
  // Standard input stays inherited; both outputs are piped.
  framework::ChildCommand shell;
  shell.program = "sh";
  shell.arguments = {"-c", std::move(command)};
  auto outcome = co_await framework::run_child(std::move(shell));
  // A shell that cannot start fails with run_child's error text.
  if (!outcome) co_return framework::fail(outcome.error());
  if (outcome->wait_status == 0) co_return framework::decode_utf8_lossy(outcome->output);
  // Any non-zero status, including death by a signal, takes this path.
  co_return framework::fail(framework::decode_utf8_lossy(outcome->error));
}

}  // namespace command::cmds
