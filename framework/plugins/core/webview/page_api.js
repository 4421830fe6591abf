  // Web views, named by label: a window's own web view has the window's label; child web views
  // sit in a window at a place of their own.
  function webviewCommand(label, command, args) {
    return invoke("plugin:webview|" + command, Object.assign({ label: label }, args));
  }

  class Webview {
    #label;
    #windowLabel;
    constructor(label, windowLabel) {
      this.#label = String(label);
      this.#windowLabel = String(windowLabel === undefined ? label : windowLabel);
    }
    get label() {
      return this.#label;
    }
    get windowLabel() {
      return this.#windowLabel;
    }
    get window() {
      return new Window(this.#windowLabel);
    }
    static getByLabel(label) {
      return getAllWebviews().then((all) => all.find((w) => w.label === label) || null);
    }
    static getCurrent() {
      return getCurrentWebview();
    }
    static getAll() {
      return getAllWebviews();
    }
    async size() {
      return physicalSize(await webviewCommand(this.#label, "webview_size"));
    }
    async position() {
      return physicalPosition(await webviewCommand(this.#label, "webview_position"));
    }
    setSize(size) {
      return webviewCommand(this.#label, "set_webview_size", { value: sizeArg(size) });
    }
    setPosition(position) {
      return webviewCommand(this.#label, "set_webview_position", { value: positionArg(position) });
    }
    setFocus() {
      return webviewCommand(this.#label, "set_webview_focus");
    }
    setZoom(factor) {
      return webviewCommand(this.#label, "set_webview_zoom", { value: factor });
    }
    setBackgroundColor(color) {
      return webviewCommand(this.#label, "set_webview_background_color", { value: color === undefined ? null : color });
    }
    print() {
      return webviewCommand(this.#label, "print");
    }
    clearAllBrowsingData() {
      return webviewCommand(this.#label, "clear_all_browsing_data");
    }
    internalToggleDevtools() {
      return webviewCommand(this.#label, "internal_toggle_devtools");
    }
  }

  function getCurrentWebview() {
    return new Webview(currentLabels.label, currentLabels.windowLabel);
  }

  async function getAllWebviews() {
    const all = await invoke("plugin:webview|get_all_webviews");
    return all.map((w) => new Webview(w.label, w.windowLabel));
  }

  // A child web view in the window `windowLabel`; options: url, x, y, width, height (logical
  // pixels) and the web-view options of a window.
  async function createWebview(windowLabel, label, options) {
    await invoke("plugin:webview|create_webview", {
      windowLabel: windowLabel,
      label: label,
      options: options || {},
    });
    return new Webview(label, windowLabel);
  }

  members.webview = { Webview, getCurrentWebview, getAllWebviews, create: createWebview };

  // A window with its own web view, both under one label: the window's methods, and the web
  // view's where the window has none of the same name.
  class WebviewWindow extends Window {
    static getByLabel(label) {
      return getAllWebviewWindows().then((all) => all.find((w) => w.label === label) || null);
    }
    static getCurrent() {
      return getCurrentWebviewWindow();
    }
    static getAll() {
      return getAllWebviewWindows();
    }
    get windowLabel() {
      return this.label;
    }
  }
  for (const name of Object.getOwnPropertyNames(Webview.prototype)) {
    if (name === "constructor" || name in WebviewWindow.prototype) continue;
    const descriptor = Object.getOwnPropertyDescriptor(Webview.prototype, name);
    if (typeof descriptor.value !== "function") continue;
    Object.defineProperty(WebviewWindow.prototype, name, {
      value: function (...args) {
        return descriptor.value.apply(new Webview(this.label, this.label), args);
      },
      writable: true,
      configurable: true,
    });
  }

  function getCurrentWebviewWindow() {
    return new WebviewWindow(currentLabels.windowLabel);
  }

  async function getAllWebviewWindows() {
    const all = await invoke("plugin:webview|get_all_webviews");
    return all.filter((w) => w.label === w.windowLabel).map((w) => new WebviewWindow(w.label));
  }

  // Resolves once the window exists, its web view loading `options.url`.
  async function createWebviewWindow(label, options) {
    await invoke("plugin:webview|create_webview_window", { label: label, options: options || {} });
    return new WebviewWindow(label);
  }

  members.webviewWindow = {
    WebviewWindow,
    create: createWebviewWindow,
    getCurrentWebviewWindow,
    getAllWebviewWindows,
  };
