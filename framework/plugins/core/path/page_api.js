  // Standard folders and path texts. Folders are named by their word, the same word the file
  // system plug-in takes as `baseDir`.
  const BaseDirectory = Object.freeze({
    AppCache: "appcache",
    AppConfig: "appconfig",
    AppData: "appdata",
    AppLocalData: "applocaldata",
    AppLog: "applog",
    Audio: "audio",
    Cache: "cache",
    Config: "config",
    Data: "data",
    Desktop: "desktop",
    Document: "document",
    Download: "download",
    Executable: "exe",
    Font: "font",
    Home: "home",
    LocalData: "localdata",
    Log: "log",
    Picture: "picture",
    Public: "public",
    Resource: "resource",
    Runtime: "runtime",
    Temp: "temp",
    Template: "template",
    Video: "video",
  });

  function folder(directory) {
    return () => invoke("plugin:path|resolve_directory", { directory: directory });
  }

  members.path = {
    BaseDirectory,
    appCacheDir: folder(BaseDirectory.AppCache),
    appConfigDir: folder(BaseDirectory.AppConfig),
    appDataDir: folder(BaseDirectory.AppData),
    appLocalDataDir: folder(BaseDirectory.AppLocalData),
    appLogDir: folder(BaseDirectory.AppLog),
    audioDir: folder(BaseDirectory.Audio),
    cacheDir: folder(BaseDirectory.Cache),
    configDir: folder(BaseDirectory.Config),
    dataDir: folder(BaseDirectory.Data),
    desktopDir: folder(BaseDirectory.Desktop),
    documentDir: folder(BaseDirectory.Document),
    downloadDir: folder(BaseDirectory.Download),
    executableDir: folder(BaseDirectory.Executable),
    fontDir: folder(BaseDirectory.Font),
    homeDir: folder(BaseDirectory.Home),
    localDataDir: folder(BaseDirectory.LocalData),
    pictureDir: folder(BaseDirectory.Picture),
    publicDir: folder(BaseDirectory.Public),
    resourceDir: folder(BaseDirectory.Resource),
    runtimeDir: folder(BaseDirectory.Runtime),
    templateDir: folder(BaseDirectory.Template),
    tempDir: folder(BaseDirectory.Temp),
    videoDir: folder(BaseDirectory.Video),
    resolve(...paths) {
      return invoke("plugin:path|resolve", { paths: paths });
    },
    normalize(path) {
      return invoke("plugin:path|normalize", { path: path });
    },
    join(...paths) {
      return invoke("plugin:path|join", { paths: paths });
    },
    dirname(path) {
      return invoke("plugin:path|dirname", { path: path });
    },
    extname(path) {
      return invoke("plugin:path|extname", { path: path });
    },
    basename(path, ext) {
      return invoke("plugin:path|basename", { path: path, ext: ext });
    },
    isAbsolute(path) {
      return invoke("plugin:path|is_absolute", { path: path });
    },
    sep() {
      return "/";
    },
    delimiter() {
      return ":";
    },
  };
