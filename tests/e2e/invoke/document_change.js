// SPDX-License-Identifier: MIT
// Runs in every page of the invoke probe's windows. The local page of "main"
// listens for events, installs a menu bar with an accelerator, and then
// navigates to a remote page that overrides Symbol.for; the test checks that
// nothing the host sends afterwards reaches that page.
const ipc = window[Symbol.for("platform.ipc")];
const LOCAL = location.protocol === "app:";
const post = (path, body) =>
  fetch(`${PROBE.report}${path}`, { method: "POST", body: JSON.stringify(body === undefined ? null : body) });

async function until(name) {
  for (;;) {
    const answer = await fetch(`${PROBE.report}/wait/${name}`);
    if (answer.status === 200) return;
  }
}

async function local_main() {
  const handler = ipc.callback((value) => post("/heard", value));
  await ipc.invoke("plugin:event|listen", { event: "ping", handler });
  await ipc.invoke("plugin:app|register_listener", { event: "window-destroyed", handler });
  const item = await ipc.invoke("plugin:menu|new", { kind: "normal", id: "doc-item", text: "Doc", handler });
  await ipc.invoke("plugin:menu|set_accelerator", { rid: item, accelerator: "CmdOrCtrl+Shift+P" });
  // The menu bar takes its room from the web view a moment after it is set.
  const resized = new Promise((resolve) => {
    addEventListener("resize", resolve, { once: true });
    setTimeout(resolve, 5000);
  });
  const menu = await ipc.invoke("plugin:menu|create_default", {});
  await ipc.invoke("plugin:menu|append", { rid: menu, items: [item] });
  await ipc.invoke("plugin:menu|set_as_window_menu", { rid: menu });
  await ipc.invoke("plugin:event|emit", { event: "ping", payload: "before" });
  await resized;
  await post("/ready", { height: window.innerHeight });
  await until("leave");
  location.href = PROBE.remote;
}

if (LOCAL && PROBE.window === "main") {
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", () => local_main().catch((e) => post("/error", String(e))));
  } else {
    local_main().catch((e) => post("/error", String(e)));
  }
}
