  // Windows, named by label. The labels of the current window and web view come from native code
  // with the web view's own scripts, so the page never has to guess them.
  const currentLabels = window.__TINDRA_WEBVIEW__ || { label: "", windowLabel: "" };

  // Sizes and positions travel to native code tagged with their unit, which native code converts
  // with the window's own scale factor. A plain { width, height } or { x, y } is physical; native
  // code refuses a unit it does not know.
  function unitOf(value) {
    return value.type === undefined ? "Physical" : value.type;
  }

  function sizeArg(size) {
    if (!size || typeof size !== "object") return size;
    return { type: unitOf(size), width: size.width, height: size.height };
  }

  function positionArg(position) {
    if (!position || typeof position !== "object") return position;
    return { type: unitOf(position), x: position.x, y: position.y };
  }

  // Answers are physical pixels: dpi's physical types where the bundle has them.
  function physicalSize(value) {
    const dpi = members.dpi;
    return dpi && dpi.PhysicalSize ? new dpi.PhysicalSize(value.width, value.height) : value;
  }

  function physicalPosition(value) {
    const dpi = members.dpi;
    return dpi && dpi.PhysicalPosition ? new dpi.PhysicalPosition(value.x, value.y) : value;
  }

  function monitorOf(value) {
    if (!value) return null;
    return {
      name: value.name,
      position: physicalPosition(value.position),
      size: physicalSize(value.size),
      scaleFactor: value.scaleFactor,
      workArea: { position: physicalPosition(value.workArea.position), size: physicalSize(value.workArea.size) },
    };
  }

  function windowCommand(label, command, args) {
    return invoke("plugin:window|" + command, Object.assign({ label: label }, args));
  }

  class Window {
    #label;
    constructor(label) {
      this.#label = String(label);
    }
    get label() {
      return this.#label;
    }
    static getByLabel(label) {
      return getAllWindows().then((all) => all.find((w) => w.label === label) || null);
    }
    static getCurrent() {
      return getCurrentWindow();
    }
    static getAll() {
      return getAllWindows();
    }
    async innerSize() {
      return physicalSize(await windowCommand(this.#label, "inner_size"));
    }
    async outerSize() {
      return physicalSize(await windowCommand(this.#label, "outer_size"));
    }
    async innerPosition() {
      return physicalPosition(await windowCommand(this.#label, "inner_position"));
    }
    async outerPosition() {
      return physicalPosition(await windowCommand(this.#label, "outer_position"));
    }
    async cursorPosition() {
      return physicalPosition(await windowCommand(this.#label, "cursor_position"));
    }
    async currentMonitor() {
      return monitorOf(await windowCommand(this.#label, "current_monitor"));
    }
    async primaryMonitor() {
      return monitorOf(await windowCommand(this.#label, "primary_monitor"));
    }
    async availableMonitors() {
      return (await windowCommand(this.#label, "available_monitors")).map(monitorOf);
    }
    async monitorFromPoint(x, y) {
      return monitorOf(await windowCommand(this.#label, "monitor_from_point", { x: x, y: y }));
    }
    setSize(size) {
      return windowCommand(this.#label, "set_size", { value: sizeArg(size) });
    }
    setPosition(position) {
      return windowCommand(this.#label, "set_position", { value: positionArg(position) });
    }
    setIcon(image) {
      const rid = image && typeof image === "object" ? image.rid : image;
      return windowCommand(this.#label, "set_icon", { value: rid });
    }
  }

  // The commands without arguments, and the setters that take one value, as methods named in
  // camel case.
  function camelCase(name) {
    return name.replace(/_([a-z])/g, (match, letter) => letter.toUpperCase());
  }
  for (const command of ["activity_name", "center", "close", "destroy", "hide",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
    "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
    "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "scale_factor",
    "scene_identifier", "set_focus", "show", "start_dragging", "theme", "title",
    "toggle_maximize", "unmaximize", "unminimize"]) {
    Object.defineProperty(Window.prototype, camelCase(command), {
      value: function () {
        return windowCommand(this.label, command);
      },
      writable: true,
      configurable: true,
    });
  }
  for (const command of ["set_always_on_top", "set_closable", "set_fullscreen", "set_maximizable",
    "set_minimizable", "set_resizable", "set_title"]) {
    Object.defineProperty(Window.prototype, camelCase(command), {
      value: function (value) {
        return windowCommand(this.label, command, { value: value });
      },
      writable: true,
      configurable: true,
    });
  }

  function getCurrentWindow() {
    return new Window(currentLabels.windowLabel);
  }

  async function getAllWindows() {
    const labels = await invoke("plugin:window|get_all_windows");
    return labels.map((label) => new Window(label));
  }

  // A window without a web view of its own; `webview.create` places web views in it.
  async function createWindow(label, options) {
    await invoke("plugin:window|create", { label: label, options: options || {} });
    return new Window(label);
  }

  // The monitors and the pointer, as seen from the current window.
  function currentMonitor() {
    return getCurrentWindow().currentMonitor();
  }
  function primaryMonitor() {
    return getCurrentWindow().primaryMonitor();
  }
  function availableMonitors() {
    return getCurrentWindow().availableMonitors();
  }
  function monitorFromPoint(x, y) {
    return getCurrentWindow().monitorFromPoint(x, y);
  }
  function cursorPosition() {
    return getCurrentWindow().cursorPosition();
  }

  members.window = {
    Window,
    getCurrentWindow,
    getAllWindows,
    create: createWindow,
    currentMonitor,
    primaryMonitor,
    availableMonitors,
    monitorFromPoint,
    cursorPosition,
  };
