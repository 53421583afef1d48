// Figures for the maker page: its first load (every file it fetches before
// it is ready to type in, gzipped one by one as a server would send them),
// the time from navigation to ready (on the loopback and over a slower
// line), what the first picture dropped fetches and how long it takes to a
// made EXE with it, and the time a
// keystroke in the last page takes from its input event to the preview
// restarted there with the new EXE (the farthest the intro runs ahead),
// median, 95th percentile and worst of 60, with the template's logo, with
// a truecolour one, and with one too detailed for the room (fitted once,
// when it is dropped: the time that takes is shown too). The preview shows
// the restarted frame at the next animation frame.
//
//   WEB_DIR=<build>/web node maker.measure.mjs   (from a folder with playwright-core)
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { chromium } from 'playwright-core';
import { BROWSER_ARGS, findChromium, serve } from './serve.mjs';

const webDir = process.env.WEB_DIR;
const chromiumPath = findChromium();
if (!webDir || !chromiumPath) {
  console.error('maker.measure.mjs: set WEB_DIR, and have chromium on PATH (or CHROMIUM)');
  process.exit(2);
}

const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor(values.length / 2)];
const p95 = (values) => sorted(values)[Math.ceil(values.length * 0.95) - 1];
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;

// A truecolour picture with more colours than the intro shows, and one
// with fine noise in the blue channel, which only fits once fitted.
const logo = Buffer.alloc(320 * 200 * 4);
const noisy = Buffer.alloc(320 * 200 * 4);
let seed = 1;
for (let i = 0; i < 320 * 200; ++i) {
  const x = i % 320;
  const y = Math.floor(i / 320);
  logo.set([x * 255 / 319, y * 255 / 199, (x ^ y) & 255, 255], i * 4);
  seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
  noisy.set([x * 255 / 319, y * 255 / 199, seed >>> 24, 255], i * 4);
}

const server = await serve(path.resolve(webDir));
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({ executablePath: chromiumPath, args: BROWSER_ARGS });

// The files of webDir the page has fetched since `fetched` was emptied.
const fetched = new Set();
function watch(page) {
  page.on('requestfinished', (request) => {
    const url = new URL(request.url());
    if (url.href.startsWith(base)) fetched.add(decodeURIComponent(url.pathname.slice(1)) || 'index.html');
  });
}
// Prints each file fetched with its size raw and gzipped, and their total
// as `label`; returns the total gzipped.
function sizes(label) {
  let total = 0;
  let totalGzip = 0;
  for (const name of [...fetched].sort()) {
    const data = fs.readFileSync(path.join(webDir, name));
    const gzip = zlib.gzipSync(data, { level: 9 }).length;
    total += data.length;
    totalGzip += gzip;
    console.log(`  ${name.padEnd(20)} ${kib(data.length).padStart(10)} ${kib(gzip).padStart(10)} gzipped`);
  }
  console.log(`  ${label.padEnd(20)} ${kib(total).padStart(10)} ${kib(totalGzip).padStart(10)} gzipped` +
              ` (${totalGzip.toLocaleString('en')} bytes)`);
  fetched.clear();
  return totalGzip;
}

// When the page was ready, in milliseconds from navigation: noted by the
// page itself as window.maker.ready resolves.
function noteReady() {
  let maker;
  Object.defineProperty(window, 'maker', {
    configurable: true,
    get: () => maker,
    set(value) {
      maker = value;
      value.ready.then(() => { window.readyAt = performance.now(); }, () => {});
    },
  });
}
// Navigation to ready on a fresh page each time (the server sends no-store,
// so nothing comes from the cache), `kbit` kbit/s down and up with `rtt` ms
// of round trip, or the loopback as it is. The server sends the files
// uncompressed, so a slow line carries the raw bytes.
async function startUp(label, { kbit = 0, rtt = 0 } = {}) {
  const times = [];
  for (let i = 0; i < 7; ++i) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
    await page.addInitScript(noteReady);
    if (kbit) {
      const session = await page.context().newCDPSession(page);
      const bytes = (kbit * 1000) / 8;
      await session.send('Network.emulateNetworkConditions',
                         { offline: false, latency: rtt, downloadThroughput: bytes, uploadThroughput: bytes });
    }
    await page.goto(`${base}make.html`);
    await page.waitForFunction(() => window.readyAt !== undefined);
    times.push(await page.evaluate(() => window.readyAt));
    await page.close();
  }
  console.log(`navigation to ready, ${label}: median ${median(times).toFixed(0)} ms ` +
              `(${times.map((t) => t.toFixed(0)).join(', ')})`);
}

const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
watch(page);
await page.goto(`${base}make.html`);
await page.evaluate(() => window.maker.ready);
console.log('the first load, fetched before the page is ready:');
sizes('the first load');
await startUp('on the loopback');
await startUp('at 8 Mbit/s, 40 ms round trip', { kbit: 8000, rtt: 40 });

async function keystrokes(label) {
  const times = [];
  await page.focus('#page-4');
  await page.keyboard.press('Control+Home');
  for (let i = 0; i < 60; ++i) {
    // Half on each of the page's first two lines.
    if (i === 30) {
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Home');
    }
    // Overtyping, so that the line keeps its width and the EXE is made.
    await page.keyboard.press('Shift+ArrowRight');
    await page.keyboard.type(i % 2 ? 'X' : 'O');
    const { made, lastUpdate } = await page.evaluate(() => window.maker.state);
    if (!made) throw new Error('the maker refused the edit');
    times.push(lastUpdate);
  }
  console.log(`keystroke to preview, ${label}: median ${median(times).toFixed(1)} ms, ` +
              `p95 ${p95(times).toFixed(1)} ms, worst ${Math.max(...times).toFixed(1)} ms`);
}
await keystrokes("the template's logo");
// Drops the RGBA picture `pixels` as `name`; resolves once the page made
// an EXE with it, with the milliseconds that took.
async function dropLogo(name, pixels) {
  return page.evaluate(async ({ name, data }) => {
    const canvas = new OffscreenCanvas(320, 200);
    canvas.getContext('2d').putImageData(
      new ImageData(new Uint8ClampedArray(Uint8Array.from(atob(data), (c) => c.charCodeAt(0))), 320, 200), 0, 0);
    const blob = await canvas.convertToBlob({ type: 'image/png' });
    const transfer = new DataTransfer();
    transfer.items.add(new File([blob], name, { type: 'image/png' }));
    const started = performance.now();
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    while (document.getElementById('logo-name').textContent !== name)
      await new Promise((resolve) => setTimeout(resolve, 1));
    return performance.now() - started;
  }, { name, data: pixels.toString('base64') });
}
const first = await dropLogo('logo.png', logo);
console.log(`the first picture dropped, to a made EXE: ${first.toFixed(0)} ms; it fetched:`);
sizes('the first picture');
await keystrokes('a truecolour logo');
const fitting = await dropLogo('noisy.png', noisy);
console.log(`dropping a logo to fit, to a made EXE: ${fitting.toFixed(0)} ms ` +
            `(${await page.evaluate(() => document.getElementById('logo-note').textContent)})`);
await keystrokes('a fitted logo');

// What the sysop may paste or import, as the longest the main thread is
// held: a font.txt of 20 MB (refused unread) and a paste of 5 MB into the
// closing message (cut as it comes in). Before: 2.2 s and 3.7 s.
const held = (label, act) => page.evaluate(async ({ act }) => {
  let longest = 0;
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
  });
  observer.observe({ type: 'longtask' });
  const started = performance.now();
  await new Function(`return (${act})()`)();
  await new Promise((resolve) => setTimeout(resolve, 100));
  observer.disconnect();
  return { longest, took: performance.now() - started - 100 };
}, { act: act.toString() }).then(({ longest, took }) =>
  console.log(`${label}: ${took.toFixed(1)} ms to the note, longest task ${longest.toFixed(0)} ms ` +
              '(0: none over 50 ms)'));
await held('a 20 MB font.txt imported', async () => {
  const transfer = new DataTransfer();
  transfer.items.add(new File([new Uint8Array(20 << 20).fill(0x2e)], 'font.txt', { type: 'text/plain' }));
  const input = document.getElementById('font-file');
  input.files = transfer.files;
  input.dispatchEvent(new Event('change'));
  while (document.getElementById('error-font').textContent === '')
    await new Promise((resolve) => setTimeout(resolve, 1));
});
// The largest the glyph editor reads, which the module reads through and refuses.
await held('a font.txt of 250 KB read and refused', async () => {
  document.getElementById('error-font').textContent = '';
  const transfer = new DataTransfer();
  transfer.items.add(new File([`${'; a comment of the font, kept as it is\n'.repeat(6400)}glyph 20\n`],
                              'font.txt', { type: 'text/plain' }));
  const input = document.getElementById('font-file');
  input.files = transfer.files;
  input.dispatchEvent(new Event('change'));
  while (document.getElementById('error-font').textContent === '')
    await new Promise((resolve) => setTimeout(resolve, 1));
});
await held('a 5 MB paste into the message', async () => {
  const area = document.getElementById('message');
  area.focus();
  area.select();
  const transfer = new DataTransfer();
  transfer.setData('text/plain', `${'M'.repeat(999)}\n`.repeat(5000));
  area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));
});
await browser.close();
server.close();
