// Makes a one-file page from a page of the folder form (build/web): the
// page's module script, with every module it imports, bundled by esbuild into
// one inline <script type="module">, and the files the page loads (the
// WebAssembly modules, an EXE, another page) carried inside it, for
// player.js's assetBytes() to read instead of fetching them beside the page.
// Such a page works opened from disk (file://), attached to a mail or on any
// static host.
//
//   node single.mjs OUT.html PAGE.html [NAME=FILE]...
//
// Each NAME=FILE becomes an element before </body>:
//   <script type="application/octet-stream" data-asset="NAME"
//           data-encoding="gzip base64">  (or "base64")
// whose text is FILE's bytes, gzip-compressed when that makes them smaller,
// in base64 lines of 76 characters. gzip rather than deflate-raw: the same
// size but for 18 bytes, a CRC-32 that tells a damaged file from a good one,
// and DecompressionStream('gzip') in more browsers. intro-make --html adds
// the made EXE the same way (lib/maker: page_carrying).
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { bundleModule } from './bundle.mjs';

function fail(message) {
  console.error(`single.mjs: ${message}`);
  process.exit(1);
}

const [out, pagePath, ...assets] = process.argv.slice(2);
if (!out || !pagePath) {
  console.error('usage: node single.mjs OUT.html PAGE.html [NAME=FILE]...');
  process.exit(2);
}

const page = fs.readFileSync(pagePath, 'utf8');
// The page's one module script, beside it, bundled (bundle.mjs).
const tag = /<script type="module" src="([^"]+)"><\/script>/;
const entry = tag.exec(page);
if (!entry) fail(`${pagePath}: no <script type="module" src="..."></script>`);

const script = await bundleModule(path.join(path.dirname(pagePath), entry[1]));
// Either would end the inline script early, or change how its end is found.
if (/<\/script|<!--/i.test(script)) fail(`${entry[1]}: the bundle holds "</script" or "<!--"`);

function base64Lines(bytes) {
  const text = Buffer.from(bytes).toString('base64');
  let lines = '';
  for (let at = 0; at < text.length; at += 76) lines += `${text.slice(at, at + 76)}\n`;
  return lines;
}

let carried = '';
const figures = [];
for (const arg of assets) {
  const at = arg.indexOf('=');
  if (at <= 0) fail(`${arg}: not NAME=FILE`);
  const name = arg.slice(0, at);
  if (!/^[\w.-]+$/.test(name)) fail(`${name}: not a plain file name`);
  const bytes = fs.readFileSync(arg.slice(at + 1));
  const packed = zlib.gzipSync(bytes, { level: 9 });
  const gzip = packed.length < bytes.length;
  carried += `<script type="application/octet-stream" data-asset="${name}" ` +
             `data-encoding="${gzip ? 'gzip base64' : 'base64'}">\n` +
             `${base64Lines(gzip ? packed : bytes)}</script>\n`;
  figures.push(`${name} ${bytes.length}${gzip ? ` -> gzip ${packed.length}` : ''}`);
}

const end = page.lastIndexOf('</body>');
if (end < 0) fail(`${pagePath}: no </body>`);
let html = page.slice(0, end) + carried + page.slice(end);
// A function as the replacement: the script's "$&" and the like stay as they are.
html = html.replace(tag, () => `<script type="module">\n${script}</script>`);

const temporary = `${out}.tmp-${process.pid}`;
fs.writeFileSync(temporary, html);
fs.renameSync(temporary, out);
console.log(`${path.basename(out)}: ${Buffer.byteLength(html)} bytes (script ${script.length}` +
            `${figures.length ? `; ${figures.join(', ')}` : ''})`);
