// Bundles a page's module script with every module it imports into one
// module script, with esbuild: the way single.mjs puts a page's script into
// its one-file page, and the folder form's maker (make.js) loads in one
// request rather than a chain of imports, with only what it uses of a
// package (fflate's zip writer); with --worker, a worker's script (mediabunny
// from npm among what it imports) as one classic script.
//
//   node bundle.mjs [--worker] OUT.js ENTRY.js
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

const here = path.dirname(fileURLToPath(import.meta.url));

// The script of `entry` and what it imports, as text: a module script for a
// page (names kept, so that the page can still be followed; only the white
// space goes, which keeps the intro's one-file page small), or with
// `worker` one classic script that imports nothing, minified, which a
// one-file page carries and starts from a blob.
export async function bundleModule(entry, { worker = false } = {}) {
  const bundled = await build({
    entryPoints: [entry],
    bundle: true,
    format: worker ? 'iife' : 'esm',
    write: false,
    ...(worker ? { minify: true }
               : { minifyWhitespace: true, minifyIdentifiers: false, minifySyntax: false }),
    treeShaking: true,
    legalComments: 'inline',
    // Plain ASCII, whatever charset a mail or a server gives the file.
    charset: 'ascii',
    logLevel: 'error',
    // The packages beside this script (the build tree's npm folder).
    nodePaths: [path.join(here, 'node_modules')],
  });
  return bundled.outputFiles[0].text;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const worker = process.argv[2] === '--worker';
  const [out, entry] = process.argv.slice(worker ? 3 : 2);
  if (!out || !entry) {
    console.error('usage: node bundle.mjs [--worker] OUT.js ENTRY.js');
    process.exit(2);
  }
  const script = await bundleModule(entry, { worker });
  const temporary = `${out}.tmp-${process.pid}`;
  fs.writeFileSync(temporary, script);
  fs.renameSync(temporary, out);
  console.log(`${path.basename(out)}: ${Buffer.byteLength(script)} bytes`);
}
