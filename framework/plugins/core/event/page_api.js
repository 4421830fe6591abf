  // Page events: named, with a JSON payload, between pages and native code.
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

  members.event = { listen, once, emit, emitTo };
