  // Menus: every menu and item is a resource of this page's web view. An item's `action(id)`
  // runs when a person chooses it.
  {
    const classes = {};

    function ridOf(value) {
      return value instanceof Resource ? value.rid : value;
    }

    function windowLabel(window) {
      if (window === undefined || window === null) return undefined;
      return typeof window === "string" ? window : window.label;
    }

    function fromDescriptor(descriptor) {
      if (!descriptor) return null;
      return new classes[descriptor.kind](descriptor.rid, descriptor.id);
    }

    // An item given as options is created first; its kind follows from its options.
    async function itemRid(item) {
      if (item instanceof Resource) return item.rid;
      if (typeof item === "number") return item;
      let kind = "MenuItem";
      if (item.items !== undefined) kind = "Submenu";
      else if (item.item !== undefined) kind = "PredefinedMenuItem";
      else if (item.checked !== undefined) kind = "CheckMenuItem";
      else if (item.icon !== undefined) kind = "IconMenuItem";
      return (await classes[kind].new(item)).rid;
    }

    async function itemRids(items) {
      const list = Array.isArray(items) ? items : [items];
      const rids = [];
      for (const item of list) rids.push(await itemRid(item));
      return rids;
    }

    async function create(kind, options) {
      const opts = Object.assign({}, options);
      let handler;
      if (typeof opts.action === "function") {
        const action = opts.action;
        handler = new Channel((id) => action(id));
      }
      delete opts.action;
      if (opts.icon !== undefined && opts.icon !== null) opts.icon = ridOf(opts.icon);
      if (opts.item && typeof opts.item === "object" && opts.item.About) {
        const about = Object.assign({}, opts.item.About);
        if (about.icon !== undefined && about.icon !== null) about.icon = ridOf(about.icon);
        opts.item = { About: about };
      }
      if (opts.items !== undefined) opts.items = await itemRids(opts.items);
      const [rid, id] = await invoke("plugin:menu|new", { kind: kind, options: opts, handler: handler });
      return new classes[kind](rid, id);
    }

    class MenuNode extends Resource {
      #id;
      constructor(rid, id) {
        super(rid);
        this.#id = id;
      }
      get id() {
        return this.#id;
      }
    }

    const containerMethods = {
      async append(items) {
        return invoke("plugin:menu|append", { rid: this.rid, items: await itemRids(items) });
      },
      async prepend(items) {
        return invoke("plugin:menu|prepend", { rid: this.rid, items: await itemRids(items) });
      },
      async insert(items, position) {
        return invoke("plugin:menu|insert", { rid: this.rid, items: await itemRids(items), position: position });
      },
      remove(item) {
        return invoke("plugin:menu|remove", { rid: this.rid, item: ridOf(item) });
      },
      async removeAt(position) {
        return fromDescriptor(await invoke("plugin:menu|remove_at", { rid: this.rid, position: position }));
      },
      async items() {
        return (await invoke("plugin:menu|items", { rid: this.rid })).map(fromDescriptor);
      },
      async get(id) {
        return fromDescriptor(await invoke("plugin:menu|get", { rid: this.rid, id: id }));
      },
      // `at` is a position in the window's inner area, in physical pixels unless it is a logical
      // `dpi` position; without it the menu opens at the pointer.
      popup(at, window) {
        let point;
        if (at) {
          point = { x: at.x, y: at.y };
          if (typeof at.toPhysical === "function") point.logical = true;
        }
        return invoke("plugin:menu|popup", { rid: this.rid, at: point, window: windowLabel(window) });
      },
    };

    const labelMethods = {
      text() {
        return invoke("plugin:menu|text", { rid: this.rid });
      },
      setText(text) {
        return invoke("plugin:menu|set_text", { rid: this.rid, text: text });
      },
    };

    const enabledMethods = {
      isEnabled() {
        return invoke("plugin:menu|is_enabled", { rid: this.rid });
      },
      setEnabled(enabled) {
        return invoke("plugin:menu|set_enabled", { rid: this.rid, enabled: enabled });
      },
    };

    const acceleratorMethods = {
      setAccelerator(accelerator) {
        return invoke("plugin:menu|set_accelerator", { rid: this.rid, accelerator: accelerator });
      },
    };

    class Menu extends MenuNode {
      static new(options) {
        return create("Menu", options);
      }
      // The application's default menu.
      static async default() {
        const [rid, id] = await invoke("plugin:menu|create_default", {});
        return new Menu(rid, id);
      }
      setAsAppMenu() {
        return invoke("plugin:menu|set_as_app_menu", { rid: this.rid });
      }
      setAsWindowMenu(window) {
        return invoke("plugin:menu|set_as_window_menu", { rid: this.rid, window: windowLabel(window) });
      }
    }
    Object.assign(Menu.prototype, containerMethods);

    class Submenu extends MenuNode {
      static new(options) {
        return create("Submenu", options);
      }
      // macOS only: on this platform both reject.
      setAsWindowsMenuForNSApp() {
        return invoke("plugin:menu|set_as_windows_menu_for_nsapp", { rid: this.rid });
      }
      setAsHelpMenuForNSApp() {
        return invoke("plugin:menu|set_as_help_menu_for_nsapp", { rid: this.rid });
      }
    }
    Object.assign(Submenu.prototype, containerMethods, labelMethods, enabledMethods);

    class MenuItem extends MenuNode {
      static new(options) {
        return create("MenuItem", options);
      }
    }
    Object.assign(MenuItem.prototype, labelMethods, enabledMethods, acceleratorMethods);

    class CheckMenuItem extends MenuNode {
      static new(options) {
        return create("CheckMenuItem", options);
      }
      isChecked() {
        return invoke("plugin:menu|is_checked", { rid: this.rid });
      }
      setChecked(checked) {
        return invoke("plugin:menu|set_checked", { rid: this.rid, checked: checked });
      }
    }
    Object.assign(CheckMenuItem.prototype, labelMethods, enabledMethods, acceleratorMethods);

    class IconMenuItem extends MenuNode {
      static new(options) {
        return create("IconMenuItem", options);
      }
      setIcon(icon) {
        return invoke("plugin:menu|set_icon", { rid: this.rid, icon: icon === null || icon === undefined ? null : ridOf(icon) });
      }
    }
    Object.assign(IconMenuItem.prototype, labelMethods, enabledMethods, acceleratorMethods);

    class PredefinedMenuItem extends MenuNode {
      static new(options) {
        return create("PredefinedMenuItem", options);
      }
    }
    Object.assign(PredefinedMenuItem.prototype, labelMethods, enabledMethods);

    Object.assign(classes, { Menu, Submenu, MenuItem, CheckMenuItem, IconMenuItem, PredefinedMenuItem });
    members.menu = { Menu, Submenu, MenuItem, CheckMenuItem, IconMenuItem, PredefinedMenuItem };
  }
