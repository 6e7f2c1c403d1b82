// SPDX-License-Identifier: MIT
// Runs in the invoke probe's local pages. The page of window "main" listens
// for the host's drag events; the one of "other" does not. Both record what
// the engine itself shows the page of a drag (DOM drag events), and post all
// they saw to the report server as it comes.
const ipc = window[Symbol.for("platform.ipc")];
const seen = { host: [], dom: [], ready: false };
const post = () =>
  fetch(`${PROBE.report}/drops/${PROBE.window}`, { method: "POST", body: JSON.stringify(seen) });

for (const type of ["dragenter", "dragover", "dragleave", "drop"]) {
  document.addEventListener(type, (event) => {
    seen.dom.push(type);
    event.preventDefault();
    post();
  }, true);
}

(async () => {
  if (PROBE.window === "main") {
    const handler = ipc.callback((value) => {
      seen.host.push({ event: value.event, payload: value.payload });
      post();
    });
    for (const event of ["drag-enter", "drag-over", "drag-drop", "drag-leave"]) {
      await ipc.invoke("plugin:event|listen", { event, handler });
    }
  }
  seen.ready = true;
  seen.scale = devicePixelRatio;
  post();
})();
