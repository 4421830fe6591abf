// The os plug-in's part of the page API: adds `window.__TINDRA__.os`.
(function () {
  "use strict";
  const api = window.__TINDRA__;
  if (!api || "os" in api) return;

  Object.defineProperty(api, "os", { value: Object.freeze({}), enumerable: true });
})();
