  // The last part of the core bundle: the object pages program against, with its members in a
  // fixed order. Members can be neither replaced nor deleted; plug-in parts add theirs after.
  const memberOrder = ["app", "core", "dpi", "event", "image", "menu", "mocks", "path", "tray",
    "webview", "webviewWindow", "window"];
  const api = {};
  for (const name of memberOrder) {
    Object.defineProperty(api, name, { value: Object.freeze(members[name] || {}), enumerable: true });
  }
  Object.defineProperty(window, "__TINDRA__", {
    value: api,
    enumerable: true,
    writable: false,
    configurable: false,
  });
})();
