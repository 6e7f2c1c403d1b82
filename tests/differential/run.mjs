// SPDX-License-Identifier: MIT
// Differential test of platform_url against whatwg-url, the reference
// implementation of the URL Standard. A seeded generator mutates the
// web-platform-tests inputs and host-like URLs; all inputs go to the C++
// driver in one batch through a pipe, and every component is compared.
//
// Usage: node run.mjs --driver PATH [--count N] [--seed S] [--show K]
// Exit status: 0 when every difference is explained by the known Unicode
// version gap below, 1 otherwise, 2 on a setup error.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { makeCase } from "./make_case.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../js/package.json"));

function options() {
  const result = { count: 200000, seed: 1, show: 20, driver: null };
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, "");
    if (!(key in result) || i + 1 >= argv.length) {
      console.error(`usage: node run.mjs --driver PATH [--count N] [--seed S] [--show K]`);
      process.exit(2);
    }
    result[key] = key === "driver" ? argv[i + 1] : Number(argv[i + 1]);
  }
  if (!result.driver) {
    console.error("run.mjs: --driver is required");
    process.exit(2);
  }
  return result;
}

// Code points whose UTS #46 status changed in Unicode 15.1, after the system
// ICU (72, Unicode 15.0); whatwg-url's tables are newer. A difference is
// expected for a host that holds one of them.
const NEWER_UNICODE_CODE_POINTS = new Set([
  0x180e, // MONGOLIAN VOWEL SEPARATOR: disallowed, now ignored
  0x206a, 0x206b, 0x206c, 0x206d, 0x206e, 0x206f, // deprecated format characters: now ignored
  0x04c0, // CYRILLIC LETTER PALOCHKA: disallowed, now mapped to U+04CF
  0x2183, // ROMAN NUMERAL REVERSED ONE HUNDRED: disallowed, now mapped to U+2184
  0x2f868, // CJK COMPATIBILITY IDEOGRAPH-2F868: disallowed, now mapped to U+36FC
  0x1e9e, // LATIN CAPITAL LETTER SHARP S: mapped to "ss", now to U+00DF
]);

// Hosts are percent-decoded before domain to ASCII, so look at both forms.
function percentDecode(text) {
  const bytes = Buffer.from(text, "utf8");
  const out = [];
  for (let i = 0; i < bytes.length; ++i) {
    const hex = bytes.subarray(i + 1, i + 3).toString("latin1");
    if (bytes[i] === 0x25 && /^[0-9A-Fa-f]{2}$/.test(hex)) {
      out.push(parseInt(hex, 16));
      i += 2;
    } else {
      out.push(bytes[i]);
    }
  }
  return new TextDecoder().decode(Buffer.from(out));
}

function needsNewerUnicode(text) {
  if (text === null) return false;
  for (const c of text + percentDecode(text)) {
    if (NEWER_UNICODE_CODE_POINTS.has(c.codePointAt(0))) return true;
  }
  return false;
}

// mulberry32: small, fast and reproducible from one 32-bit seed.
function random(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (n) => Math.floor(next() * n),
    pick: (list) => list[Math.floor(next() * list.length)],
    chance: (p) => next() < p,
  };
}

const SCHEMES = ["http", "https", "HTTPS", "ws", "wss", "ftp", "file", "FILE", "blob:https",
                 "data", "javascript", "mailto", "about", "sc", "web+demo", "non-spec", "a1+-.z"];
const HOSTS = [
  "example.com", "EXAMPLE.com.", "www.tavora.ai", "tavora.ai.", "img.tavora.ai", "a..b",
  "xn--zca.com", "xn--a", "xn--", "XN--ZCA", "-x.y", "x-.y", "ab--c", "ß.de", "faß.de", "Bücher.de",
  "βόλος.com", "ｗｗｗ．example．com", "ex%41mple.com", "%zz", "local%2ehost", "%E2%80%8D.x",
  "localhost", "LOCALHOST", "127.0.0.1", "0x7f.1", "0177.0.0.1", "127.1", "4294967295",
  "4294967296", "0x100000000", "1.2.3.4.5", "1.2.3.4.", "256.0.0.1", "0x", "0x.0x", "09.1",
  "1.2.3.08", "[::1]", "[::]", "[1:2:3:4:5:6:7:8]", "[1::2:3]", "[::ffff:1.2.3.4]", "[0::0.0.0.0]",
  "[1:2]", "[::1.2.3]", "[::1.2.3.4.5]", "[1:::2]", "[:1]", "[::1", "[G::1]", "[::01.2.3.4]",
  "a b", "a<b", "a^b", "a|b", "a%00b", "\u00ad", "\u200dx", "x\u200cy", "\u0661.com", "יa",
  "１２７.０.０.１", "\u3002", "a\u3002b", "\ufeffa.com", "\u2260", "=\u0338", "💩.la", "中文.cn",
];
const BASES = [
  "http://example.org/foo/bar", "https://user:pass@example.com:8443/a/b/c?q=1#f", "file:///C:/a/b",
  "file://host/share/file", "file:///", "sc://host/a/b", "sc:/a/b", "sc:opaque", "about:blank",
  "data:text/plain,x", "non-spec:/.//p", "http://[::1]:8080/", "blob:https://a/uuid",
];
const UNICODE = [
  "ß", "é", "É", "ς", "Σ", "а", "ё", "ı", "İ", "ｘ", "Ａ", "１", "．", "。", "｡", "\u00ad",
  "\u200d", "\u200c", "\u0301", "\u0338", "\ufe0f", "\ufeff", "\u2028", "\u00a0", "\u3000",
  "ا", "ب", "א", "中", "日", "한", "ไ", "न", "😀", "\ufffd", "\u2260", "ℌ", "ﬃ", "Ⅸ", "①",
];
const ASCII_SPECIALS = "@:#?/\\[]%^|`{}<>\"' .;=&+$,!~*()";
const CONTROLS = ["\t", "\n", "\r", "\0", "\x01", "\x1f", "\x7f", " "];
const PATH_PIECES = ["..", ".", "%2e", "%2E.", ".%2e", "/../", "/./", "//", "C:", "c|", "/C|/",
                     "\\..\\", "?", "#", "?#", "%", "%zz", "%41", "%7e", "%FF"];
const PORTS = [":", ":0", ":80", ":443", ":21", ":65535", ":65536", ":0080", ":99999999999",
               ":8a", ":+1", ":-1"];

function percentEncode(text) {
  return [...Buffer.from(text, "utf8")]
    .map((b) => "%" + b.toString(16).padStart(2, "0"))
    .join("");
}

function randomIPv4(rng) {
  const parts = [];
  const count = 1 + rng.int(5);
  for (let i = 0; i < count; ++i) {
    const n = rng.chance(0.2) ? rng.int(2 ** 32 + 10) : rng.int(300);
    const form = rng.int(4);
    parts.push(form === 0 ? "0x" + n.toString(16) : form === 1 ? "0" + n.toString(8) : String(n));
  }
  return parts.join(".") + (rng.chance(0.15) ? "." : "");
}

function randomIPv6(rng) {
  const pieces = [];
  const count = rng.int(10);
  for (let i = 0; i < count; ++i) {
    pieces.push(rng.chance(0.3) ? "" : rng.int(0x10000).toString(16));
  }
  let text = pieces.join(":");
  if (rng.chance(0.3)) text = (rng.chance(0.5) ? "::" : "") + text;
  if (rng.chance(0.2)) text += ":" + [0, 0, 0, 0].map(() => rng.int(300)).slice(0, 2 + rng.int(4)).join(".");
  return "[" + text + (rng.chance(0.9) ? "]" : "");
}

function hostLikeUrl(rng) {
  const scheme = rng.pick(SCHEMES);
  const userinfo = rng.chance(0.15) ? rng.pick(["u@", "u:p@", ":@", "@", "a@b@", "u:p:q@"]) : "";
  const host = rng.chance(0.15) ? randomIPv4(rng) : rng.chance(0.1) ? randomIPv6(rng) : rng.pick(HOSTS);
  const port = rng.chance(0.2) ? rng.pick(PORTS) : "";
  const pathPart = rng.chance(0.6) ? "/" + rng.pick(["", "a/b", "x?y#z", "%2e%2E/c", "ñ", "a b"]) : "";
  const slashes = rng.pick(["//", "//", "//", "/", "", "\\\\", "///"]);
  return `${scheme}:${slashes}${userinfo}${host}${port}${pathPart}`;
}

// Mutations of a string, code point by code point.
const MUTATIONS = [
  (cps, rng) => { // flip the case of some letters
    for (let i = 0; i < cps.length; ++i) {
      if (rng.chance(0.3)) cps[i] = rng.chance(0.5) ? cps[i].toUpperCase() : cps[i].toLowerCase();
    }
  },
  (cps, rng) => cps.splice(rng.int(cps.length + 1), 0, "."),
  (cps, rng) => { const i = cps.indexOf("."); if (i >= 0) cps.splice(i, 1, rng.pick(["", "..", "。", "%2e"])); },
  (cps, rng) => { const i = rng.int(cps.length); if (i < cps.length) cps[i] = percentEncode(cps[i]); },
  (cps, rng) => cps.splice(rng.int(cps.length + 1), 0, rng.pick(UNICODE)),
  (cps, rng) => cps.splice(rng.int(cps.length + 1), 0, ...rng.pick(ASCII_SPECIALS)),
  (cps, rng) => cps.splice(rng.int(cps.length + 1), 0, rng.pick(CONTROLS)),
  (cps, rng) => cps.splice(rng.chance(0.5) ? 0 : cps.length, 0, rng.pick(CONTROLS)),
  (cps, rng) => { for (let i = 0; i < cps.length; ++i) if (cps[i] === "/" && rng.chance(0.5)) cps[i] = "\\"; },
  (cps, rng) => cps.splice(rng.int(cps.length + 1), 0, rng.pick(PATH_PIECES)),
  (cps, rng) => cps.splice(rng.int(cps.length + 1), 0, rng.pick(PORTS)),
  (cps, rng) => { const i = rng.int(cps.length); cps.splice(i, 1 + rng.int(4)); },
  (cps, rng) => { const i = rng.int(cps.length); const n = 1 + rng.int(6); cps.splice(i, 0, ...cps.slice(i, i + n)); },
  (cps, rng) => { // new scheme, or none
    const colon = cps.indexOf(":");
    if (colon > 0) cps.splice(0, colon, ...(rng.chance(0.2) ? [] : [...rng.pick(SCHEMES)]));
  },
  (cps, rng) => { // replace the host-looking part after "//"
    const text = cps.join("");
    const start = text.indexOf("//");
    if (start < 0) return;
    let end = start + 2;
    while (end < text.length && !"/?#".includes(text[end])) ++end;
    const host = rng.chance(0.4) ? randomIPv4(rng) : rng.chance(0.3) ? randomIPv6(rng) : rng.pick(HOSTS);
    cps.splice(0, cps.length, ...(text.slice(0, start + 2) + host + text.slice(end)));
  },
];

// Byte-level damage: ill-formed UTF-8.
const BROKEN_BYTES = [[0x80], [0xff], [0xc3], [0xe2, 0x82], [0xf0, 0x9f, 0x98], [0xc0, 0xaf],
                      [0xed, 0xa0, 0x80], [0xf4, 0x90, 0x80, 0x80], [0xf8, 0x88, 0x80, 0x80, 0x80]];

function generate(rng, seeds) {
  let input;
  let base = null;
  if (rng.chance(0.55)) {
    const seed = rng.pick(seeds);
    input = seed.input;
    base = seed.base;
  } else {
    input = hostLikeUrl(rng);
  }
  const cps = [...input];
  const mutations = rng.int(4);
  for (let i = 0; i < mutations; ++i) rng.pick(MUTATIONS)(cps, rng);
  input = cps.join("");

  const choice = rng.next();
  if (choice > 0.8) base = rng.pick(BASES);
  else if (choice > 0.6) base = null;
  else if (choice > 0.5 && base === null) base = rng.pick(BASES);

  let bytes = Buffer.from(input, "utf8");
  if (rng.chance(0.08)) {
    const at = rng.int(bytes.length + 1);
    bytes = Buffer.concat([bytes.subarray(0, at), Buffer.from(rng.pick(BROKEN_BYTES)), bytes.subarray(at)]);
  }
  return { bytes, base };
}

function encodeBatch(cases) {
  const chunks = [];
  for (const { bytes, base } of cases) {
    const header = Buffer.alloc(4);
    header.writeUInt32LE(bytes.length);
    chunks.push(header, bytes);
    const baseBytes = base === null ? null : Buffer.from(base, "utf8");
    const baseHeader = Buffer.alloc(4);
    baseHeader.writeUInt32LE(baseBytes === null ? 0xffffffff : baseBytes.length);
    chunks.push(baseHeader);
    if (baseBytes !== null) chunks.push(baseBytes);
  }
  return Buffer.concat(chunks);
}

function reference(URL, input, base) {
  let url;
  try {
    url = base === null ? new URL(input) : new URL(input, base);
  } catch {
    return "F";
  }
  return [url.href, url.origin, url.protocol, url.username, url.password, url.host, url.hostname,
          url.port, url.pathname, url.search, url.hash].join("\t");
}

function main() {
  const opts = options();
  let URL;
  try {
    ({ URL } = require("whatwg-url"));
  } catch {
    console.error("run.mjs: whatwg-url is missing; run scripts/setup --all (npm ci in tests/js)");
    process.exit(2);
  }
  const wpt = JSON.parse(fs.readFileSync(path.join(here, "../unit/data/wpt/urltestdata.json"), "utf8"));
  const seeds = wpt.filter((c) => typeof c === "object").map((c) => ({ input: c.input, base: c.base }));
  // The domain to ASCII cases join the hosts that generated URLs are made of.
  const toascii = JSON.parse(fs.readFileSync(path.join(here, "../unit/data/wpt/toascii.json"), "utf8"));
  HOSTS.push(...toascii.filter((c) => typeof c === "object").map((c) => c.input));

  const started = Date.now();
  const rng = random(opts.seed);
  const cases = Array.from({ length: opts.count }, () => generate(rng, seeds));

  const run = spawnSync(opts.driver, [], { input: encodeBatch(cases), maxBuffer: 1 << 30 });
  if (run.status !== 0) {
    console.error(`run.mjs: driver failed (status ${run.status}, signal ${run.signal})\n${run.stderr}`);
    process.exit(2);
  }
  const lines = run.stdout.toString("utf8").split("\n");
  lines.pop();
  if (lines.length !== cases.length) {
    console.error(`run.mjs: ${lines.length} results for ${cases.length} inputs`);
    process.exit(2);
  }

  const decoder = new TextDecoder("utf-8", { ignoreBOM: true });
  const mismatches = [];
  let known = 0;
  let failures = 0;
  for (let i = 0; i < cases.length; ++i) {
    const input = decoder.decode(cases[i].bytes);
    const expected = reference(URL, input, cases[i].base);
    if (expected === "F") ++failures;
    if (expected === lines[i]) continue;
    if (needsNewerUnicode(input) || needsNewerUnicode(cases[i].base)) {
      ++known;
      continue;
    }
    mismatches.push({ input, base: cases[i].base, ours: lines[i], reference: expected });
  }

  const seconds = ((Date.now() - started) / 1000).toFixed(1);
  console.log(`differential: ${cases.length} inputs (seed ${opts.seed}), ${failures} failures ` +
              `in the reference, ${mismatches.length} mismatches, ${known} explained by ` +
              `newer Unicode data, ${seconds} s`);
  for (const m of mismatches.slice(0, opts.show)) {
    console.log(JSON.stringify(m));
    console.log("  as a regression case: " + JSON.stringify(makeCase(m.input, m.base)));
  }
  process.exit(mismatches.length === 0 ? 0 : 1);
}

main();
