// Tray icons that pages make: resources of the calling web view, found again by their id from
// any page, and gone when no page holds them, when removed by id, or when the application ends.
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>

#include "../../../src/backend.hpp"
#include "../core_plugins.hpp"
#include "framework/args.hpp"
#include "framework/text.hpp"
#include "native_tray_icon.hpp"

namespace framework::detail {
namespace {

using nlohmann::json;

// Declared ahead so that TrayIcon can hold a weak reference to the registry before the registry's
// own definition.
struct TrayRegistry;

// The object stored in a web view's resource table. Each table entry that holds it keeps it alive,
// while the registry only watches it. After remove_by_id, the object can still sit in tables with
// a null native, and icon_arg then refuses it.
struct TrayIcon {
  std::string id;
  std::unique_ptr<NativeTrayIcon> native;  // main thread; null once removed
  // Weak, so an icon never keeps the registry alive. The destructor uses it to drop its own id
  // from the registry.
  std::weak_ptr<TrayRegistry> registry;
  ~TrayIcon();
};

// Every tray icon of the application by id. Main thread only.
struct TrayRegistry {
  // Weak references, so the registry alone never keeps an icon alive. Expired entries stay until
  // the icon's destructor erases them or a new icon with the same id overwrites them.
  std::map<std::string, std::weak_ptr<TrayIcon>, std::less<>> icons;
  // Counter for generated ids. new_icon takes a number whenever no id is given, even if creation
  // then fails, so numbers are never reused.
  std::uint64_t next_id = 1;
};

// When this runs, the registry's weak reference to this object has already expired. An entry is
// erased only when it is expired, so a live icon that has since taken the same id keeps its entry.
TrayIcon::~TrayIcon() {
  if (auto held = registry.lock()) {
    auto it = held->icons.find(id);
    if (it != held->icons.end() && it->second.expired()) held->icons.erase(it);
  }
  // The toolkit's objects go on the main thread, wherever the last holder let go.
  if (native && !backend::on_main_thread()) {
    // The unique_ptr is wrapped in a shared_ptr because the posted callable must be copyable. On
    // the main thread nothing is posted, and the member destructor destroys native right here.
    auto moved = std::make_shared<std::unique_ptr<NativeTrayIcon>>(std::move(native));
    backend::post([moved] { moved->reset(); });
  }
}

// The folders are tried in order: the runtime folder, then the temp folder, then /tmp. The last
// two add the user id, so each user gets a separate folder under a shared location. For example,
// identifier "app" and uid 1000 give /tmp/app-1000/tray-icons.
std::filesystem::path default_temp_dir(const App& app) {
  const std::string& identifier = app.context().configuration.identifier;
  if (auto inputs = process_folder_inputs(identifier)) {
    if (auto runtime = resolve_folder(Folder::runtime, *inputs))
      return *runtime / identifier / "tray-icons";
    if (auto temp = resolve_folder(Folder::temp, *inputs))
      return *temp / framework::format("{}-{}", identifier, getuid()) / "tray-icons";
  }
  return std::filesystem::path("/tmp") / framework::format("{}-{}", identifier, getuid()) /
         "tray-icons";
}

// Zero is rejected, and so is any value above the Id type's maximum, because the cast would
// otherwise silently truncate it to a different resource.
Result<ResourceTable::Id> resource_id(const ArgReader& args, std::string_view key) {
  auto rid = args.unsigned_integer(key);
  if (!rid) return fail(rid.error());
  if (*rid == 0 || *rid > std::numeric_limits<ResourceTable::Id>::max())
    return fail(framework::format("resource id {} is invalid", *rid));
  return static_cast<ResourceTable::Id>(*rid);
}

// Looks up the icon by "rid" in the calling web view's table. It fails both when no icon is found
// and when the icon was removed by id or at exit.
Result<std::shared_ptr<TrayIcon>> icon_arg(PageCall& call, const ArgReader& args) {
  auto rid = resource_id(args, "rid");
  if (!rid) return fail(rid.error());
  auto icon = call.webview.resources().get<TrayIcon>(*rid);
  if (!icon) return fail(icon.error());
  if (!(*icon)->native)
    return fail(framework::format("the tray icon `{}` was removed", (*icon)->id));
  return std::move(*icon);
}

// An absent value gives a null image, which set_icon treats as showing no image. Any value that is
// present must be the resource id of an RgbaImage in the calling web view's table.
Result<std::shared_ptr<const RgbaImage>> image_arg(PageCall& call, const ArgReader& args,
                                                   std::string_view key) {
  auto value = args.optional_value(key);
  if (!value) return fail(value.error());
  if (!*value) return std::shared_ptr<const RgbaImage>();
  auto rid = resource_id(args, key);
  if (!rid) return fail(rid.error());
  auto image = call.webview.resources().get<RgbaImage>(*rid);
  if (!image) return fail(image.error());
  return std::shared_ptr<const RgbaImage>(std::move(*image));
}

// An absent value gives a null menu, which detaches the menu. Only nodes of kind menu or submenu
// are accepted, so a plain item cannot become the tray menu.
Result<std::shared_ptr<MenuNode>> menu_arg(PageCall& call, const ArgReader& args) {
  auto value = args.optional_value("menu");
  if (!value) return fail(value.error());
  if (!*value) return std::shared_ptr<MenuNode>();
  auto rid = resource_id(args, "menu");
  if (!rid) return fail(rid.error());
  auto menu = call.webview.resources().get<MenuNode>(*rid);
  if (!menu) return fail(menu.error());
  if ((*menu)->kind() != MenuKind::menu && (*menu)->kind() != MenuKind::submenu)
    return fail(args.error("menu", "a tray icon's menu must be a Menu or a Submenu"));
  return std::move(*menu);
}

// An absent value returns an empty optional so that callers can fall back to default_temp_dir.
// Relative paths are rejected.
Result<std::optional<std::filesystem::path>> folder_arg(const ArgReader& args,
                                                        std::string_view key) {
  auto path = args.optional_string(key);
  if (!path) return fail(path.error());
  if (!*path) return std::optional<std::filesystem::path>();
  std::filesystem::path folder(**path);
  if (!folder.is_absolute()) return fail(args.error(key, "the folder must be an absolute path"));
  return std::optional<std::filesystem::path>(std::move(folder));
}

std::string_view button_name(MouseButton button) {
  switch (button) {
    case MouseButton::left:
      return "Left";
    case MouseButton::right:
      return "Right";
    case MouseButton::middle:
      return "Middle";
  }
  // Reached only for a value outside the enum, since every listed button returns inside the
  // switch.
  return "Left";
}

// Every option is read and validated before the native icon is made, so a bad argument creates
// nothing. The handler is a top-level argument, not part of options. Returns [rid, id].
Result<json> new_icon(PageCall& call, const ArgReader& args,
                      const std::shared_ptr<TrayRegistry>& registry) {
  auto options_value = args.optional_value("options");
  if (!options_value) return fail(options_value.error());
  // A missing options argument behaves like an empty map, so every option takes its default.
  const Payload options_payload = options_value->value_or(json::object());
  if (!std::get<json>(options_payload).is_object())
    return fail(args.error("options", invalid_type_text(std::get<json>(options_payload), "a map")));
  const ArgReader options(call.command, options_payload);

  auto given_id = options.optional_string("id");
  if (!given_id) return fail(given_id.error());
  std::string id = given_id->value_or(framework::format("tray-icon-{}", registry->next_id++));
  // Only a live icon blocks an id. An expired entry is overwritten further down.
  if (auto it = registry->icons.find(id); it != registry->icons.end() && !it->second.expired())
    return fail(framework::format("a tray icon with id `{}` already exists", id));

  auto image = image_arg(call, options, "icon");
  if (!image) return fail(image.error());
  auto menu = menu_arg(call, options);
  if (!menu) return fail(menu.error());
  auto tooltip = options.optional_string("tooltip");
  if (!tooltip) return fail(tooltip.error());
  auto title = options.optional_string("title");
  if (!title) return fail(title.error());
  auto temp_dir = folder_arg(options, "tempDirPath");
  if (!temp_dir) return fail(temp_dir.error());
  auto template_icon = options.optional_boolean("iconAsTemplate");
  if (!template_icon) return fail(template_icon.error());
  auto on_left = options.optional_boolean("showMenuOnLeftClick");
  if (!on_left) return fail(on_left.error());

  std::optional<Channel> channel;
  auto handler = args.optional_value("handler");
  if (!handler) return fail(handler.error());
  if (*handler) {
    auto made = call.webview.channel(**handler);
    if (!made) return fail(made.error());
    channel = std::move(*made);
  }

  TrayIconSettings settings;
  settings.temp_dir = temp_dir->value_or(default_temp_dir(call.app));
  // The app is captured weakly so that a pending callback cannot keep the application alive. Each
  // click goes both to the page's channel, if one was given, and to the app-wide "tray" event.
  settings.on_click = [app = std::weak_ptr<AppCore>(AppCore::of(call.app)), channel,
                       id](const TrayClick& click) {
    json event{
        {"type", "Click"},
        {"id", id},
        {"position", {{"x", click.position.x}, {"y", click.position.y}}},
        {"rect",
         {{"position", {{"x", click.icon_position.x}, {"y", click.icon_position.y}}},
          {"size", {{"width", click.icon_size.width}, {"height", click.icon_size.height}}}}},
        {"button", button_name(click.button)},
        {"buttonState", click.pressed ? "Down" : "Up"},
    };
    if (channel) channel->send(event);
    if (auto core = app.lock()) core->handle().emit("tray", event);
  };
  auto native = create_native_tray_icon(call.app, std::move(settings));
  if (!native) return fail(native.error());
  // set_icon runs even for a null image, and its failure aborts creation. The other setters run
  // only when their option was given.
  if (auto set = (*native)->set_icon(*image); !set) return fail(set.error());
  if (*menu) (*native)->set_menu(*menu);
  if (*tooltip) (*native)->set_tooltip(*tooltip);
  if (*title) (*native)->set_title(*title);
  (*native)->set_show_menu_on_left_click(on_left->value_or(true));

  auto icon = std::make_shared<TrayIcon>();
  icon->id = id;
  icon->native = std::move(*native);
  icon->registry = registry;
  // Registered before the resource is added, so that get_by_id from any page finds the icon at
  // once.
  registry->icons[id] = icon;
  const ResourceTable::Id rid = call.webview.resources().add(icon);
  return json::array({rid, id});
}

// Dispatches one tray command. get_by_id and remove_by_id find icons by id and need no rid; every
// other command needs a live icon named by "rid".
Result<json> run(PageCall& call, const std::shared_ptr<TrayRegistry>& registry) {
  const ArgReader args(call.command, call.payload);
  const std::string& command = call.command;
  if (command == "new") return new_icon(call, args, registry);
  if (command == "get_by_id" || command == "remove_by_id") {
    auto id = args.string("id");
    if (!id) return fail(id.error());
    auto it = registry->icons.find(*id);
    std::shared_ptr<TrayIcon> icon = it == registry->icons.end() ? nullptr : it->second.lock();
    if (command == "get_by_id") {
      if (!icon) return nullptr;
      // Each call adds a fresh entry to the calling web view's table, so that page also keeps the
      // icon alive. An unknown id resolves to null rather than failing.
      return json(call.webview.resources().add(icon));
    }
    if (!icon) return fail(framework::format("no tray icon with id `{}`", *id));
    // The entry is erased and the native icon destroyed now. TrayIcon objects still held in tables
    // stay, but later commands on them fail in icon_arg.
    registry->icons.erase(it);
    icon->native.reset();
    return nullptr;
  }

  auto icon = icon_arg(call, args);
  if (!icon) return fail(icon.error());
  NativeTrayIcon& native = *(*icon)->native;
  if (command == "set_icon" || command == "set_icon_with_as_template") {
    auto image = image_arg(call, args, "icon");
    if (!image) return fail(image.error());
    if (command == "set_icon_with_as_template") {
      // Template images are a macOS notion; the flag is read and has no effect here.
      auto as_template = args.boolean("asTemplate");
      // The flag is only checked for its type before the image is set.
      if (!as_template) return fail(as_template.error());
    }
    if (auto set = native.set_icon(*image); !set) return fail(set.error());
    return nullptr;
  }
  if (command == "set_menu") {
    auto menu = menu_arg(call, args);
    if (!menu) return fail(menu.error());
    native.set_menu(*menu);
    return nullptr;
  }
  if (command == "set_tooltip" || command == "set_title") {
    // An absent value reaches the setter as an empty optional.
    const std::string_view key = command == "set_tooltip" ? "tooltip" : "title";
    auto text = args.optional_string(key);
    if (!text) return fail(text.error());
    if (command == "set_tooltip")
      native.set_tooltip(*text);
    else
      native.set_title(*text);
    return nullptr;
  }
  if (command == "set_visible") {
    auto visible = args.boolean("visible");
    if (!visible) return fail(visible.error());
    native.set_visible(*visible);
    return nullptr;
  }
  if (command == "set_temp_dir_path") {
    auto folder = folder_arg(args, "path");
    if (!folder) return fail(folder.error());
    // When no path is given, the temp folder goes back to the default instead of staying as it
    // was.
    if (auto set = native.set_temp_dir(folder->value_or(default_temp_dir(call.app))); !set)
      return fail(set.error());
    return nullptr;
  }
  // Only the argument's type is checked. The icon does not change.
  if (command == "set_icon_as_template") {
    auto as_template = args.boolean("asTemplate");
    if (!as_template) return fail(as_template.error());
    return nullptr;
  }
  if (command == "set_show_menu_on_left_click") {
    auto on_left = args.boolean("onLeft");
    if (!on_left) return fail(on_left.error());
    native.set_show_menu_on_left_click(*on_left);
    return nullptr;
  }
  // Reached only for a name listed in commands that none of the branches above handles.
  return fail("unreachable");
}

// The names this plugin claims. on_command answers false for any other name, leaving it to other
// plugins.
constexpr std::string_view commands[] = {
    "new",
    "get_by_id",
    "remove_by_id",
    "set_icon",
    "set_menu",
    "set_tooltip",
    "set_title",
    "set_visible",
    "set_temp_dir_path",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_show_menu_on_left_click",
};

}  // namespace

// One registry per plugin, shared by the command and event handlers through their captured
// shared_ptr.
Plugin tray_plugin() {
  auto registry = std::make_shared<TrayRegistry>();
  Plugin plugin;
  plugin.name = "tray";
  plugin.on_command = [registry](PageCall& call) {
    if (std::find(std::begin(commands), std::end(commands), call.command) == std::end(commands))
      return false;
    // The reply is always settled here, and true tells the caller the command was handled.
    auto answer = run(call, registry);
    if (answer)
      call.reply.resolve(std::move(*answer));
    else
      call.reply.reject(answer.error());
    return true;
  };
  // A tray icon ends with the application, whoever still holds it.
  plugin.on_event = [registry](App&, RunEvent event) {
    // On exit, the native icon of every live TrayIcon is destroyed even if pages still hold it,
    // and the registry is emptied.
    if (event != RunEvent::exit) return;
    for (auto& [id, weak] : registry->icons)
      if (auto icon = weak.lock()) icon->native.reset();
    registry->icons.clear();
  };
  return plugin;
}

}  // namespace framework::detail
