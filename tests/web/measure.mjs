// Figures for the web page: its size, the time from navigation to the first
// frame on the canvas, a start at a later page of the text, and what a second
// of intro costs the browser.
//
//   WEB_DIR=<build>/web node measure.mjs      (from a folder with playwright-core)
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { chromium } from 'playwright-core';
import { BROWSER_ARGS, findChromium, serve } from './serve.mjs';

const webDir = process.env.WEB_DIR;
const chromiumPath = findChromium();
if (!webDir || !chromiumPath) {
  console.error('measure.mjs: set WEB_DIR, and have chromium on PATH (or CHROMIUM)');
  process.exit(2);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;

let total = 0;
let totalGzip = 0;
for (const name of ['index.html', 'intro.js', 'player.js', 'intro.wasm']) {
  const data = fs.readFileSync(path.join(webDir, name));
  const gzip = zlib.gzipSync(data, { level: 9 }).length;
  total += data.length;
  totalGzip += gzip;
  console.log(`${name.padEnd(12)} ${String(data.length).padStart(7)} bytes  (${kib(gzip)} gzipped)`);
}
console.log(`${'page'.padEnd(12)} ${String(total).padStart(7)} bytes  (${kib(totalGzip)} gzipped)`);

const server = await serve(webDir);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({ executablePath: chromiumPath, args: BROWSER_ARGS });

// Navigation to first frame, on a fresh page each time (the server sends
// no-store, so nothing comes from the cache).
const firstFrame = [];
for (let i = 0; i < 7; ++i) {
  const page = await browser.newPage();
  await page.goto(base);
  await page.waitForFunction(() => window.intro?.firstFrameAt != null);
  firstFrame.push(await page.evaluate(() => window.intro.firstFrameAt));
  await page.close();
}
console.log(`navigation to first frame: median ${median(firstFrame).toFixed(1)} ms ` +
            `(${firstFrame.map((t) => t.toFixed(0)).join(', ')})`);

// The module's own work: frames run back to back, without the clock.
{
  const page = await browser.newPage();
  await page.goto(`${base}?manual`);
  await page.waitForFunction(() => window.intro !== undefined);
  const ms = await page.evaluate(() => {
    const start = performance.now();
    window.intro.step(1000);
    return (performance.now() - start) / 1000;
  });
  console.log(`one frame of the module (loop turn + scan-out): ${ms.toFixed(3)} ms`);
  // A start at page k: a fresh machine, then the turns up to page k run
  // without scan-out (what a maker's preview asks for on each edit).
  for (const k of [2, 4]) {
    const times = await page.evaluate((n) => {
      const runs = [];
      for (let i = 0; i < 9; ++i) {
        const start = performance.now();
        window.intro.restart(n);
        runs.push(performance.now() - start);
      }
      return runs;
    }, k);
    console.log(`restart at page ${k}: median ${median(times).toFixed(1)} ms ` +
                `(${times.map((t) => t.toFixed(1)).join(', ')})`);
  }
  await page.close();
}

// CPU over a few seconds: the page's main thread (DevTools' TaskDuration) and
// all of the browser's processes, against an empty page as the baseline.
const browserSession = await browser.newBrowserCDPSession();
async function processCpu() {
  const { processInfo } = await browserSession.send('SystemInfo.getProcessInfo');
  return processInfo.reduce((sum, p) => sum + p.cpuTime, 0);
}
async function cpuPerSecond(url, seconds) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForTimeout(1000);
  const session = await page.context().newCDPSession(page);
  await session.send('Performance.enable');
  const metric = async (name) =>
    (await session.send('Performance.getMetrics')).metrics.find((m) => m.name === name).value;
  const task0 = await metric('TaskDuration');
  const cpu0 = await processCpu();
  const t0 = Date.now();
  await page.waitForTimeout(seconds * 1000);
  const elapsed = (Date.now() - t0) / 1000;
  const task = ((await metric('TaskDuration')) - task0) / elapsed;
  const cpu = ((await processCpu()) - cpu0) / elapsed;
  await page.close();
  return { task, cpu };
}
const idle = await cpuPerSecond('about:blank', 5);
const intro = await cpuPerSecond(base, 5);
const pct = (x) => `${(x * 100).toFixed(1)} %`;
console.log(`CPU per second of intro: main thread ${pct(intro.task)}, ` +
            `all browser processes ${pct(intro.cpu)} (empty page: ${pct(idle.cpu)})`);

await browser.close();
server.close();
