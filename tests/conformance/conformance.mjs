// The conformance set decoded twice: by the host's libraries, as intro-make
// reads a logo (conformance_pictures), and by the maker module, compiled
// from the Debian sources in /var/cache/intro-build-deps, as the maker page
// reads it (maker_set, maker_check, maker_logo_rgba). The two must give the
// same bytes, pixels or refusal alike; a picture that differs fails with one
// line naming it and both sides' versions of its libraries.
//
//   PICTURES=conformance_pictures MAKER_WASM=maker-pictures.wasm VERSIONS_PNG='host|module' \
//   VERSIONS_GIF=... VERSIONS_JPG=... node conformance.mjs
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { longjmps, wasi } from '../../platform/web/maker/page/wasi.js';

const { PICTURES, MAKER_WASM } = process.env;
if (!PICTURES || !MAKER_WASM) {
  console.error('usage: PICTURES=... MAKER_WASM=... node conformance.mjs');
  process.exit(2);
}
const decoder = new TextDecoder();
const encoder = new TextEncoder();

let m = null;
const { instance } = await WebAssembly.instantiate(fs.readFileSync(MAKER_WASM), {
  wasi_snapshot_preview1: wasi('maker-pictures.wasm', () => m.memory),
  env: longjmps(() => m),
});
m = instance.exports;
m._initialize();
const bytes = (at, size) => new Uint8Array(m.memory.buffer, at, size).slice();
const text = () => decoder.decode(bytes(m.maker_text(), m.maker_text_size()));
m.maker_describe();
const FIELD = JSON.parse(text()).field;
const put = (data) => {
  const at = m.maker_alloc(data.length);
  new Uint8Array(m.memory.buffer, at, data.length).set(data);
  return at;
};
function moduleDecode(name, file) {
  m.maker_set(FIELD.logoName, put(encoder.encode(name)), name.length);
  m.maker_set(FIELD.logo, put(file), file.length);
  if (m.maker_check(FIELD.logo) !== 0) return Buffer.from(`error\n${text()}`);
  m.maker_logo_rgba();
  return Buffer.concat([Buffer.from('rgba\n'), bytes(m.maker_output(), m.maker_output_size())]);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'conformance-'));
let failed = 0;
try {
  execFileSync(PICTURES, ['write', work]);
  const names = fs.readdirSync(work).sort();
  for (const name of names) {
    const file = fs.readFileSync(path.join(work, name));
    const out = path.join(work, `${name}.host`);
    execFileSync(PICTURES, ['decode', path.join(work, name), out]);
    const host = fs.readFileSync(out);
    const module = moduleDecode(name, file);
    const kind = name.split('.').pop().toUpperCase();
    const [hostVersions, moduleVersions] = (process.env[`VERSIONS_${kind}`] ?? '?|?').split('|');
    const says = (b) => decoder.decode(b.subarray(0, b.indexOf(10)));
    if (!host.equals(module)) {
      ++failed;
      console.log(`${name}: the host (${hostVersions}) and the maker module (${moduleVersions}) ` +
                  `decode it differently (${says(host)} against ${says(module)})`);
    } else {
      console.log(`${name}: alike (${says(host)}, ${host.length} bytes)`);
    }
  }
  if (names.length === 0) throw new Error('conformance_pictures wrote no picture');
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
