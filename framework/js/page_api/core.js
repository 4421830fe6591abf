// The core page API: the first part of the bundle that defines `window.__TINDRA__`. The parts
// that follow (one per core plug-in, then finish.js) share this function's scope: each adds its
// member to `members`. The bundle is built into one script at build time.
(function () {
  "use strict";
  const bridge = window.__TINDRA_INTERNALS__;
  if (!bridge || window.__TINDRA__) return;
  const members = Object.create(null);

  // Every call that reaches native code returns a Promise; a refusal or a native failure rejects
  // it with the native error text.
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

  // Binary data goes to native code as bytes: a Uint8Array, an ArrayBuffer or an array of numbers.
  function toBytes(data) {
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    if (Array.isArray(data)) return Uint8Array.from(data);
    throw new TypeError("expected bytes: a Uint8Array, an ArrayBuffer or an array of numbers");
  }

  members.core = { invoke, Channel, Resource };
