"use strict";

const { core, event } = window.__TINDRA__;

function show(id, value, failed) {
  const element = document.getElementById(id);
  element.textContent = value;
  element.classList.toggle("error", Boolean(failed));
}

// Runs a command and shows its answer or its error text.
async function call(id, command, args) {
  try {
    const value = await core.invoke(command, args);
    show(id, value === null ? "done" : String(value));
    return { ok: true, value };
  } catch (error) {
    show(id, error, true);
    return { ok: false, error };
  }
}

const progress = document.getElementById("download-progress");
const progressEvents = [];
event.listen("download_progress", ({ payload }) => {
  progressEvents.push(payload);
  progress.max = payload.total || payload.downloaded || 1;
  progress.value = payload.downloaded;
});

function download(url, savePath) {
  progress.value = 0;
  return call("download-result", "download_file", { url, savePath, fileId: String(Date.now()) });
}

function submit(id, action) {
  document.getElementById(id).addEventListener("submit", (e) => {
    e.preventDefault();
    action();
  });
}

submit("download-form", () =>
  download(document.getElementById("download-url").value, document.getElementById("download-folder").value));
submit("run-form", () => call("run-result", "run_command", { command: document.getElementById("run-command").value }));
submit("open-form", () => call("open-result", "open_url", { url: document.getElementById("open-url").value }));
submit("env-form", () => call("env-result", "get_env_var", { name: document.getElementById("env-name").value }));
document.getElementById("port-button").addEventListener("click", () => call("free-port", "find_port"));
call("exe-dir", "get_exe_dir");
call("free-port", "find_port");
