  // Tray icons: resources of this page's web view. `action(event)` hears clicks on the icon.
  {
    function ridOrNull(value) {
      if (value === undefined || value === null) return null;
      return value instanceof Resource ? value.rid : value;
    }

    class TrayIcon extends Resource {
      #id;
      constructor(rid, id) {
        super(rid);
        this.#id = id;
      }
      get id() {
        return this.#id;
      }
      // options: id, icon (an image.Image), menu (a menu.Menu), tooltip, title, tempDirPath,
      // iconAsTemplate, showMenuOnLeftClick, action.
      static async new(options) {
        const opts = Object.assign({}, options);
        let handler;
        if (typeof opts.action === "function") {
          const action = opts.action;
          handler = new Channel((event) => action(event));
        }
        delete opts.action;
        if (opts.icon !== undefined) opts.icon = ridOrNull(opts.icon);
        if (opts.menu !== undefined) opts.menu = ridOrNull(opts.menu);
        const [rid, id] = await invoke("plugin:tray|new", { options: opts, handler: handler });
        return new TrayIcon(rid, id);
      }
      static async getById(id) {
        const rid = await invoke("plugin:tray|get_by_id", { id: id });
        return rid === null ? null : new TrayIcon(rid, id);
      }
      static removeById(id) {
        return invoke("plugin:tray|remove_by_id", { id: id });
      }
      setIcon(icon) {
        return invoke("plugin:tray|set_icon", { rid: this.rid, icon: ridOrNull(icon) });
      }
      setIconWithAsTemplate(icon, asTemplate) {
        return invoke("plugin:tray|set_icon_with_as_template", { rid: this.rid, icon: ridOrNull(icon), asTemplate: asTemplate });
      }
      setMenu(menu) {
        return invoke("plugin:tray|set_menu", { rid: this.rid, menu: ridOrNull(menu) });
      }
      setTooltip(tooltip) {
        return invoke("plugin:tray|set_tooltip", { rid: this.rid, tooltip: tooltip });
      }
      setTitle(title) {
        return invoke("plugin:tray|set_title", { rid: this.rid, title: title });
      }
      setVisible(visible) {
        return invoke("plugin:tray|set_visible", { rid: this.rid, visible: visible });
      }
      setTempDirPath(path) {
        return invoke("plugin:tray|set_temp_dir_path", { rid: this.rid, path: path });
      }
      // Template icons are a macOS notion: on Linux the flag has no effect.
      setIconAsTemplate(asTemplate) {
        return invoke("plugin:tray|set_icon_as_template", { rid: this.rid, asTemplate: asTemplate });
      }
      setShowMenuOnLeftClick(onLeft) {
        return invoke("plugin:tray|set_show_menu_on_left_click", { rid: this.rid, onLeft: onLeft });
      }
    }

    members.tray = { TrayIcon };
  }
