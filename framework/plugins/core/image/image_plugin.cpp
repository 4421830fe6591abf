/*
 * Handles the image plug-in's commands: images are made from raw RGBA, encoded bytes or a file,
 * kept in the calling web view's resource table, and read back by resource id. Decoding bytes runs
 * as a task on the application's runtime and decoding a file runs on a detached thread; each
 * answers through the PageCall it owns, with the new image's resource id or an error text.
 */
#include <limits>
#include <thread>

#include "../core_plugins.hpp"
#include "framework/args.hpp"
#include "framework/text.hpp"
#include "image_data.hpp"

namespace framework::detail {
namespace {

using nlohmann::json;

Result<ResourceTable::Id> resource_id(const ArgReader& args) {
  auto rid = args.unsigned_integer("rid");
  if (!rid) return fail(rid.error());
  // Ids too wide for ResourceTable::Id are refused before the cast could truncate them; 0 is
  // passed on to the table's lookup.
  if (*rid > std::numeric_limits<ResourceTable::Id>::max())
    return fail(framework::format("resource id {} is invalid", *rid));
  return static_cast<ResourceTable::Id>(*rid);
}

Result<std::shared_ptr<RgbaImage>> image_of(const PageCall& call) {
  auto rid = resource_id(ArgReader(call.command, call.payload));
  if (!rid) return fail(rid.error());
  return call.webview.resources().get<RgbaImage>(*rid);
}

// Answers with the new image's resource id.
void answer(const PageCall& call, Result<RgbaImage> image) {
  if (!image) return call.reply.reject(image.error());
  call.reply.resolve(call.webview.resources().add(std::make_shared<RgbaImage>(std::move(*image))));
}

const std::vector<std::uint8_t>* bytes_payload(const PageCall& call) {
  return std::get_if<std::vector<std::uint8_t>>(&call.payload);
}

void new_image(PageCall& call) {
  auto* rgba = std::get_if<std::vector<std::uint8_t>>(&call.payload);
  if (!rgba) return call.reply.reject("the image's pixels must be sent as bytes");
  // Width and height travel in the call's headers because the payload carries the pixels; headers
  // that are not an object are read as an empty object, so both keys are then absent.
  const Payload headers(call.headers.is_object() ? call.headers : json::object());
  const ArgReader args(call.command, headers);
  auto width = args.unsigned_integer("width");
  if (!width) return call.reply.reject(width.error());
  auto height = args.unsigned_integer("height");
  if (!height) return call.reply.reject(height.error());
  answer(call, image::from_rgba(std::move(*rgba), *width, *height));
}

// Decoding takes as long as the data is large; it runs on a worker.
asio::awaitable<void> decode_bytes(PageCall call) {
  // from_bytes has already checked that the payload holds bytes, so the dereference has a vector
  // to read.
  answer(call, image::decode(*bytes_payload(call)));
  co_return;
}

void from_bytes(PageCall& call) {
  if (!bytes_payload(call)) return call.reply.reject("the image data must be sent as bytes");
  // The coroutine takes the call by value, so it is moved in and owned by the task.
  call.app.runtime().spawn(decode_bytes(std::move(call)));
}

void from_path(PageCall& call) {
  auto path = ArgReader(call.command, call.payload).string("path");
  if (!path) return call.reply.reject(path.error());
  // Reading a file may wait on the disk, so it has a thread of its own.
  std::thread([call = std::move(call), path = std::move(*path)] {
    answer(call, image::decode_file(path));
  }).detach();
}

void rgba(PageCall& call) {
  auto image = image_of(call);
  if (!image) return call.reply.reject(image.error());
  // The pixels are answered as binary data, not as JSON.
  call.reply.resolve_bytes((*image)->rgba);
}

void size(PageCall& call) {
  auto image = image_of(call);
  if (!image) return call.reply.reject(image.error());
  call.reply.resolve({{"width", (*image)->width}, {"height", (*image)->height}});
}

}  // namespace

Plugin image_plugin() {
  Plugin plugin;
  plugin.name = "image";
  plugin.on_command = [](PageCall& call) {
    const std::string& command = call.command;
    if (command == "new")
      new_image(call);
    else if (command == "from_bytes")
      from_bytes(call);
    else if (command == "from_path")
      from_path(call);
    else if (command == "rgba")
      rgba(call);
    else if (command == "size")
      size(call);
    else
      return false;
    return true;
  };
  return plugin;
}

}  // namespace framework::detail
