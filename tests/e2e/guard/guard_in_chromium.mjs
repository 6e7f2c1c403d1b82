// SPDX-License-Identifier: MIT
// The shipped page guard script in headless Chromium. Input is real: key and
// mouse events go through the DevTools input domain, so the engine itself
// builds the keydown and contextmenu events. The pages record, in their own
// listeners, what reached them and whether the default was prevented.
//
// node guard_in_chromium.mjs --printer PATH_TO_print_guard_script --chromium PATH
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {existsSync, mkdtempSync, rmSync} from 'node:fs';
import {createServer} from 'node:http';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {parseArgs} from 'node:util';

const require = createRequire(new URL('../../js/package.json', import.meta.url));
const {chromium} = require('playwright-core');

const {values: options} = parseArgs({
  options: {printer: {type: 'string'}, chromium: {type: 'string', default: '/usr/bin/chromium'}},
});

const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
const TIMEOUT_MS = 60_000;

// Every page logs each event in two steps: its capture listener on the document
// (registered after the guard's, so it runs whatever the guard does to
// propagation) adds an entry, and its bubbling listener on the window fills in
// where the event arrived and whether it was prevented.
const RECORDER = `<script>
  window.guardLog = [];
  const entries = new WeakMap();
  function record(event, where) {
    const entry = entries.get(event);
    if (entry) Object.assign(entry, { where, prevented: event.defaultPrevented });
  }
  for (const type of ['contextmenu', 'keydown', 'keyup']) {
    document.addEventListener(type, (event) => {
      const entry = { type, key: event.key, target: event.target.id || event.target.nodeName,
                      where: 'nowhere', prevented: null };
      entries.set(event, entry);
      guardLog.push(entry);
    }, true);
    addEventListener(type, (event) => record(event, 'window'));
  }
</script>`;

const IMAGE =
    'data:image/svg+xml,<svg xmlns=\'http://www.w3.org/2000/svg\' width=\'40\' height=\'40\'>' +
    '<rect width=\'40\' height=\'40\' fill=\'teal\'/></svg>';

const COMMON_BODY = `
<div id="keys" tabindex="0">key target</div>
<input id="text" type="text" value="text">
<textarea id="area">area</textarea>
<div id="editable" contenteditable="true">edit <b id="editable-inner">here</b>
  <span id="editable-island" contenteditable="false">fixed</span></div>
<a id="link" href="#nowhere">a link</a>
<p id="plain">Plain words of the page.</p>`;

const PAGES = {
  '/top.html': `<!doctype html><html><head>${RECORDER}</head><body>
${COMMON_BODY}
<input id="checkbox" type="checkbox">
<input id="input-button" type="button" value="input button">
<img id="image" src="${IMAGE}" width="40" height="40" alt="">
<select id="select"><option>one</option><option>two</option></select>
<button id="button">button</button>
<div id="shadow-host"></div>
<span id="stopper">menu of the page's own</span>
<iframe id="frame" src="/frame.html" width="700" height="220"></iframe>
<script>
  document.getElementById('shadow-host').attachShadow({ mode: 'open' }).innerHTML =
      '<input id="shadow-input" value="inside a shadow root">';
  document.getElementById('stopper').addEventListener('contextmenu', (event) => {
    record(event, 'stopper');
    event.stopPropagation();
  });
</script>
</body></html>`,
  '/frame.html': `<!doctype html><html><head>${RECORDER}</head><body>${COMMON_BODY}</body></html>`,
};

// Right-clicks. allowed: the engine's own menu may show (default not prevented).
const CONTEXT_MENU_CASES = [
  {doc: 'top', selector: '#text', allowed: true},
  {doc: 'top', selector: '#checkbox', allowed: true},
  {doc: 'top', selector: '#input-button', allowed: true},
  {doc: 'top', selector: '#area', allowed: true},
  {doc: 'top', selector: '#editable-inner', allowed: true},
  {doc: 'top', selector: '#editable-island', allowed: false},
  {doc: 'top', selector: '#link', allowed: false},
  {doc: 'top', selector: '#image', allowed: false},
  {doc: 'top', selector: '#select', allowed: false},
  {doc: 'top', selector: '#button', allowed: false},
  {doc: 'top', selector: '#plain', allowed: false},
  {doc: 'top', selector: '#plain', selectText: true, allowed: false},
  // The document sees the shadow host, not the input inside it.
  {doc: 'top', selector: '#shadow-input', target: 'shadow-host', allowed: false},
  // The guard listens in the capture phase, so a page listener that stops
  // propagation at the target is too late to keep the engine's menu.
  {doc: 'top', selector: '#stopper', where: 'stopper', allowed: false},
  {doc: 'frame', selector: '#text', allowed: true},
  {doc: 'frame', selector: '#area', allowed: true},
  {doc: 'frame', selector: '#editable-inner', allowed: true},
  {doc: 'frame', selector: '#link', allowed: false},
  {doc: 'frame', selector: '#plain', allowed: false},
];

const MODIFIERS = {
  Alt: {bit: 1, key: 'Alt', code: 'AltLeft', vk: 18},
  Ctrl: {bit: 2, key: 'Control', code: 'ControlLeft', vk: 17},
  Meta: {bit: 4, key: 'Meta', code: 'MetaLeft', vk: 91},
  Shift: {bit: 8, key: 'Shift', code: 'ShiftLeft', vk: 16},
};

const F12 = {
  key: 'F12',
  code: 'F12',
  vk: 123
};
const letter = (key, code = `Key${key.toUpperCase()}`) => ({key, code, vk: code.charCodeAt(3)});

// Key presses. The modifiers are pressed before the key and released after it.
const KEY_CASES = [
  {mods: [], ...F12, swallowed: true},
  {mods: ['Shift'], ...F12, swallowed: true},
  {mods: ['Ctrl'], ...F12, swallowed: true},
  {mods: ['Alt', 'Ctrl', 'Meta', 'Shift'], ...F12, swallowed: true},
  {mods: ['Ctrl', 'Shift'], ...letter('I'), swallowed: true},
  {mods: ['Ctrl', 'Shift'], ...letter('J'), swallowed: true},
  {mods: ['Ctrl', 'Shift'], ...letter('C'), swallowed: true},
  {mods: ['Meta', 'Shift'], ...letter('I'), swallowed: true},
  {mods: ['Meta', 'Shift'], ...letter('J'), swallowed: true},
  {mods: ['Meta', 'Shift'], ...letter('C'), swallowed: true},
  {mods: ['Alt', 'Ctrl', 'Shift'], ...letter('I'), swallowed: true},
  // Caps Lock on: Shift gives the small letter.
  {mods: ['Ctrl', 'Shift'], ...letter('i'), swallowed: true},
  {mods: ['Ctrl'], ...letter('u'), swallowed: true},
  {mods: ['Ctrl', 'Shift'], ...letter('U'), swallowed: true},
  {mods: ['Meta'], ...letter('u'), swallowed: true},
  // A layout whose "u" sits on another physical key.
  {mods: ['Ctrl'], ...letter('u', 'KeyF'), vk: 85, swallowed: true},
  {mods: ['Alt', 'Shift'], ...letter('I'), swallowed: false},
  {mods: ['Ctrl'], ...letter('i'), swallowed: false},
  {mods: ['Ctrl'], ...letter('j'), swallowed: false},
  {mods: ['Ctrl'], ...letter('c'), swallowed: false},
  {mods: ['Ctrl', 'Shift'], ...letter('K'), swallowed: false},
  {mods: ['Shift'], ...letter('I'), swallowed: false},
  {mods: [], ...letter('i'), swallowed: false},
  {mods: [], ...letter('u'), swallowed: false},
  {mods: ['Ctrl', 'Shift'], key: 'F2', code: 'F2', vk: 113, swallowed: false},
  // A layout whose I key produces no Latin letter.
  {mods: ['Ctrl', 'Shift'], key: '\u0428', code: 'KeyI', vk: 73, swallowed: false},
];

const describeKeys = (c) => [...c.mods, `${c.key} (${c.code})`].join('+');

let userDataDir;
let server;
let context;
let page;
let cdp;
const docs = {};

before(async () => {
  assert.ok(options.printer, '--printer is required');
  assert.ok(existsSync(options.chromium), `no Chromium at ${options.chromium}`);
  const script = execFileSync(options.printer, {encoding: 'utf8'});

  server = createServer((request, response) => {
    const body = PAGES[new URL(request.url, 'http://host').pathname];
    response.writeHead(
        body ? 200 : 404,
        {'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store'});
    response.end(body ?? '');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

  userDataDir = mkdtempSync(path.join(tmpdir(), 'guard-chromium-'));
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: options.chromium,
    headless: true,
    args: CHROMIUM_FLAGS,
    timeout: TIMEOUT_MS,
  });
  context.setDefaultTimeout(TIMEOUT_MS);
  page = context.pages()[0] ?? await context.newPage();
  cdp = await context.newCDPSession(page);
  // A document-creation script: it runs in every new document, child frames
  // included, before the page's own scripts. The page domain must be enabled on
  // this session, or the script is registered but never runs.
  await cdp.send('Page.enable');
  await cdp.send('Page.addScriptToEvaluateOnNewDocument', {source: script});
  await page.goto(`${origin()}/top.html`);
  docs.top = page.mainFrame();
  docs.frame = page.frame({url: /\/frame\.html$/});
  assert.ok(docs.frame, 'the iframe did not load');
});

after(async () => {
  await context?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
  if (userDataDir) rmSync(userDataDir, {recursive: true, force: true});
});

function origin() {
  return `http://127.0.0.1:${server.address().port}`;
}

// Runs the input and returns the `count` records it caused in the document.
async function recorded(doc, count, input) {
  const start = await doc.evaluate(() => guardLog.length);
  await input();
  await doc.waitForFunction((n) => guardLog.length >= n, start + count);
  return doc.evaluate((s) => guardLog.slice(s), start);
}

async function rightClick(doc, selector) {
  const box = await doc.locator(selector).boundingBox();
  const at = {x: box.x + box.width / 2, y: box.y + box.height / 2};
  await cdp.send('Input.dispatchMouseEvent', {type: 'mouseMoved', ...at});
  await cdp.send(
      'Input.dispatchMouseEvent',
      {type: 'mousePressed', ...at, button: 'right', buttons: 2, clickCount: 1});
  await cdp.send(
      'Input.dispatchMouseEvent',
      {type: 'mouseReleased', ...at, button: 'right', buttons: 0, clickCount: 1});
}

async function sendKey(type, {key, code, vk, text}, modifiers) {
  await cdp.send('Input.dispatchKeyEvent', {
    type,
    key,
    code,
    modifiers,
    windowsVirtualKeyCode: vk,
    nativeVirtualKeyCode: vk,
    ...(text ? {text, unmodifiedText: text} : {}),
  });
}

// Presses the modifiers, then the key, then releases all in reverse order.
async function press(c) {
  let modifiers = 0;
  for (const name of c.mods) {
    modifiers |= MODIFIERS[name].bit;
    await sendKey('rawKeyDown', MODIFIERS[name], modifiers);
  }
  const typesText = c.key.length === 1 &&
      !(modifiers & (MODIFIERS.Ctrl.bit | MODIFIERS.Meta.bit | MODIFIERS.Alt.bit));
  await sendKey(
      typesText ? 'keyDown' : 'rawKeyDown', {...c, text: typesText ? c.key : undefined}, modifiers);
  await sendKey('keyUp', c, modifiers);
  for (const name of [...c.mods].reverse()) {
    await sendKey('keyUp', MODIFIERS[name], modifiers);
    modifiers &= ~MODIFIERS[name].bit;
  }
}

test('right-click shows the engine menu only on text fields', async (t) => {
  for (const c of CONTEXT_MENU_CASES) {
    const name = `${c.doc} ${c.selector}${c.selectText ? ' (selected)' : ''}`;
    await t.test(name, async () => {
      const doc = docs[c.doc];
      if (c.selectText) {
        await doc.locator(c.selector).evaluate((e) => getSelection().selectAllChildren(e));
      }
      const [event] = await recorded(doc, 1, () => rightClick(doc, c.selector));
      assert.deepEqual(event, {
        type: 'contextmenu',
        key: undefined,
        where: c.where ?? 'window',
        prevented: !c.allowed,
        target: c.target ?? c.selector.slice(1),
      });
    });
  }
});

test('keyboard context menu follows the focused element', async (t) => {
  const cases = [
    {selector: '#text', keys: {mods: ['Shift'], key: 'F10', code: 'F10', vk: 121}, allowed: true},
    {
      selector: '#text',
      keys: {mods: [], key: 'ContextMenu', code: 'ContextMenu', vk: 93},
      allowed: true
    },
    {
      selector: '#button',
      keys: {mods: [], key: 'ContextMenu', code: 'ContextMenu', vk: 93},
      allowed: false
    },
  ];
  for (const c of cases) {
    await t.test(`${describeKeys(c.keys)} on ${c.selector}`, async () => {
      await page.locator(c.selector).focus();
      // Modifier and key down, the menu, key and modifier up.
      const events = await recorded(docs.top, 3 + 2 * c.keys.mods.length, () => press(c.keys));
      const menus = events.filter((e) => e.type === 'contextmenu');
      assert.deepEqual(
          menus.map((e) => [e.target, e.where, e.prevented]),
          [[c.selector.slice(1), 'window', !c.allowed]]);
    });
  }
});

test('developer-tools and view-source shortcuts are swallowed on keydown only', async (t) => {
  for (const docName of ['top', 'frame']) {
    for (const c of KEY_CASES) {
      await t.test(`${docName} ${describeKeys(c)}`, async () => {
        const doc = docs[docName];
        await doc.locator('#keys').focus();
        const events = await recorded(doc, 2 + 2 * c.mods.length, () => press(c));
        for (const e of events) assert.deepEqual([e.target, e.where], ['keys', 'window'], e.key);
        const main = events.filter((e) => e.key === c.key);
        assert.deepEqual(
            main.map((e) => [e.type, e.prevented]), [['keydown', c.swallowed], ['keyup', false]]);
        // Modifier keys on their own are never swallowed.
        assert.deepEqual(events.filter((e) => e.key !== c.key && e.prevented), []);
      });
    }
  }
});

test('the script adds no global names and survives odd events', async () => {
  const probe = () => {
    const errors = [];
    addEventListener('error', (e) => errors.push(String(e.message)));
    const dispatch = (event) => !document.body.dispatchEvent(event);
    return {
      names: Object.getOwnPropertyNames(window).sort(),
      f12Prevented:
          dispatch(new KeyboardEvent('keydown', {key: 'F12', cancelable: true, bubbles: true})),
      // No key at all: the guard must neither throw nor swallow it.
      keylessPrevented: dispatch(new Event('keydown', {cancelable: true, bubbles: true})),
      errors,
    };
  };
  const plain = await context.newPage();
  try {
    await plain.goto(`${origin()}/top.html`);
    const unguarded = {top: plain.mainFrame(), frame: plain.frame({url: /\/frame\.html$/})};
    for (const docName of ['top', 'frame']) {
      const without = await unguarded[docName].evaluate(probe);
      const guarded = await docs[docName].evaluate(probe);
      assert.deepEqual([without.f12Prevented, guarded.f12Prevented], [false, true]);
      assert.equal(guarded.keylessPrevented, false);
      assert.deepEqual(guarded.errors, []);
      assert.deepEqual(guarded.names, without.names);
    }
  } finally {
    await plain.close();
  }
});
