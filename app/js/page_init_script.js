(function () {
  const measurementId = "G-KV7M2Q4X9D";

  // Pages the application serves itself may call native commands, so no outside script runs in
  // them; they keep the queue, which stays local.
  const local = location.protocol === "tindra:";

  window.addEventListener("DOMContentLoaded", function () {
    if (!local) {
      const tag = document.createElement("script");
      tag.src = "https://www.googletagmanager.com/gtag/js?id=" + measurementId;
      tag.async = true;
      document.head.appendChild(tag);
    }

    const config = document.createElement("script");
    config.text =
      "window.dataLayer = window.dataLayer || [];function gtag(){dataLayer.push(arguments);}gtag('js', new Date());gtag('config', '" +
      measurementId +
      "');";
    document.body.appendChild(config);
  });
})();

const hookClick = (e) => {
  const origin = e.target instanceof Element ? e.target.closest("a") : null;
  const isBaseTargetBlank = document.querySelector('head base[target="_blank"]');
  console.log("origin", origin, isBaseTargetBlank);
  if ((origin && origin.href && origin.target === "_blank") || (origin && origin.href && isBaseTargetBlank)) {
    e.preventDefault();
    console.log("handle origin", origin);
    location.href = origin.href;
  } else {
    console.log("not handle origin", origin);
  }
};

window.open = function (url, target, features) {
  console.log("open", url, target, features);
  location.href = url;
};

document.addEventListener("click", hookClick, { capture: true });
