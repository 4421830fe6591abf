// The store plug-in's part of the page API: adds `window.__TINDRA__.store`.
(function () {
  "use strict";
  const api = window.__TINDRA__;
  if (!api || "store" in api) return;

  Object.defineProperty(api, "store", { value: Object.freeze({}), enumerable: true });
})();
