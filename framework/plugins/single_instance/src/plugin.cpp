/*
 * Builds the single-instance plug-in. Its setup starts an Instance with this process's arguments
 * and working folder, and ends the process at once when a running instance took them over.
 * Otherwise it keeps the instance so that the exit event can remove its socket. Later launches
 * reach the handler with the application attached.
 */
#include "framework/single_instance/plugin.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "framework/single_instance/handover.hpp"
#include "framework/single_instance/instance.hpp"

namespace framework::single_instance {
namespace {

std::string working_folder() {
  std::string folder(4096, '\0');
  // getcwd fails with ERANGE while the buffer is too small, so the size doubles (4096, 8192, ...)
  // until it fits; any other error gives an empty folder.
  while (getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return {};
    folder.resize(folder.size() * 2);
  }
  folder.resize(folder.find('\0'));
  return folder;
}

}  // namespace

Plugin plugin(SecondLaunchHandler on_second_launch) {
  // Shared by the plug-in's hooks; the instance owns the socket while this process listens.
  auto instance = std::make_shared<std::unique_ptr<Instance>>();
  Plugin single;
  single.name = "single-instance";
  single.setup = [instance, on_second_launch](App& app, const nlohmann::json&) -> Result<void> {
    auto callback = [app, on_second_launch](std::vector<std::string> args,
                                            std::string cwd) mutable {
      if (on_second_launch) on_second_launch(app, std::move(args), std::move(cwd));
    };
    *instance = std::make_unique<Instance>(
        Instance::start(app.runtime(), socket_path(app.context().configuration.identifier),
                        process_arguments(), working_folder(), std::move(callback)));
    if ((*instance)->outcome() == Outcome::handed_over) {
      // _Exit skips destructors and atexit handlers, so buffered output is flushed by hand first.
      std::fflush(nullptr);
      std::_Exit(0);
    }
    // A refused listener does not fail setup; the application runs on and only reports why.
    if ((*instance)->refused()) {
      std::fprintf(stderr, "Running without the single-instance listener: %s\n",
                   (*instance)->failure().c_str());
    }
    return {};
  };
  single.on_event = [instance](App&, RunEvent event) {
    if (event == RunEvent::exit && *instance) (*instance)->remove_socket();
  };
  return single;
}

}  // namespace framework::single_instance
