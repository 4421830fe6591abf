// Menus that pages build: every node is a resource of the calling web view, shown as a window's
// menu bar, the application's menu bar, a context menu or a tray icon's menu.
#include <limits>
#include <map>

#include "../../../src/menus/accelerator.hpp"
#include "../../../src/menus/menu_tree.hpp"
#include "../core_plugins.hpp"
#include "framework/args.hpp"
#include "framework/text.hpp"
#include "menu_commands.hpp"

namespace framework::detail {
namespace {

using nlohmann::json;

// Refuses 0 as well as ids too wide for ResourceTable::Id, so 0 fails here with "resource id 0 is
// invalid" rather than in the table.
Result<ResourceTable::Id> resource_id(const ArgReader& args, std::string_view key) {
  auto rid = args.unsigned_integer(key);
  if (!rid) return fail(rid.error());
  if (*rid == 0 || *rid > std::numeric_limits<ResourceTable::Id>::max())
    return fail(framework::format("resource id {} is invalid", *rid));
  return static_cast<ResourceTable::Id>(*rid);
}

// The node is looked up in the calling web view's table under key, "rid" by default; the table's
// error is passed on unchanged.
Result<std::shared_ptr<MenuNode>> node_arg(PageCall& call, const ArgReader& args,
                                           std::string_view key = "rid") {
  auto rid = resource_id(args, key);
  if (!rid) return fail(rid.error());
  return call.webview.resources().get<MenuNode>(*rid);
}

// The node as pages see it; a node the page closed meanwhile is handed out again.
json describe(ResourceTable& table, const std::shared_ptr<MenuNode>& node) {
  // When the recorded id no longer leads to this very node, because the page closed it or the id
  // now holds another resource, the node is added again and resource_id updated, so the answer
  // carries an id the page can use.
  auto held = table.get<MenuNode>(node->resource_id);
  if (!held || held->get() != node.get()) node->resource_id = table.add(node);
  // Pages receive the resource id, the node's string id and the name of its kind.
  return {{"rid", node->resource_id}, {"id", node->id()}, {"kind", menu_kind_name(node->kind())}};
}

// Succeeds when the node's kind is one of kinds; otherwise the error names the command, every
// accepted kind joined with " or ", and the node's actual kind.
Result<void> require_kind(const PageCall& call, const MenuNode& node,
                          std::initializer_list<MenuKind> kinds) {
  for (MenuKind kind : kinds)
    if (node.kind() == kind) return {};
  std::string names;
  for (MenuKind kind : kinds) {
    if (!names.empty()) names += " or ";
    names += menu_kind_name(kind);
  }
  return fail(framework::format("`{}` applies to a {}, not a {}", call.command, names,
                                menu_kind_name(node.kind())));
}

// Kinds that hold children, kinds with a label and an enabled state, and kinds that take a
// keyboard shortcut; the handlers check nodes against these sets.
constexpr std::initializer_list<MenuKind> containers{MenuKind::menu, MenuKind::submenu};
constexpr std::initializer_list<MenuKind> labelled{
    MenuKind::submenu, MenuKind::normal, MenuKind::check, MenuKind::icon, MenuKind::predefined};
constexpr std::initializer_list<MenuKind> with_shortcut{MenuKind::normal, MenuKind::check,
                                                        MenuKind::icon};

// Reads key as a list of menu node resource ids and resolves each in the page's table; the first
// bad entry fails the whole list. An absent key gives an empty list unless required.
Result<std::vector<std::shared_ptr<MenuNode>>> items_arg(PageCall& call, const ArgReader& args,
                                                         std::string_view key, bool required) {
  auto value = args.optional_value(key);
  if (!value) return fail(value.error());
  std::vector<std::shared_ptr<MenuNode>> items;
  if (!*value) {
    if (required) return fail(args.error(key, "missing"));
    return items;
  }
  if (!(*value)->is_array()) return fail(args.error(key, invalid_type_text(**value, "a sequence")));
  for (const json& entry : **value) {
    // Each entry must be an unsigned integer from 1 to the largest ResourceTable::Id; a negative,
    // zero, fractional or string entry is reported as the wrong type.
    if (!entry.is_number_unsigned() || entry.get<std::uint64_t>() == 0 ||
        entry.get<std::uint64_t>() > std::numeric_limits<ResourceTable::Id>::max())
      return fail(args.error(key, invalid_type_text(entry, "a menu item's resource id")));
    auto node = call.webview.resources().get<MenuNode>(
        static_cast<ResourceTable::Id>(entry.get<std::uint64_t>()));
    if (!node) return fail(node.error());
    items.push_back(std::move(*node));
  }
  return items;
}

// An absent accelerator yields an empty optional; given text is converted to GTK's form, and the
// node keeps both the page's text and the converted form.
Result<std::optional<Accelerator>> accelerator_arg(const ArgReader& args) {
  auto text = args.optional_string("accelerator");
  if (!text) return fail(text.error());
  if (!*text) return std::optional<Accelerator>();
  auto gtk = gtk_accelerator(**text);
  if (!gtk) return fail(args.error("accelerator", gtk.error()));
  return std::optional<Accelerator>(Accelerator{**text, std::move(*gtk)});
}

// An absent icon yields a null pointer; otherwise icon must be the resource id of an image already
// in the page's table.
Result<std::shared_ptr<const RgbaImage>> icon_arg(PageCall& call, const ArgReader& args) {
  auto value = args.optional_value("icon");
  if (!value) return fail(value.error());
  if (!*value) return std::shared_ptr<const RgbaImage>();
  auto rid = resource_id(args, "icon");
  if (!rid) return fail(rid.error());
  auto image = call.webview.resources().get<RgbaImage>(*rid);
  if (!image) return fail(image.error());
  return std::shared_ptr<const RgbaImage>(std::move(*image));
}

// Reads the About item's details from a JSON value; every text is optional, authors must be a list
// of strings, and icon follows icon_arg.
Result<AboutInfo> about_arg(PageCall& call, const json& value) {
  const Payload payload = value;
  const ArgReader about(call.command, payload);
  AboutInfo info;
  // Each JSON key is paired with the field it fills, so one loop reads all seven texts.
  const std::pair<std::string_view, std::optional<std::string>*> texts[] = {
      {"name", &info.name},
      {"version", &info.version},
      {"comments", &info.comments},
      {"copyright", &info.copyright},
      {"license", &info.license},
      {"website", &info.website},
      {"websiteLabel", &info.website_label},
  };
  for (const auto& [key, field] : texts) {
    auto text = about.optional_string(key);
    if (!text) return fail(text.error());
    *field = std::move(*text);
  }
  auto authors = about.optional_value("authors");
  if (!authors) return fail(authors.error());
  if (*authors) {
    if (!(*authors)->is_array())
      return fail(about.error("authors", invalid_type_text(**authors, "a sequence")));
    for (const json& author : **authors) {
      if (!author.is_string())
        return fail(about.error("authors", invalid_type_text(author, "a string")));
      info.authors.push_back(author.get<std::string>());
    }
  }
  auto icon = icon_arg(call, about);
  if (!icon) return fail(icon.error());
  info.icon = std::move(*icon);
  return info;
}

// item is either a predefined item's name or an object with exactly one key, About, whose value
// carries the About details or is null.
Result<std::shared_ptr<MenuNode>> predefined_node(PageCall& call, const ArgReader& options,
                                                  std::string id) {
  auto item = options.value("item");
  if (!item) return fail(item.error());
  std::string name;
  const json* about = nullptr;
  if (item->is_string()) {
    name = item->get<std::string>();
  } else if (item->is_object() && item->size() == 1 && item->contains("About")) {
    name = "About";
    about = &(*item)["About"];
  } else {
    return fail(options.error("item", invalid_type_text(*item, "a predefined item's name")));
  }
  auto action = predefined_action_from_name(name);
  if (!action)
    return fail(options.error("item", framework::format("unknown predefined item `{}`", name)));
  auto node = MenuNode::predefined(*action, std::move(id));
  // A null About value keeps the node's default details.
  if (about && !about->is_null()) {
    auto info = about_arg(call, *about);
    if (!info) return fail(info.error());
    node->set_about(std::move(*info));
  }
  // The label uses the about name, else the configured product name, else the package name; with
  // only a product name of Notes the text becomes "&About Notes". new_node applies a text option
  // after this, so that option overrides the label.
  if (*action == PredefinedAction::about) {
    const ApplicationContext& context = call.app.context();
    const std::string app_name = node->about().name.value_or(
        context.configuration.product_name.value_or(context.package_information.name));
    node->set_text(framework::format("&About {}", app_name));
  }
  return node;
}

// Builds a node from kind and options, adds it to the page's table and answers [rid, id]. Options
// are read in a fixed order by kind, and the first bad one fails the call before the node is
// added, so a failed call leaves nothing in the table.
Result<json> new_node(PageCall& call, const ArgReader& args) {
  auto kind_name = args.string("kind");
  if (!kind_name) return fail(kind_name.error());
  auto kind = menu_kind_from_name(*kind_name);
  if (!kind)
    return fail(args.error("kind", framework::format("unknown menu kind `{}`", *kind_name)));
  auto options_value = args.optional_value("options");
  if (!options_value) return fail(options_value.error());
  // A missing options value becomes an empty object; a present one must be an object.
  const Payload options_payload = options_value->value_or(json::object());
  if (!std::get<json>(options_payload).is_object())
    return fail(args.error("options", invalid_type_text(std::get<json>(options_payload), "a map")));
  const ArgReader options(call.command, options_payload);

  auto given_id = options.optional_string("id");
  if (!given_id) return fail(given_id.error());
  // Without an id option the node takes a fresh id from next_menu_id.
  std::string id = given_id->value_or(next_menu_id());

  std::shared_ptr<MenuNode> node;
  if (*kind == MenuKind::predefined) {
    auto made = predefined_node(call, options, std::move(id));
    if (!made) return fail(made.error());
    node = std::move(*made);
  } else {
    node = std::make_shared<MenuNode>(*kind, std::move(id));
  }
  // A plain menu has no text or enabled state; every other kind reads both here.
  if (*kind != MenuKind::menu) {
    auto text = options.optional_string("text");
    if (!text) return fail(text.error());
    if (*text) node->set_text(std::move(**text));
    auto enabled = options.optional_boolean("enabled");
    if (!enabled) return fail(enabled.error());
    if (*enabled) node->set_enabled(**enabled);
  }
  if (*kind == MenuKind::normal || *kind == MenuKind::check || *kind == MenuKind::icon) {
    auto accelerator = accelerator_arg(options);
    if (!accelerator) return fail(accelerator.error());
    node->set_accelerator(std::move(*accelerator));
  }
  if (*kind == MenuKind::check) {
    auto checked = options.optional_boolean("checked");
    if (!checked) return fail(checked.error());
    // A check item given no checked value starts unchecked.
    node->set_checked(checked->value_or(false));
  }
  if (*kind == MenuKind::icon) {
    auto icon = icon_arg(call, options);
    if (!icon) return fail(icon.error());
    node->set_icon(std::move(*icon));
  }
  // holds_items decides which nodes take children now; items is optional here, unlike for append.
  if (node->holds_items()) {
    auto items = items_arg(call, options, "items", false);
    if (!items) return fail(items.error());
    // append's own rules may refuse the children, and then the call fails with nothing registered.
    if (auto added = node->append(*items); !added) return fail(added.error());
  }

  // A handler, when given, becomes a channel to the page that receives the chosen item's id.
  std::optional<Channel> channel;
  auto handler = args.optional_value("handler");
  if (!handler) return fail(handler.error());
  if (*handler) {
    auto made = call.webview.channel(**handler);
    if (!made) return fail(made.error());
    channel = std::move(*made);
  }
  // The node may outlive the page that made it (as a menu bar), so it holds the application
  // weakly.
  node->on_chosen = [app = std::weak_ptr<AppCore>(AppCore::of(call.app)),
                     channel](MenuNode& chosen) {
    // Choosing an item sends its id to the page's channel when there is one, and emits a menu
    // event with that id while the application still exists.
    if (channel) channel->send(json(chosen.id()));
    if (auto core = app.lock()) core->handle().emit("menu", json(chosen.id()));
  };
  node->resource_id = call.webview.resources().add(node);
  return json::array({node->resource_id, node->id()});
}

// Uses the window named by window, else the calling page's own window; a window without a native
// handle counts as not found. The lock covers only the lookup, and the WindowCore is returned as a
// shared pointer.
Result<std::shared_ptr<WindowCore>> window_arg(PageCall& call, const ArgReader& args) {
  auto label = args.optional_string("window");
  if (!label) return fail(label.error());
  const std::string name = label->value_or(call.window_label);
  auto core = AppCore::of(call.app);
  std::scoped_lock lock(core->windows_mutex);
  auto it = core->windows.find(name);
  if (it == core->windows.end() || !it->second->native)
    return fail(framework::format("window \"{}\" not found", name));
  return it->second;
}

using Handler = Result<json> (*)(PageCall&, const ArgReader&);

// Inserts the items into a menu or submenu at the given position, or after the last child when
// none is given; the position's range is left to the node's insert.
Result<json> insert_items(PageCall& call, const ArgReader& args, std::optional<std::size_t> at) {
  auto node = node_arg(call, args);
  if (!node) return fail(node.error());
  if (auto kind = require_kind(call, **node, containers); !kind) return fail(kind.error());
  auto items = items_arg(call, args, "items", true);
  if (!items) return fail(items.error());
  const std::size_t position = at.value_or((*node)->children().size());
  if (auto done = (*node)->insert(position, *items); !done) return fail(done.error());
  return nullptr;
}

// Maps each command name to its handler; the table is a function-local static, so it is built once
// on first use.
const std::map<std::string, Handler, std::less<>>& handlers() {
  static const std::map<std::string, Handler, std::less<>> table{
      {"new", new_node},
      {"append", [](PageCall& call,
                    const ArgReader& args) { return insert_items(call, args, std::nullopt); }},
      {"prepend",
       [](PageCall& call, const ArgReader& args) { return insert_items(call, args, 0); }},
      {"insert",
       [](PageCall& call, const ArgReader& args) -> Result<json> {
         // position is cast to size_t as read, and insert_items passes it to the node, which
         // decides what it accepts.
         auto position = args.unsigned_integer("position");
         if (!position) return fail(position.error());
         return insert_items(call, args, static_cast<std::size_t>(*position));
       }},
      {"remove",
       [](PageCall& call, const ArgReader& args) -> Result<json> {
         // Both the container and the item are resource ids in the page's table; whatever the
         // node's remove refuses is reported as an error.
         auto node = node_arg(call, args);
         if (!node) return fail(node.error());
         if (auto kind = require_kind(call, **node, containers); !kind) return fail(kind.error());
         auto item = node_arg(call, args, "item");
         if (!item) return fail(item.error());
         if (auto done = (*node)->remove(**item); !done) return fail(done.error());
         return nullptr;
       }},
      {"remove_at",
       [](PageCall& call, const ArgReader& args) -> Result<json> {
         auto node = node_arg(call, args);
         if (!node) return fail(node.error());
         if (auto kind = require_kind(call, **node, containers); !kind) return fail(kind.error());
         auto position = args.unsigned_integer("position");
         if (!position) return fail(position.error());
         // No child at that position answers null rather than failing; a removed child is
         // described, and added again to the table if the page had closed it.
         auto removed = (*node)->remove_at(static_cast<std::size_t>(*position));
         if (!removed) return nullptr;
         return describe(call.webview.resources(), removed);
       }},
      {"items",
       [](PageCall& call, const ArgReader& args) -> Result<json> {
         auto node = node_arg(call, args);
         if (!node) return fail(node.error());
         if (auto kind = require_kind(call, **node, containers); !kind) return fail(kind.error());
         // Each child is described, so a child the page never received or has closed gets a fresh
         // resource id.
         json items = json::array();
         for (const auto& child : (*node)->children())
           items.push_back(describe(call.webview.resources(), child));
         return items;
       }},
      {"get",
       [](PageCall& call, const ArgReader& args) -> Result<json> {
         auto node = node_arg(call, args);
         if (!node) return fail(node.error());
         if (auto kind = require_kind(call, **node, containers); !kind) return fail(kind.error());
         auto id = args.string("id");
         if (!id) return fail(id.error());
         // find looks the node up by its string id; no match answers null.
         auto found = (*node)->find(*id);
         if (!found) return nullptr;
         return describe(call.webview.resources(), found);
       }},
      {"popup",
       [](PageCall& call, const ArgReader& args) -> Result<json> {
         auto node = node_arg(call, args);
         if (!node) return fail(node.error());
         if (auto kind = require_kind(call, **node, containers); !kind) return fail(kind.error());
         auto at = args.optional_value("at");
         if (!at) return fail(at.error());
         // Without at, an empty position goes to the native popup. x and y are truncated to 32-bit
         // integers, so {x: 10.7, y: 20} becomes (10, 20), and logical tells the window to read
         // them as logical pixels.
         std::optional<PhysicalPosition> position;
         bool logical = false;
         if (*at) {
           const Payload at_payload = **at;
           const ArgReader point(call.command, at_payload);
           auto x = point.number("x");
           if (!x) return fail(x.error());
           auto y = point.number("y");
           if (!y) return fail(y.error());
           auto is_logical = point.optional_boolean("logical");
           if (!is_logical) return fail(is_logical.error());
           logical = is_logical->value_or(false);
           position =
               PhysicalPosition{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
         }
         auto window = window_arg(call, args);
         if (!window) return fail(window.error());
         if (auto shown = (*window)->native->popup_menu(*node, position, logical); !shown)
           return fail(shown.error());
         return nullptr;
       }},
      {"set_as_app_menu",
       [](PageCall& call, const ArgReader& args) -> Result<json> {
         auto node = node_arg(call, args);
         if (!node) return fail(node.error());
         if (auto kind = require_kind(call, **node, {MenuKind::menu}); !kind)
           return fail(kind.error());
         // The node becomes the application menu and is set on each window that has a native
         // handle at this moment. The windows are copied out under the lock so set_menu_bar runs
         // without holding it, and a failure on any one window is ignored.
         auto core = AppCore::of(call.app);
         core->app_menu = *node;
         std::vector<std::shared_ptr<WindowCore>> windows;
         {
           std::scoped_lock lock(core->windows_mutex);
           for (const auto& [label, window] : core->windows) windows.push_back(window);
         }
         for (const auto& window : windows)
           if (window->native) (void)window->native->set_menu_bar(*node);
         return nullptr;
       }},
      {"set_as_window_menu",
       [](PageCall& call, const ArgReader& args) -> Result<json> {
         // Sets one window's menu bar, the caller's by default, without changing the application
         // menu; unlike set_as_app_menu, a failure is reported.
         auto node = node_arg(call, args);
         if (!node) return fail(node.error());
         if (auto kind = require_kind(call, **node, {MenuKind::menu}); !kind)
           return fail(kind.error());
         auto window = window_arg(call, args);
         if (!window) return fail(window.error());
         if (auto set = (*window)->native->set_menu_bar(*node); !set) return fail(set.error());
         return nullptr;
       }},
      {"create_default",
       [](PageCall& call, const ArgReader&) -> Result<json> {
         // Each call builds a new tree; only its root is added to the table here.
         auto node = default_menu(call.app);
         node->resource_id = call.webview.resources().add(node);
         return json::array({node->resource_id, node->id()});
       }},
      {"text",
       [](PageCall& call, const ArgReader& args) -> Result<json> {
         auto node = node_arg(call, args);
         if (!node) return fail(node.error());
         // Reading and changing the text and the enabled state apply to every labelled kind,
         // including submenus and predefined items.
         if (auto kind = require_kind(call, **node, labelled); !kind) return fail(kind.error());
         return json((*node)->text());
       }},
      {"set_text",
       [](PageCall& call, const ArgReader& args) -> Result<json> {
         auto node = node_arg(call, args);
         if (!node) return fail(node.error());
         if (auto kind = require_kind(call, **node, labelled); !kind) return fail(kind.error());
         auto text = args.string("text");
         if (!text) return fail(text.error());
         (*node)->set_text(std::move(*text));
         return nullptr;
       }},
      {"is_enabled",
       [](PageCall& call, const ArgReader& args) -> Result<json> {
         auto node = node_arg(call, args);
         if (!node) return fail(node.error());
         if (auto kind = require_kind(call, **node, labelled); !kind) return fail(kind.error());
         return json((*node)->enabled());
       }},
      {"set_enabled",
       [](PageCall& call, const ArgReader& args) -> Result<json> {
         auto node = node_arg(call, args);
         if (!node) return fail(node.error());
         if (auto kind = require_kind(call, **node, labelled); !kind) return fail(kind.error());
         // enabled is required here, unlike in new's options.
         auto enabled = args.boolean("enabled");
         if (!enabled) return fail(enabled.error());
         (*node)->set_enabled(*enabled);
         return nullptr;
       }},
      {"set_accelerator",
       [](PageCall& call, const ArgReader& args) -> Result<json> {
         auto node = node_arg(call, args);
         if (!node) return fail(node.error());
         if (auto kind = require_kind(call, **node, with_shortcut); !kind)
           return fail(kind.error());
         // An absent accelerator passes an empty optional to the node.
         auto accelerator = accelerator_arg(args);
         if (!accelerator) return fail(accelerator.error());
         (*node)->set_accelerator(std::move(*accelerator));
         return nullptr;
       }},
      {"is_checked",
       [](PageCall& call, const ArgReader& args) -> Result<json> {
         auto node = node_arg(call, args);
         if (!node) return fail(node.error());
         if (auto kind = require_kind(call, **node, {MenuKind::check}); !kind)
           return fail(kind.error());
         return json((*node)->checked());
       }},
      {"set_checked",
       [](PageCall& call, const ArgReader& args) -> Result<json> {
         auto node = node_arg(call, args);
         if (!node) return fail(node.error());
         if (auto kind = require_kind(call, **node, {MenuKind::check}); !kind)
           return fail(kind.error());
         auto checked = args.boolean("checked");
         if (!checked) return fail(checked.error());
         (*node)->set_checked(*checked);
         return nullptr;
       }},
      {"set_icon",
       [](PageCall& call, const ArgReader& args) -> Result<json> {
         auto node = node_arg(call, args);
         if (!node) return fail(node.error());
         if (auto kind = require_kind(call, **node, {MenuKind::icon}); !kind)
           return fail(kind.error());
         auto icon = icon_arg(call, args);
         if (!icon) return fail(icon.error());
         (*node)->set_icon(std::move(*icon));
         return nullptr;
       }},
      {"set_as_windows_menu_for_nsapp",
       [](PageCall& call, const ArgReader& args) -> Result<json> {
         // The node is still looked up, so a bad id reports that error first; on this platform
         // both of these commands then fail with the platform text.
         auto node = node_arg(call, args);
         if (!node) return fail(node.error());
         return fail(
             "this platform has no application Window menu: `set_as_windows_menu_for_nsapp` "
             "works on macOS only");
       }},
      {"set_as_help_menu_for_nsapp",
       [](PageCall& call, const ArgReader& args) -> Result<json> {
         auto node = node_arg(call, args);
         if (!node) return fail(node.error());
         return fail(
             "this platform has no application Help menu: `set_as_help_menu_for_nsapp` works "
             "on macOS only");
       }},
  };
  return table;
}

}  // namespace

// Converts the application's configured menu when it has one; otherwise builds an Edit submenu
// from whichever standard items make_standard_item yields, under a fresh id.
std::shared_ptr<MenuNode> default_menu(const App& app) {
  auto core = AppCore::of(app);
  if (core->menu) return menu_tree_from(*core->menu);
  // Without a menu of the application's own, the default is the standard Edit menu.
  std::vector<framework::MenuItem> items;
  for (StandardItem kind : {StandardItem::undo, StandardItem::redo, StandardItem::cut,
                            StandardItem::copy, StandardItem::paste, StandardItem::select_all}) {
    if (auto item = make_standard_item(kind)) items.push_back(std::move(*item));
  }
  Menu menu{next_menu_id(), {Submenu{"Edit", true, std::move(items)}}};
  return menu_tree_from(menu);
}

Plugin menu_plugin() {
  Plugin plugin;
  plugin.name = "menu";
  // Unknown commands return false and are not answered here; known ones are answered with the
  // handler's JSON or rejected with its error text, then return true.
  plugin.on_command = [](PageCall& call) {
    const auto& table = handlers();
    auto it = table.find(call.command);
    if (it == table.end()) return false;
    const ArgReader args(call.command, call.payload);
    auto answer = it->second(call, args);
    if (answer)
      call.reply.resolve(std::move(*answer));
    else
      call.reply.reject(answer.error());
    return true;
  };
  return plugin;
}

}  // namespace framework::detail
