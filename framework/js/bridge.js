(function () {
  "use strict";
  if (window.__TINDRA_INTERNALS__) return;
  // The page's side of the bridge. It holds nothing secret: calls go as DOM events to the bridge's
  // private script world, which alone can reach native code. What it uses is taken now, so that a
  // page replacing these later cannot break its own calls by accident.
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const addListener = EventTarget.prototype.addEventListener;
  const NativeCustomEvent = CustomEvent;
  const NativePromise = Promise;
  const NativeMap = Map;
  const NativeUint8Array = Uint8Array;
  const isView = ArrayBuffer.isView;
  const fromBase64 = NativeUint8Array.fromBase64;
  const decodeBinaryText = atob;
  const isArrayBuffer = (value) => value instanceof ArrayBuffer;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const queueTask = setTimeout;

  const pending = new NativeMap();
  const eventHandlers = new NativeMap();
  const channels = new NativeMap();
  let nextId = 1;
  let mock = null;
  // Calls made before the private world is listening wait for its "ready".
  let waiting = [];

  function send(type, detail) {
    const event = new NativeCustomEvent(type, { detail: detail, cancelable: true });
    // The private world cancels the event when it takes the call.
    if (dispatch.call(doc, event)) waiting.push([type, detail]);
  }

  addListener.call(doc, "tindra:ready", () => {
    const calls = waiting;
    waiting = [];
    for (const [type, detail] of calls) send(type, detail);
  });

  function callText(cmd, payloadText, extra) {
    return '{"cmd":' + stringify(String(cmd)) + ',"payload":' + payloadText + (extra || "") + "}";
  }

  // Bytes that native code sent as base64.
  function bytesOfBase64(text) {
    if (fromBase64) return fromBase64.call(NativeUint8Array, text);
    const binary = decodeBinaryText(text);
    const bytes = new NativeUint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function isBytes(value) {
    return isArrayBuffer(value) || isView(value);
  }

  // The bytes of `value` as a Uint8Array of their own. They reach the private world as a copy,
  // which takes a view's whole buffer, so a view of part of one is copied out first.
  function wholeBytes(value) {
    if (isArrayBuffer(value)) return new NativeUint8Array(value);
    const view = new NativeUint8Array(value.buffer, value.byteOffset, value.byteLength);
    return view.byteLength === view.buffer.byteLength ? view : view.slice();
  }

  function invoke(cmd, args, options) {
    if (mock) {
      const handler = mock;
      return NativePromise.resolve().then(() => handler(cmd, args));
    }
    return new NativePromise((resolve, reject) => {
      const id = nextId++;
      let bytes = isBytes(args);
      const headers = options && options.headers;
      let payloadText;
      try {
        payloadText = bytes || args === undefined ? "null" : stringify(args);
        if (payloadText === undefined) payloadText = "null";
      } catch (error) {
        reject(error && error.message ? error.message : String(error));
        return;
      }
      pending.set(id, { resolve, reject });
      // Answers may be bytes whichever way a call goes; only bytes sent along need the IPC scheme.
      if (bytes || headers) {
        const extra = ',"headers":' + stringify(headers || {}) + ',"bytes":' + (bytes ? "true" : "false");
        send("tindra:call-bytes", {
          id: id,
          call: callText(cmd, payloadText, extra),
          body: bytes ? wholeBytes(args) : null,
        });
      } else {
        send("tindra:call", id + ":" + callText(cmd, payloadText));
      }
    });
  }

  addListener.call(doc, "tindra:settle", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const colon = detail.indexOf(":");
    const id = +detail.slice(0, colon);
    const entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    if (detail[colon + 1] === "b") {
      entry.resolve(bytesOfBase64(detail.slice(colon + 2)));
      return;
    }
    let value;
    try {
      value = parse(detail.slice(colon + 2));
    } catch (error) {
      entry.reject(String(error));
      return;
    }
    if (detail[colon + 1] === "r") entry.resolve(value);
    else entry.reject(value);
  });

  addListener.call(doc, "tindra:settle-bytes", (event) => {
    const detail = event.detail;
    const entry = detail && pending.get(detail.id);
    if (!entry) return;
    pending.delete(detail.id);
    entry.resolve(new NativeUint8Array(detail.buffer));
  });

  // Channels: messages arrive numbered; each is handed on once, in order, even when some have to
  // be fetched first.
  function registerChannel(onmessage) {
    const id = nextId++;
    channels.set(id, { onmessage: onmessage, next: 0, early: new NativeMap() });
    return id;
  }

  function unregisterChannel(id) {
    channels.delete(id);
  }

  function receiveOnChannel(message) {
    const channel = channels.get(message.channel);
    if (!channel) return;
    const value = "fetch" in message
      ? invoke("plugin:__TINDRA_CHANNEL__|fetch", { id: message.fetch }, { binary: true })
      : NativePromise.resolve(message.message);
    channel.early.set(message.index, value);
    while (channel.early.has(channel.next)) {
      const ready = channel.early.get(channel.next);
      channel.early.delete(channel.next);
      channel.next += 1;
      channel.chain = (channel.chain || NativePromise.resolve())
        .then(() => ready)
        .then((data) => channel.onmessage(data))
        .catch((error) => console.error(error));
    }
  }

  addListener.call(doc, "tindra:deliver", (event) => {
    if (typeof event.detail !== "string") return;
    let messages;
    try {
      messages = parse(event.detail);
    } catch (error) {
      return;
    }
    for (const message of messages) {
      try {
        if ("channel" in message) {
          receiveOnChannel(message);
          continue;
        }
        for (const id of message.ids) {
          const handler = eventHandlers.get(id);
          if (handler) handler({ event: message.event, id: id, payload: message.payload });
        }
      } catch (error) {
        queueTask(() => {
          throw error;
        });
      }
    }
  });

  function addEventHandler(handler) {
    const id = nextId++;
    eventHandlers.set(id, handler);
    return id;
  }

  function removeEventHandler(id) {
    eventHandlers.delete(id);
  }

  // Page code under test can answer its own calls.
  function setMock(handler) {
    mock = typeof handler === "function" ? handler : null;
  }

  Object.defineProperty(window, "__TINDRA_INTERNALS__", {
    value: Object.freeze({
      invoke,
      addEventHandler,
      removeEventHandler,
      registerChannel,
      unregisterChannel,
      setMock,
    }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
