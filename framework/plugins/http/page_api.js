// The http plug-in's part of the page API: adds `window.__TINDRA__.http`.
(function () {
  "use strict";
  const api = window.__TINDRA__;
  if (!api || "http" in api) return;

  Object.defineProperty(api, "http", { value: Object.freeze({}), enumerable: true });
})();
