(function () {
  "use strict";
  const bridge = window.__TINDRA_INTERNALS__;
  if (!bridge || window.__TINDRA__) return;

  function invoke(cmd, args, options) {
    return bridge.invoke(cmd, args, options);
  }

  // A stream of messages from native code; pass it as an argument of a call.
  class Channel {
    #id;
    constructor(onmessage) {
      this.onmessage = typeof onmessage === "function" ? onmessage : () => {};
      this.#id = bridge.registerChannel((message) => this.onmessage(message));
    }
    get id() {
      return this.#id;
    }
    close() {
      bridge.unregisterChannel(this.#id);
    }
    toJSON() {
      return { $channel: this.#id };
    }
  }

  // A native object the page holds by its resource id.
  class Resource {
    #rid;
    constructor(rid) {
      this.#rid = rid;
    }
    get rid() {
      return this.#rid;
    }
    close() {
      return invoke("plugin:resources|close", { rid: this.#rid });
    }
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

  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to", { target: target, event: event, payload: payload });
  }

  Object.defineProperty(window, "__TINDRA__", {
    // Extensible, so each plug-in's part can add its own read-only member.
    value: Object.defineProperties({}, {
      core: { value: Object.freeze({ invoke, Channel, Resource }), enumerable: true },
      event: { value: Object.freeze({ listen, once, emit, emitTo }), enumerable: true },
    }),
    enumerable: true,
    writable: false,
    configurable: false,
  });
})();
