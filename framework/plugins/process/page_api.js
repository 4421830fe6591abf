// The process plug-in's part of the page API: adds `window.__TINDRA__.process`.
(function () {
  "use strict";
  const api = window.__TINDRA__;
  if (!api || "process" in api) return;

  Object.defineProperty(api, "process", { value: Object.freeze({}), enumerable: true });
})();
