// The dialog plug-in's part of the page API: adds `window.__TINDRA__.dialog`.
(function () {
  "use strict";
  const api = window.__TINDRA__;
  if (!api || "dialog" in api) return;

  Object.defineProperty(api, "dialog", { value: Object.freeze({}), enumerable: true });
})();
