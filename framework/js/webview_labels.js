function (labels) {
  "use strict";
  // The labels of this web view and of its window, as native code knows them. The page API names
  // the current window and web view by them; page scripts run later and cannot change them.
  Object.defineProperty(window, "__TINDRA_WEBVIEW__", {
    value: Object.freeze({ label: labels.label, windowLabel: labels.windowLabel }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
}
