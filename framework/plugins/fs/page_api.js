// The fs plug-in's part of the page API: adds `window.__TINDRA__.fs`.
(function () {
  "use strict";
  const api = window.__TINDRA__;
  if (!api || "fs" in api) return;
  const { invoke, Channel, Resource } = api.core;

  const SeekMode = Object.freeze({ Start: 0, Current: 1, End: 2 });

  function call(command, args) {
    return invoke("plugin:fs|" + command, args);
  }

  // File contents travel as bytes, never as lists of numbers.
  function readBytes(command, args) {
    return invoke("plugin:fs|" + command, args, { binary: true });
  }

  function sendBytes(command, bytes, headers) {
    return invoke("plugin:fs|" + command, bytes, { headers: headers });
  }

  function toBytes(data) {
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    if (Array.isArray(data)) return Uint8Array.from(data);
    throw new TypeError("expected bytes: a Uint8Array, an ArrayBuffer or an array of numbers");
  }

  function withPath(path, options) {
    return { path: path, options: options || {} };
  }

  // An open file. Its operations run in the order they were called.
  class FileHandle extends Resource {
    // Reads up to `buffer.byteLength` bytes into `buffer`: the count read, or null at the end.
    async read(buffer) {
      const target = toBytes(buffer);
      if (target.byteLength === 0) return 0;
      const bytes = await readBytes("read", { rid: this.rid, len: target.byteLength });
      if (bytes.byteLength === 0) return null;
      target.set(bytes);
      return bytes.byteLength;
    }

    // Writes all of `data`; the count written.
    write(data) {
      return sendBytes("write", toBytes(data), { rid: this.rid });
    }

    // The new position from the start of the file.
    seek(offset, whence) {
      return call("seek", { rid: this.rid, offset: offset, whence: whence });
    }

    stat() {
      return call("fstat", { rid: this.rid });
    }

    truncate(len) {
      return call("ftruncate", { rid: this.rid, len: len || 0 });
    }
  }

  async function open(path, options) {
    return new FileHandle(await call("open", withPath(path, options)));
  }

  async function create(path, options) {
    return new FileHandle(await call("create", withPath(path, options)));
  }

  function readFile(path, options) {
    return readBytes("read_file", withPath(path, options));
  }

  function readTextFile(path, options) {
    return call("read_text_file", withPath(path, options));
  }

  function writeFile(path, data, options) {
    return sendBytes("write_file", toBytes(data), withPath(path, options));
  }

  function writeTextFile(path, text, options) {
    return sendBytes("write_text_file", new TextEncoder().encode(String(text)), withPath(path, options));
  }

  // An async iterator over the file's lines, read a batch at a time.
  async function readTextFileLines(path, options) {
    const rid = await call("read_text_file_lines", withPath(path, options));
    let lines = [];
    let next = 0;
    let done = false;
    return {
      [Symbol.asyncIterator]() {
        return this;
      },
      async next() {
        while (next === lines.length && !done) {
          const batch = await call("read_text_file_lines_next", { rid: rid });
          lines = batch.lines;
          next = 0;
          done = batch.done;
        }
        if (next < lines.length) return { value: lines[next++], done: false };
        return { value: undefined, done: true };
      },
      async return() {
        if (!done) {
          done = true;
          lines = [];
          next = 0;
          await invoke("plugin:resources|close", { rid: rid }).catch(() => {});
        }
        return { value: undefined, done: true };
      },
    };
  }

  function exists(path, options) {
    return call("exists", withPath(path, options));
  }

  function mkdir(path, options) {
    return call("mkdir", withPath(path, options));
  }

  function readDir(path, options) {
    return call("read_dir", withPath(path, options));
  }

  function remove(path, options) {
    return call("remove", withPath(path, options));
  }

  function rename(oldPath, newPath, options) {
    return call("rename", { oldPath: oldPath, newPath: newPath, options: options || {} });
  }

  function copyFile(fromPath, toPath, options) {
    return call("copy_file", { fromPath: fromPath, toPath: toPath, options: options || {} });
  }

  function stat(path, options) {
    return call("stat", withPath(path, options));
  }

  function lstat(path, options) {
    return call("lstat", withPath(path, options));
  }

  function truncate(path, len, options) {
    return call("truncate", { path: path, len: len || 0, options: options || {} });
  }

  function size(path, options) {
    return call("size", withPath(path, options));
  }

  // Calls `callback(event)` for each change of the watched paths; resolves to a function that
  // stops watching.
  async function watch(paths, callback, options) {
    const channel = new Channel((events) => {
      for (const event of events) callback(event);
    });
    let rid;
    try {
      rid = await call("watch", {
        paths: Array.isArray(paths) ? paths : [paths],
        options: options || {},
        onEvent: channel,
      });
    } catch (error) {
      channel.close();
      throw error;
    }
    return () => {
      channel.close();
      return call("unwatch", { rid: rid });
    };
  }

  Object.defineProperty(api, "fs", {
    value: Object.freeze({
      readTextFile: readTextFile,
      writeTextFile: writeTextFile,
      readFile: readFile,
      writeFile: writeFile,
      exists: exists,
      mkdir: mkdir,
      readDir: readDir,
      remove: remove,
      rename: rename,
      copyFile: copyFile,
      stat: stat,
      lstat: lstat,
      truncate: truncate,
      size: size,
      open: open,
      create: create,
      readTextFileLines: readTextFileLines,
      SeekMode: SeekMode,
      watch: watch,
    }),
    enumerable: true,
  });
})();
