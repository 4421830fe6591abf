function (invokeKey) {
  "use strict";
  // This script runs in the bridge's private script world, in the main frame only. Page scripts
  // live in another world: they cannot read the invoke key, replace anything used here, or reach
  // the message handler, which exists in this world alone. The page's bridge hands calls over as
  // DOM events on the document; this side adds the key and the address of the document that made
  // the call, read at the moment it is sent, and answers with events too.
  const handler = window.webkit.messageHandlers.tindra;
  const doc = document;
  const ipcAddress = "tindra-ipc://localhost/";

  function head(kind) {
    return kind + "\n" + invokeKey + "\n" + location.href;
  }

  function settle(id, answer) {
    doc.dispatchEvent(new CustomEvent("tindra:settle", { detail: id + ":" + answer }));
  }

  // Native code answers through the reply's error message (see page_transport.cpp): "r" and a
  // value's JSON text, "b" and bytes in base64, or "e" and an error text as a JSON string.
  // Anything else is the engine's own failure.
  function answerOf(error) {
    const text = error && typeof error.message === "string" ? error.message : String(error);
    return text[0] === "r" || text[0] === "b" || text[0] === "e" ? text : "e" + JSON.stringify(text);
  }

  // A call's detail: "<id>:<JSON of the call>", made by the page's bridge.
  doc.addEventListener("tindra:call", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const colon = detail.indexOf(":");
    if (colon < 1) return;
    event.preventDefault();  // tells the page's bridge that the call was taken
    const id = detail.slice(0, colon);
    handler.postMessage(head("call") + "\n" + detail.slice(colon + 1)).then(
      () => settle(id, "e\"no answer\""),
      (error) => settle(id, answerOf(error)));
  });

  // A call with bytes: { id, call: JSON of the call, body: Uint8Array or null }. It goes through the
  // IPC scheme, whose request the engine marks with the calling document's origin.
  doc.addEventListener("tindra:call-bytes", (event) => {
    const detail = event.detail;
    if (!detail || typeof detail.call !== "string") return;
    event.preventDefault();
    const id = detail.id;
    const header = new TextEncoder().encode(head("call") + "\n" + detail.call);
    // The body goes as one buffer: the engine never finishes a custom scheme's request body
    // that is a Blob (WebKitGTK 2.50).
    const bytes = detail.body;
    const body = new Uint8Array(4 + header.length + (bytes ? bytes.byteLength : 0));
    new DataView(body.buffer).setUint32(0, header.length, true);
    body.set(header, 4);
    if (bytes) body.set(bytes, 4 + header.length);
    fetch(ipcAddress, { method: "POST", body: body, cache: "no-store" })
      .then(async (response) => {
        const type = response.headers.get("Content-Type") || "";
        if (response.ok && type.startsWith("application/octet-stream")) {
          const buffer = await response.arrayBuffer();
          doc.dispatchEvent(new CustomEvent("tindra:settle-bytes", { detail: { id, buffer } }));
          return;
        }
        const text = await response.text();
        settle(id, response.ok ? "r" + text : "e" + JSON.stringify(text));
      })
      .catch((error) => settle(id, answerOf(error)));
  });

  // Events and channel messages wait on the native side until asked for; each answer carries
  // everything queued by then, as the JSON text of an array.
  function pull() {
    handler.postMessage(head("pull")).catch((error) => {
      const answer = answerOf(error);
      if (answer[0] !== "r") return;  // refused: this page gets no more messages
      pull();
      if (answer.length > 3)
        doc.dispatchEvent(new CustomEvent("tindra:deliver", { detail: answer.slice(1) }));
    });
  }
  pull();

  doc.dispatchEvent(new CustomEvent("tindra:ready"));
}
