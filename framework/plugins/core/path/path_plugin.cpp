/*
 * Provides the "path" plugin. Its command handler looks up the call's command name in a fixed
 * table, reads the arguments with ArgReader, and passes them to the posix_path text functions, or
 * to base-directory resolution for "resolve_directory". Each handler checks its arguments first
 * and returns the first failure it meets. The dispatcher turns a successful answer into
 * reply.resolve and a failure into reply.reject. It returns false for names not in the table and
 * true for every name it handled, rejected or not.
 */
#include <filesystem>
#include <functional>
#include <map>

#include "../core_plugins.hpp"
#include "framework/args.hpp"
#include "framework/paths.hpp"
#include "posix_path.hpp"

namespace framework::detail {
namespace {

using nlohmann::json;

// Reads `key` as a JSON array of strings. An absent key, a non-array value or the first non-string
// element fails with the reader's error for that key, and an empty array yields an empty list.
Result<std::vector<std::string>> string_list(const ArgReader& args, std::string_view key) {
  auto value = args.value(key);
  if (!value) return fail(value.error());
  if (!value->is_array()) return fail(args.error(key, invalid_type_text(*value, "a sequence")));
  std::vector<std::string> parts;
  parts.reserve(value->size());
  for (const json& part : *value) {
    if (!part.is_string()) return fail(args.error(key, invalid_type_text(part, "a string")));
    parts.push_back(part.get<std::string>());
  }
  return parts;
}

Result<json> resolve_directory(const PageCall& call, const ArgReader& args) {
  auto word = args.string("directory");
  if (!word) return fail(word.error());
  // The base-directory inputs come from the configured app identifier, and any failure to build
  // them is passed on unchanged.
  auto inputs = process_folder_inputs(call.app.context().configuration.identifier);
  if (!inputs) return fail(inputs.error());
  auto folder = resolve_base_directory(*word, *inputs);
  if (!folder) return fail(folder.error());
  return folder->native();
}

Result<json> resolve(const PageCall&, const ArgReader& args) {
  auto parts = string_list(args, "paths");
  if (!parts) return fail(parts.error());
  std::error_code error;
  // The error_code overload reports failure instead of throwing. The working folder is read on
  // every call, so a failure here rejects even when one of the parts is absolute.
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (error) return fail("the current folder is unknown: " + error.message());
  return posix_path::resolve(*parts, current.native());
}

Result<json> normalize(const PageCall&, const ArgReader& args) {
  auto path = args.string("path");
  if (!path) return fail(path.error());
  return posix_path::normalize(*path);
}

Result<json> join(const PageCall&, const ArgReader& args) {
  auto parts = string_list(args, "paths");
  if (!parts) return fail(parts.error());
  return posix_path::join(*parts);
}

Result<json> dirname(const PageCall&, const ArgReader& args) {
  auto path = args.string("path");
  if (!path) return fail(path.error());
  return posix_path::dirname(*path);
}

Result<json> extname(const PageCall&, const ArgReader& args) {
  auto path = args.string("path");
  if (!path) return fail(path.error());
  return posix_path::extname(*path);
}

Result<json> basename(const PageCall&, const ArgReader& args) {
  auto path = args.string("path");
  if (!path) return fail(path.error());
  // An absent "ext" becomes the empty string, which strips nothing.
  auto extension = args.optional_string("ext");
  if (!extension) return fail(extension.error());
  return posix_path::basename(*path, extension->value_or(""));
}

Result<json> is_absolute(const PageCall&, const ArgReader& args) {
  auto path = args.string("path");
  if (!path) return fail(path.error());
  return posix_path::is_absolute(*path);
}

using Command = Result<json> (*)(const PageCall&, const ArgReader&);

// The transparent comparator lets find take the command name without building a std::string key.
const std::map<std::string, Command, std::less<>> commands = {
    {"resolve_directory", resolve_directory},
    {"resolve", resolve},
    {"normalize", normalize},
    {"join", join},
    {"dirname", dirname},
    {"extname", extname},
    {"basename", basename},
    {"is_absolute", is_absolute},
};

}  // namespace

Plugin path_plugin() {
  Plugin plugin;
  plugin.name = "path";
  plugin.on_command = [](PageCall& call) {
    auto command = commands.find(call.command);
    if (command == commands.end()) return false;
    const ArgReader args(call.command, call.payload);
    auto answer = command->second(call, args);
    if (answer)
      call.reply.resolve(std::move(*answer));
    else
      call.reply.reject(std::move(answer.error()));
    return true;
  };
  return plugin;
}

}  // namespace framework::detail
