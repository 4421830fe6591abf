// The fs plug-in's part of the page API: adds `window.__TINDRA__.fs`.
(function () {
  "use strict";
  const api = window.__TINDRA__;
  if (!api || "fs" in api) return;

  Object.defineProperty(api, "fs", { value: Object.freeze({}), enumerable: true });
})();
