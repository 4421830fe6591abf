/*
 * Handles only the "close" command. It reads the unsigned "rid" and closes that entry in the
 * calling webview's resource table, resolving with null; otherwise it rejects with the argument,
 * range or table error. Any other command returns false.
 */
#include "../core_plugins.hpp"
#include <limits>

#include "framework/args.hpp"
#include "framework/text.hpp"

namespace framework::detail {

Plugin resources_plugin() {
  Plugin plugin;
  plugin.name = "resources";
  plugin.on_command = [](PageCall& call) {
    if (call.command != "close") return false;
    const ArgReader args(call.command, call.payload);
    auto rid = args.unsigned_integer("rid");
    if (!rid) {
      call.reply.reject(rid.error());
      return true;
    }
    // Checked before the narrowing cast so an out-of-range value cannot wrap into another id.
    if (*rid > std::numeric_limits<ResourceTable::Id>::max()) {
      call.reply.reject(framework::format("resource id {} is invalid", *rid));
      return true;
    }
    auto closed = call.webview.resources().close(static_cast<ResourceTable::Id>(*rid));
    if (closed)
      call.reply.resolve(nullptr);
    else
      call.reply.reject(closed.error());
    return true;
  };
  return plugin;
}

}  // namespace framework::detail
