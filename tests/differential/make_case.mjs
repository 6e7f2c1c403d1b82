// SPDX-License-Identifier: MIT
// Prints test cases in the format of urltestdata.json, with the expectations
// of the reference implementation (whatwg-url), for tests/unit/data/url_regressions.json.
// Usage: node make_case.mjs INPUT [BASE]   or   node make_case.mjs --json '[["input", "base"], ...]'
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../js/package.json"));
const { URL } = require("whatwg-url");

export function makeCase(input, base = null) {
  const entry = { input, base };
  let url;
  try {
    url = base === null ? new URL(input) : new URL(input, base);
  } catch {
    return { ...entry, failure: true };
  }
  for (const key of ["href", "origin", "protocol", "username", "password", "host", "hostname",
                     "port", "pathname", "search", "hash"]) {
    entry[key] = url[key];
  }
  return entry;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const pairs = args[0] === "--json" ? JSON.parse(args[1]) : [[args[0], args[1] ?? null]];
  console.log(JSON.stringify(pairs.map(([input, base]) => makeCase(input, base ?? null)), null, 2));
}
