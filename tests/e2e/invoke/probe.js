// SPDX-License-Identifier: MIT
// Runs in every page of the probe's windows, after the platform's channel
// script. The probe program puts `PROBE` in front: {window, granted, remote,
// report, png_path}. Each page runs the cases of its phase and posts what it
// saw to the test's report server; the test decides.

const ipc = window[Symbol.for("platform.ipc")];
const LOCAL = location.protocol === "app:";
const PHASE = `${PROBE.window}-${LOCAL ? "local" : "remote"}`;

// A 2x1 PNG: one red pixel, one green pixel.
const PNG = [
  137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 2, 0, 0, 0, 1, 8, 6, 0, 0,
  0, 244, 34, 127, 138, 0, 0, 0, 14, 73, 68, 65, 84, 120, 156, 99, 248, 207, 192, 240, 31, 4, 1, 16,
  248, 3, 253, 78, 149, 193, 111, 0, 0, 0, 0, 73, 69, 78, 68, 174, 66, 96, 130,
];
const RED_GREEN = [255, 0, 0, 255, 0, 255, 0, 255];
// Pixels come back as base64.
const bytes = (text) => Array.from(atob(text), (c) => c.charCodeAt(0));

const refusal = (key) => `Command ${key} not allowed by ACL`;

async function call(cmd, payload) {
  try {
    return { ok: true, value: await ipc.invoke(cmd, payload) };
  } catch (error) {
    return { ok: false, error: error.message };
  }
}

// Deep equality that ignores the order of object keys.
const canonical = (v) =>
  Array.isArray(v) ? v.map(canonical)
    : v && typeof v === "object" ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, canonical(v[k])]))
      : v;
const same = (a, b) => JSON.stringify(canonical(a)) === JSON.stringify(canonical(b));
const isPoint = (v) => v && Number.isInteger(v.x) && Number.isInteger(v.y);
const isSize = (v) => v && Number.isInteger(v.width) && Number.isInteger(v.height);
const isMonitor = (v) =>
  v && typeof v.name === "string" && isPoint(v.position) && isSize(v.size) &&
  isPoint(v.work_area.position) && isSize(v.work_area.size) && v.scale_factor >= 1;

// Page functions the host calls back: events, app events, menu items.
const heard = [];
const listener = ipc.callback((value) => heard.push(value));

// Every permitted key with reasonable arguments, in an order where later
// cases use what earlier ones made (ids in `made`). `expect` gets the answer
// and returns true or what was wrong.
const made = {};
const value = (check) => (a) => a.ok ? check(a.value) || `unexpected value` : a.error;
const fails = (text) => (a) => !a.ok && a.error.includes(text) || `expected an error with "${text}"`;
const TRAY_NOT_FOUND = (a) => (!a.ok && a.error === "plugin tray not found") || "expected the tray to be missing";

const CASES = [
  ["plugin:app|name", {}, value((v) => v === "TavoraAI")],
  ["plugin:app|version", {}, value((v) => v === "1.1.0")],
  ["plugin:app|identifier", {}, value((v) => v === "ai.tavora.workbench.desktop")],
  ["plugin:app|platform_version", {}, value((v) => /^WebKitGTK \d+\.\d+\.\d+ \(GTK 3\.\d+\.\d+\)$/.test(v))],
  ["plugin:app|bundle_type", {}, value((v) => v === null)],
  ["plugin:app|supports_multiple_windows", {}, value((v) => v === true)],
  ["plugin:app|register_listener", () => ({ event: "window-created", handler: listener }),
    value((v) => Number.isInteger(made.app_listener = v))],
  ["plugin:app|remove_listener", () => ({ event: "window-created", id: made.app_listener }), value((v) => v === null)],

  ["plugin:event|listen", () => ({ event: "probe", handler: listener }), value((v) => Number.isInteger(made.listener = v))],
  ["plugin:event|emit", { event: "probe", payload: { n: 1 } },
    value((v) => v === null && same(heard.at(-1), { event: "probe", id: made.listener, payload: { n: 1 } }))],
  ["plugin:event|emit_to", { target: { kind: "window", label: "main" }, event: "probe", payload: 2 },
    value((v) => v === null && heard.at(-1).payload === 2)],
  ["plugin:event|unlisten", () => ({ event: "probe", id: made.listener }), value((v) => v === null)],

  ["plugin:image|from_bytes", { bytes: PNG }, value((v) => Number.isInteger(made.png = v))],
  ["plugin:image|from_path", () => ({ path: PROBE.png_path }), value((v) => Number.isInteger(made.file_image = v))],
  ["plugin:image|new_rgba", { rgba: [1, 2, 3, 4, 5, 6, 7, 8], width: 2, height: 1 },
    value((v) => Number.isInteger(made.raw = v))],
  ["plugin:image|rgba", () => ({ rid: made.png }), value((v) => same(bytes(v), RED_GREEN))],
  ["plugin:image|size", () => ({ rid: made.file_image }), value((v) => same(v, { width: 32, height: 32 }))],

  ["plugin:menu|new", () => ({ kind: "normal", id: "probe-item", text: "Probe", handler: listener }),
    value((v) => Number.isInteger(made.item = v))],
  ["plugin:menu|create_default", {}, value((v) => Number.isInteger(made.default_menu = v))],
  ["plugin:menu|append", () => ({ rid: made.default_menu, items: [made.item] }), value((v) => v === null)],
  // A node sits in one menu, once.
  ["plugin:menu|prepend", () => ({ rid: made.default_menu, items: [made.item] }), fails("is already in a menu")],
  ["plugin:menu|remove", () => ({ rid: made.default_menu, item: made.item }), value((v) => v === null)],
  ["plugin:menu|prepend", () => ({ rid: made.default_menu, items: [made.item] }), value((v) => v === null)],
  ["plugin:menu|remove_at", () => ({ rid: made.default_menu, position: 0 }), value((v) => v === made.item)],
  ["plugin:menu|insert", () => ({ rid: made.default_menu, items: [made.item], position: 4 }), value((v) => v === null)],
  ["plugin:menu|items", () => ({ rid: made.default_menu }),
    value((v) => v.length === 5 && v[4].rid === made.item && (made.file_menu = v[0].rid) > 0)],
  ["plugin:menu|get", () => ({ rid: made.default_menu, id: "probe-item" }),
    value((v) => v.rid === made.item && v.kind === "normal")],
  ["plugin:menu|text", () => ({ rid: made.item }), value((v) => v === "Probe")],
  ["plugin:menu|set_text", () => ({ rid: made.item, text: "Probe 2" }), value((v) => v === null)],
  ["plugin:menu|is_enabled", () => ({ rid: made.item }), value((v) => v === true)],
  ["plugin:menu|set_enabled", () => ({ rid: made.item, enabled: true }), value((v) => v === null)],
  ["plugin:menu|is_checked", () => ({ rid: made.item }), fails("is not a check item")],
  ["plugin:menu|set_checked", () => ({ rid: made.item, checked: true }), fails("is not a check item")],
  ["plugin:menu|set_icon", () => ({ rid: made.item, icon: made.png }), value((v) => v === null)],
  ["plugin:menu|set_accelerator", () => ({ rid: made.item, accelerator: "CmdOrCtrl+Shift+P" }), value((v) => v === null)],
  ["plugin:menu|set_as_app_menu", () => ({ rid: made.default_menu }), value((v) => v === null)],
  ["plugin:menu|set_as_window_menu", () => ({ rid: made.default_menu }), value((v) => v === null)],
  ["plugin:menu|set_as_window_list_menu", () => ({ rid: made.file_menu }), value((v) => v === null)],
  ["plugin:menu|set_as_help_menu", () => ({ rid: made.file_menu }), value((v) => v === null)],
  ["plugin:menu|popup", () => ({ rid: made.file_menu, at: { x: 20, y: 20 } }), value((v) => v === null)],

  ["plugin:path|basename", { path: "/a/b/c.txt", ext: ".txt" }, value((v) => v === "c")],
  ["plugin:path|dirname", { path: "/a/b/c.txt" }, value((v) => v === "/a/b")],
  ["plugin:path|extname", { path: "/a/b/c.tar.gz" }, value((v) => v === ".gz")],
  ["plugin:path|is_absolute", { path: "a/b" }, value((v) => v === false)],
  ["plugin:path|join", { paths: ["a", "b", "../c"] }, value((v) => v === "a/c")],
  ["plugin:path|normalize", { path: "/a//b/./c/.." }, value((v) => v === "/a/b")],
  ["plugin:path|resolve", { paths: ["/x", "y", "z/.."] }, value((v) => v === "/x/y")],
  ["plugin:path|resolve_directory", { directory: "app-data", path: "store" },
    value((v) => v.endsWith("/ai.tavora.workbench.desktop/store"))],
  ["plugin:path|resolve_sidecar", { name: "helper" }, value((v) => v.startsWith("/") && v.endsWith("/helper"))],

  ["plugin:resources|close", () => ({ rid: made.raw }), value((v) => v === null)],

  ["plugin:webview|list", {},
    value((v) => same(v.map((w) => w.label).sort(), ["main", "other"]))],
  ["plugin:webview|position", {}, value((v) => isPoint(v) && v.x === 0 && v.y > 0)],
  ["plugin:webview|size", {}, value((v) => isSize(v) && v.width > 0 && v.height > 0)],
  ["plugin:webview|toggle_devtools", {}, value((v) => v === null)],

  ["plugin:window|title", {}, value((v) => v === "Probe main")],
  ["plugin:window|inner_position", {}, value(isPoint)],
  ["plugin:window|outer_position", {}, value(isPoint)],
  ["plugin:window|inner_size", {}, value((v) => same(v, { width: 800, height: 600 }))],
  ["plugin:window|outer_size", {}, value(isSize)],
  ["plugin:window|scale_factor", {}, value((v) => v === 1)],
  ["plugin:window|theme", {}, value((v) => v === "light" || v === "dark")],
  ...["is_focused", "is_maximized", "is_minimized", "is_fullscreen", "is_always_on_top"].map(
    (flag) => [`plugin:window|${flag}`, {}, value((v) => typeof v === "boolean")]),
  ...["is_visible", "is_resizable", "is_maximizable", "is_minimizable", "is_decorated",
    "is_closable", "is_enabled"].map((flag) => [`plugin:window|${flag}`, {}, value((v) => v === true)]),
  ["plugin:window|list", {}, value((v) => same(v, ["main", "other"]))],
  ["plugin:window|current_monitor", {}, value(isMonitor)],
  ["plugin:window|primary_monitor", {}, value((v) => v === null || isMonitor(v))],
  ["plugin:window|available_monitors", {},
    value((v) => v.length === 1 && isMonitor(v[0]) && same(v[0].size, { width: 1920, height: 1080 }))],
  ["plugin:window|monitor_from_point", { x: 100, y: 100 }, value(isMonitor)],
  ["plugin:window|cursor_position", {}, value(isPoint)],
  ["plugin:window|activity_name", {}, fails("only available on mobile systems")],
  ["plugin:window|scene_identifier", {}, fails("only available on mobile systems")],
  ["plugin:window|toggle_maximize", {}, value((v) => v === null)],
];

// Rows of the failure table that a local page in the main window checks.
const FAILURES = [
  ["plugin:window|close", {}, refusal("plugin:window|close")],
  ["plugin:webview|create_window", { label: "extra", url: "/index.html" }, refusal("plugin:webview|create_window")],
  ["plugin:window|set_title", { title: "changed" }, refusal("plugin:window|set_title")],
  ["plugin:app|exit", {}, refusal("plugin:app|exit")],
  ["plugin:tray|new", {}, "plugin tray not found"],
  ["greet", {}, "Command greet not found"],
  ["plugin:window", {}, refusal("plugin:window")],
  ["Plugin:window|title", {}, "Command Plugin:window|title not found"],
];

const results = [];
const record = (name, answer, verdict) =>
  results.push({ name, answer, ok: verdict === true, detail: verdict === true ? "" : String(verdict) });

async function run_table(rows) {
  for (const [key, args, expect] of rows) {
    const answer = await call(key, typeof args === "function" ? args() : args);
    let verdict;
    try {
      verdict = key.startsWith("plugin:tray|") ? TRAY_NOT_FOUND(answer) : expect(answer);
    } catch (error) {
      verdict = `check threw: ${error.message}`;
    }
    record(key, answer, verdict);
  }
}

async function local_main() {
  const descriptor = Object.getOwnPropertyDescriptor(window, Symbol.for("platform.ipc"));
  record("channel property", null,
    (!descriptor.enumerable && !descriptor.writable && !descriptor.configurable &&
     Object.isFrozen(descriptor.value)) || "the channel property can be changed or enumerated");

  const rows = [...CASES];
  for (const key of PROBE.granted) {
    if (key.startsWith("plugin:tray|")) rows.push([key, {}, TRAY_NOT_FOUND]);
  }
  const covered = new Set(rows.map(([key]) => key));
  const missing = PROBE.granted.filter((key) => !covered.has(key));
  record("every permitted key has a case", missing, missing.length === 0 || `no case for ${missing}`);
  // The pop-up takes the keyboard, so it goes last.
  const popup = rows.findIndex(([key]) => key === "plugin:menu|popup");
  const [popup_row] = rows.splice(popup, 1);
  await run_table(rows);

  // A key press (sent by the test) on the item's accelerator in the menu bar
  // reaches the item's page function.
  const activation = new Promise((resolve) => {
    const poll = setInterval(() => {
      const hit = heard.find((v) => v && v.id === "probe-item");
      if (hit) { clearInterval(poll); resolve(hit); }
    }, 50);
    setTimeout(() => { clearInterval(poll); resolve(null); }, 20000);
  });
  await fetch(`${PROBE.report}/press/ctrl+shift+p`, { method: "POST", body: PROBE.window });
  const hit = await activation;
  record("a menu item's accelerator calls its page function", hit,
    (hit && hit.rid === made.item) || "not called");
  await run_table([popup_row]);

  await run_table(FAILURES.map(([key, args, text]) =>
    [key, args, (a) => (!a.ok && a.error === text) || `expected "${text}"`]));
  const lone = await call("plugin:path|basename", { path: "a\ud800" });
  record("text with a lone surrogate fails the call in the page", lone,
    (!lone.ok && lone.error === "invalid invoke payload: text that is not well-formed Unicode") || "no error");

  const still_open = await call("plugin:window|is_visible", {});
  record("the window stays open after a refused close", still_open, still_open.value === true || "closed");

  // Without the key nothing answers. Answers come in order, so once the next
  // call is answered a reply to the forged one would already have arrived.
  let forged_answered = false;
  const forged = ipc.callback(() => { forged_answered = true; });
  window.webkit.messageHandlers.platformInvoke.postMessage(JSON.stringify({
    cmd: "plugin:app|name", callback: forged, key: "wrong-key-0123456789", page: "0123456789abcdef", payload: {},
  }));
  const after = await call("plugin:app|name", {});
  record("a wrong invoke key gets no answer", after, (after.ok && !forged_answered) || "answered");

  // Answers longer than one delivery come through the channel-data group.
  const side = 512;
  const pixels = Array.from({ length: side * side * 4 }, (_, i) => i % 251);
  const big = await call("plugin:image|new_rgba", { rgba: pixels, width: side, height: side });
  const back = big.ok ? await call("plugin:image|rgba", { rid: big.value }) : big;
  record("a long answer arrives whole, as base64", { length: back.value?.length },
    (back.ok && back.value.length === Math.ceil(pixels.length / 3) * 4 && same(bytes(back.value), pixels)) ||
    back.error || "different pixels");
  await call("plugin:resources|close", { rid: big.value });

  await bounded_resources();
}

// What one web view may hold is bounded, and the page hears so.
async function bounded_resources() {
  const sub = await call("plugin:menu|new", { kind: "submenu", text: "S" });
  const inner = await call("plugin:menu|new", { kind: "submenu", text: "T", items: [sub.value] });
  const cycle = await call("plugin:menu|append", { rid: sub.value, items: [inner.value] });
  record("a menu cycle is refused", cycle,
    (!cycle.ok && cycle.error === `resource id ${inner.value} would contain itself`) || "accepted");
  const shared = await call("plugin:menu|append", { rid: made.default_menu, items: [sub.value] });
  record("a node in another menu is refused", shared,
    (!shared.ok && shared.error === `resource id ${sub.value} is already in a menu`) || "accepted");

  const ids = [];
  let refused = null;
  for (let i = 0; i <= 1024 && refused === null; i++) {
    const answer = await call("plugin:event|listen", { event: "bounded", handler: listener });
    if (answer.ok) ids.push(answer.value); else refused = answer;
  }
  record("listeners stop at 1024 a web view", { listening: ids.length, refused },
    (ids.length === 1024 && refused?.error === "too many listeners in web view `main` (at most 1024)") ||
    "no limit");
  for (const id of ids) await call("plugin:event|unlisten", { event: "bounded", id });
  const again = await call("plugin:event|listen", { event: "bounded", handler: listener });
  record("an unlistened slot can be used again", again, again.ok || again.error);
}

async function everything_refused() {
  const rows = PROBE.granted.map((key) => [key, {}, (a) => (!a.ok && a.error === refusal(key)) || "not refused"]);
  rows.push(["plugin:tray|new", {}, (a) => (!a.ok && a.error === refusal("plugin:tray|new")) || "not refused"]);
  rows.push(["greet", {}, (a) => (!a.ok && a.error === "Command greet not found") || "wrong text"]);
  for (const [key, args, expect] of rows) {
    const answer = await call(key, args);
    record(key, answer, expect(answer));
  }
}

async function main() {
  if (document.readyState === "loading") {
    await new Promise((resolve) => document.addEventListener("DOMContentLoaded", resolve));
  }
  if (!ipc) {
    record("channel present", null, "no channel");
  } else if (LOCAL && PROBE.window === "main") {
    await local_main();
  } else {
    await everything_refused();
  }
  await fetch(`${PROBE.report}/report/${PHASE}`, { method: "POST", body: JSON.stringify(results) });
  if (LOCAL && PROBE.window === "main") location.href = PROBE.remote;
}

main().catch((error) =>
  fetch(`${PROBE.report}/report/${PHASE}`, {
    method: "POST",
    body: JSON.stringify([{ name: "probe script", ok: false, detail: String(error && error.stack || error) }]),
  }));
