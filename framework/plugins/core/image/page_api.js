  // Images held by native code as raw RGBA pixels; menus, tray icons and windows take one as
  // their icon.
  class Image extends Resource {
    static async new(rgba, width, height) {
      const rid = await invoke("plugin:image|new", toBytes(rgba), { headers: { width: width, height: height } });
      return new Image(rid);
    }

    // PNG, JPEG or ICO file contents.
    static async fromBytes(bytes) {
      return new Image(await invoke("plugin:image|from_bytes", toBytes(bytes)));
    }

    static async fromPath(path) {
      return new Image(await invoke("plugin:image|from_path", { path: path }));
    }

    rgba() {
      return invoke("plugin:image|rgba", { rid: this.rid }, { binary: true });
    }

    size() {
      return invoke("plugin:image|size", { rid: this.rid });
    }
  }

  members.image = { Image };
