// The store plug-in's part of the page API: adds `window.__TINDRA__.store`.
(function () {
  "use strict";
  const api = window.__TINDRA__;
  if (!api || "store" in api) return;
  const { invoke, Resource } = api.core;
  const { listen } = api.event;

  function call(command, args) {
    return invoke("plugin:store|" + command, args);
  }

  // One store file, shared by every page and by native code that open the same name. Changes
  // reach pages as "store://change" events, one per changed entry, which carry the file's full
  // path.
  class Store extends Resource {
    #path;

    constructor(rid, path) {
      super(rid);
      this.#path = path;
    }

    set(key, value) {
      return call("set", { rid: this.rid, key: key, value: value });
    }

    async get(key) {
      const found = await call("get", { rid: this.rid, key: key });
      return found.exists ? found.value : undefined;
    }

    has(key) {
      return call("has", { rid: this.rid, key: key });
    }

    delete(key) {
      return call("delete", { rid: this.rid, key: key });
    }

    clear() {
      return call("clear", { rid: this.rid });
    }

    reset() {
      return call("reset", { rid: this.rid });
    }

    keys() {
      return call("keys", { rid: this.rid });
    }

    values() {
      return call("values", { rid: this.rid });
    }

    entries() {
      return call("entries", { rid: this.rid });
    }

    length() {
      return call("length", { rid: this.rid });
    }

    reload() {
      return call("reload", { rid: this.rid });
    }

    save() {
      return call("save", { rid: this.rid });
    }

    // `callback(value)` after each change of `key`; the value is undefined once the entry is gone.
    // Resolves to a function that stops the calls.
    onKeyChange(key, callback) {
      return listen("store://change", (event) => {
        const change = event.payload;
        if (change.path === this.#path && change.key === key)
          callback(change.exists ? change.value : undefined);
      });
    }

    // `callback(key, value)` after each change of any entry.
    onChange(callback) {
      return listen("store://change", (event) => {
        const change = event.payload;
        if (change.path === this.#path) callback(change.key, change.exists ? change.value : undefined);
      });
    }
  }

  // Opens the store file `path`, relative to the application data folder. `options.defaults`
  // holds the entries a new store starts from; `options.autoSave` is the delay of the automatic
  // save in ms, true for the default delay, or false for none. A store already open keeps its
  // own options.
  async function load(path, options) {
    const opened = await call("load", { path: path, options: options || {} });
    return new Store(opened.rid, opened.path);
  }

  // The store of `path` if some page or native code has opened it, else undefined.
  async function getStore(path) {
    const found = await call("get_store", { path: path });
    return found ? new Store(found.rid, found.path) : undefined;
  }

  Object.defineProperty(api, "store", {
    value: Object.freeze({ load: load, getStore: getStore }),
    enumerable: true,
  });
})();
