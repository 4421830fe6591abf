function (invokeKey) {
  "use strict";
  if (window.__TINDRA_INTERNALS__) return;
  // Kept now, so that a page replacing these later cannot change what the bridge sends.
  const channel = window.webkit.messageHandlers.tindra;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const pending = new Map();
  const eventHandlers = new Map();

  function newId() {
    const words = new Uint32Array(2);
    window.crypto.getRandomValues(words);
    // Stays below 2^53, so it survives the trip through JSON numbers.
    return (words[0] & 0x1fffff) * 0x100000000 + words[1];
  }

  function invoke(cmd, payload) {
    return new Promise((resolve, reject) => {
      const callback = newId();
      const error = newId();
      pending.set(callback, { settle: resolve, other: error });
      pending.set(error, { settle: reject, other: callback });
      post(stringify({
        cmd: cmd,
        callback: callback,
        error: error,
        payload: payload === undefined ? {} : payload,
        key: invokeKey,
      }));
    });
  }

  function deliver(message) {
    if ("event" in message) {
      for (const id of message.ids) {
        const handler = eventHandlers.get(id);
        if (handler) handler({ event: message.event, id: id, payload: message.payload });
      }
      return;
    }
    const entry = pending.get(message.id);
    if (!entry) return;
    pending.delete(message.id);
    pending.delete(entry.other);
    entry.settle(message.value);
  }

  // Replies and events arrive as the JSON text of an array of messages, in order.
  function receive(text) {
    for (const message of parse(text)) {
      try {
        deliver(message);
      } catch (error) {
        console.error(error);
      }
    }
  }

  function addEventHandler(handler) {
    const id = newId();
    eventHandlers.set(id, handler);
    return id;
  }

  function removeEventHandler(id) {
    eventHandlers.delete(id);
  }

  Object.defineProperty(window, "__TINDRA_INTERNALS__", {
    value: Object.freeze({ invoke, receive, addEventHandler, removeEventHandler }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
}
