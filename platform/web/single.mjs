// Makes a one-file page from a page of the folder form (build/web): the
// page's module script, with every module it imports, bundled by esbuild into
// one inline <script type="module">, and the files the page loads (the
// WebAssembly modules, an EXE, another page) carried inside it, for
// player.js's assetBytes() to read instead of fetching them beside the page.
// Such a page works opened from disk (file://), attached to a mail or on any
// static host.
//
// A page in one file that was cut short (a download that stopped, a mail
// that lost its end) says "this file is damaged or incomplete; download it
// again" wherever it was cut: the page ends with a mark (a comment after
// </body>, after anything intro-make --html adds), and a guard at the top of
// its <head> looks for it once the page is read. A cut inside the guard's
// own script still shows the words, from the style before it.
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

const DAMAGED = 'This file is damaged or incomplete; download it again.';
const END_MARK = ' the end of the page ';
// The words in CSS first: they show unless the guard's script runs, which
// hides them at once and shows them in the page's own box if the end mark is
// missing once the page is read. Without JavaScript they stay hidden: the
// page says then that it needs it.
const guard = `
<style>html:not(.guarded)::before { content: "${DAMAGED}"; display: block; padding: 1em;
  background: #2a1a1a; color: #fff; font: 16px/1.4 system-ui, sans-serif; }</style>
<noscript><style>html::before { content: none !important; }</style></noscript>
<script>
document.documentElement.className += ' guarded';
window.pageCut = function () {
  for (var n = document.documentElement.lastChild; n; n = n.previousSibling)
    if (n.nodeType === 8 && n.data === '${END_MARK}') return false;
  return true;
};
window.pageDamaged = '${DAMAGED}';
document.addEventListener('DOMContentLoaded', function () {
  if (!window.pageCut()) return;
  var box = document.getElementById('failure');
  if (!box) {
    box = document.createElement('div');
    box.id = 'failure';
    box.setAttribute('role', 'alert');
    box.style.cssText = 'margin:1em;padding:1em;background:#2a1a1a;color:#fff;font:16px/1.4 system-ui,sans-serif';
    document.body.appendChild(box);
  }
  var what = document.getElementById('failure-what');
  if (what) what.textContent = window.pageDamaged; else box.textContent = window.pageDamaged;
  var todo = document.getElementById('failure-todo');
  if (todo) todo.textContent = '';
  box.hidden = false;
  document.documentElement.className += ' failed';
});
</script>`;
const charset = page.indexOf('<meta charset="utf-8">');
if (charset < 0) fail(`${pagePath}: no <meta charset="utf-8">`);
const top = charset + '<meta charset="utf-8">'.length;

const end = page.lastIndexOf('</body>');
if (end < 0) fail(`${pagePath}: no </body>`);
const close = page.indexOf('</html>', end);
if (close < 0) fail(`${pagePath}: no </html> after </body>`);
let html = page.slice(0, top) + guard + page.slice(top, end) + carried +
           page.slice(end, close) + `<!--${END_MARK}-->\n` + page.slice(close);
// A function as the replacement: the script's "$&" and the like stay as they are.
html = html.replace(tag, () => `<script type="module">\n${script}</script>`);

const temporary = `${out}.tmp-${process.pid}`;
fs.writeFileSync(temporary, html);
fs.renameSync(temporary, out);
console.log(`${path.basename(out)}: ${Buffer.byteLength(html)} bytes (script ${script.length}` +
            `${figures.length ? `; ${figures.join(', ')}` : ''})`);
