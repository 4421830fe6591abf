#include "dispatch.hpp"

#include <memory>

#include "command/cmds.hpp"
#include "command/download_dir.hpp"
#include "framework/args.hpp"
#include "framework/http.hpp"

namespace tindra::command {
namespace {

namespace cmds = ::command::cmds;
using framework::read_string_arg;

template <class T>
void reply(const framework::Reply& reply, const framework::Result<T>& outcome) {
  if (!outcome) return reply.reject(outcome.error());
  if constexpr (std::is_void_v<T>)
    reply.resolve(nullptr);
  else
    reply.resolve(*outcome);
}

asio::awaitable<void> download(framework::PageCall call,
                               std::shared_ptr<framework::http::Transport> transport) {
  // Arguments are read in order; the first one missing is the one the page hears about.
  auto url = read_string_arg(call.command, "url", call.payload);
  if (!url) co_return call.reply.reject(url.error());
  auto save_path = read_string_arg(call.command, "savePath", call.payload);
  if (!save_path) co_return call.reply.reject(save_path.error());
  auto file_id = read_string_arg(call.command, "fileId", call.payload);
  if (!file_id) co_return call.reply.reject(file_id.error());

  cmds::DownloadEnvironment environment{
      .transport = transport.get(),
      .download_dir = cmds::resolve_download_dir(),
      .emit_progress =
          [app = call.app](const cmds::DownloadProgress& progress) {
            app.emit("download_progress", cmds::to_json(progress));
          },
  };
  // A named request, not a braced temporary: GCC 12 copies an aggregate temporary passed to a
  // coroutine inside a co_await expression bitwise, so a string kept in its small buffer ends up
  // pointing into the old frame and is later freed as if allocated. Seen with GCC 12.2; keep
  // until the minimum compiler no longer does it.
  cmds::DownloadRequest request{std::move(*url), std::move(*save_path), std::move(*file_id)};
  auto done = co_await cmds::download_file(std::move(request), std::move(environment));
  reply(call.reply, done);
}

asio::awaitable<void> run_shell(framework::PageCall call) {
  auto command = read_string_arg(call.command, "command", call.payload);
  if (!command) co_return call.reply.reject(command.error());
  reply(call.reply, co_await cmds::run_command(std::move(*command)));
}

asio::awaitable<void> open_in_browser(framework::PageCall call) {
  auto url = read_string_arg(call.command, "url", call.payload);
  if (!url) co_return call.reply.reject(url.error());
  const auto opener = framework::platform_facts(framework::current_platform()).opener;
  reply(call.reply, co_await cmds::open_url(std::move(*url), std::string(opener)));
}

// One transfer thread serves every download of the application; it starts with the first.
std::shared_ptr<framework::http::Transport> http_transport(framework::App& app) {
  auto transport = app.state<framework::http::Transport>();
  if (!transport) {
    transport = std::make_shared<framework::http::Transport>();
    app.manage(transport);
  }
  return transport;
}

}  // namespace

bool dispatch_command(framework::PageCall& call) {
  const std::string& name = call.command;
  if (name == "find_port") {
    reply(call.reply, cmds::find_port());
  } else if (name == "get_exe_dir") {
    call.reply.resolve(cmds::get_exe_dir());
  } else if (name == "get_env_var") {
    auto variable = read_string_arg(name, "name", call.payload);
    if (!variable)
      call.reply.reject(variable.error());
    else
      reply(call.reply, cmds::get_env_var(*variable));
  } else if (name == "download_file") {
    auto transport = http_transport(call.app);
    call.app.runtime().spawn(download(std::move(call), std::move(transport)));
  } else if (name == "run_command") {
    call.app.runtime().spawn(run_shell(std::move(call)));
  } else if (name == "open_url") {
    call.app.runtime().spawn(open_in_browser(std::move(call)));
  } else {
    return false;
  }
  return true;
}

}  // namespace tindra::command
