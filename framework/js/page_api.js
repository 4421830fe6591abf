(function () {
  "use strict";
  const bridge = window.__TINDRA_INTERNALS__;
  if (!bridge || window.__TINDRA__) return;

  function invoke(cmd, args) {
    return bridge.invoke(cmd, args);
  }

  async function listen(event, handler) {
    const id = bridge.addEventHandler(handler);
    try {
      await invoke("plugin:event|listen", { event: event, handler: id });
    } catch (error) {
      bridge.removeEventHandler(id);
      throw error;
    }
    return () => {
      bridge.removeEventHandler(id);
      return invoke("plugin:event|unlisten", { event: event, eventId: id });
    };
  }

  async function once(event, handler) {
    const unlisten = await listen(event, (e) => {
      unlisten();
      handler(e);
    });
    return unlisten;
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: event, payload: payload });
  }

  Object.defineProperty(window, "__TINDRA__", {
    // Extensible, so each plug-in's part can add its own read-only member.
    value: Object.defineProperties({}, {
      core: { value: Object.freeze({ invoke }), enumerable: true },
      event: { value: Object.freeze({ listen, once, emit }), enumerable: true },
    }),
    enumerable: true,
    writable: false,
    configurable: false,
  });
})();
