  // The application: its identity, its windows as a whole and its theme.
  const appListeners = new Map();  // listener id -> its channel

  members.app = {
    getName() {
      return invoke("plugin:app|name");
    },
    getVersion() {
      return invoke("plugin:app|version");
    },
    getIdentifier() {
      return invoke("plugin:app|identifier");
    },
    getFrameworkVersion() {
      return invoke("plugin:app|tindra_version");
    },
    getBundleType() {
      return invoke("plugin:app|bundle_type");
    },
    supportsMultipleWindows() {
      return invoke("plugin:app|supports_multiple_windows");
    },
    async defaultWindowIcon() {
      return new Image(await invoke("plugin:app|default_window_icon"));
    },
    setTheme(theme) {
      return invoke("plugin:app|set_app_theme", { theme: theme === undefined ? null : theme });
    },
    hide() {
      return invoke("plugin:app|app_hide");
    },
    show() {
      return invoke("plugin:app|app_show");
    },
    // Application events reach `handler` until the listener is removed; resolves to the
    // listener's id.
    async registerListener(event, handler) {
      const channel = new Channel(handler);
      try {
        const id = await invoke("plugin:app|register_listener", { event: event, handler: channel });
        appListeners.set(id, channel);
        return id;
      } catch (error) {
        channel.close();
        throw error;
      }
    },
    async removeListener(event, id) {
      await invoke("plugin:app|remove_listener", { event: event, id: id });
      const channel = appListeners.get(id);
      appListeners.delete(id);
      if (channel) channel.close();
    },
  };
