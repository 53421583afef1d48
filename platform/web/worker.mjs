// Bundles a worker's script with every module it imports (mediabunny from
// npm among them) into one classic script that imports nothing, minified:
// a one-file page carries it and starts it from a blob, and the intro's
// one-file page must stay small.
//
//   node worker.mjs OUT.js ENTRY.js
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

const [out, entry] = process.argv.slice(2);
if (!out || !entry) {
  console.error('usage: node worker.mjs OUT.js ENTRY.js');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const result = await build({
  entryPoints: [entry],
  bundle: true,
  format: 'iife',
  write: false,
  minify: true,
  treeShaking: true,
  legalComments: 'inline',
  charset: 'ascii',
  logLevel: 'error',
  // The packages beside this script (the build tree's npm folder).
  nodePaths: [path.join(here, 'node_modules')],
});
const script = result.outputFiles[0].text;
const temporary = `${out}.tmp-${process.pid}`;
fs.writeFileSync(temporary, script);
fs.renameSync(temporary, out);
console.log(`${path.basename(out)}: ${Buffer.byteLength(script)} bytes`);
