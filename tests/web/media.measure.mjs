// Figures for the maker's downloads: the video (and the GIF) of the default
// length, in seconds from the click to the file, and the longest task the
// page's main thread ran meanwhile, its preview playing: the longest gap
// between two turns of a message loop on the main thread (an upper bound of
// its longest task), and the long tasks (over 50 ms) the browser reports.
//
//   WEB_DIR=<build>/web node media.measure.mjs [video|gif]...
//   (from a folder with playwright-core; default: video)
import path from 'node:path';
import { chromium } from 'playwright-core';
import { BROWSER_ARGS, findChromium, serve } from './serve.mjs';

const webDir = process.env.WEB_DIR;
const chromiumPath = findChromium();
if (!webDir || !chromiumPath) {
  console.error('media.measure.mjs: set WEB_DIR, and have chromium on PATH (or CHROMIUM)');
  process.exit(2);
}
const kinds = process.argv.slice(2).length ? process.argv.slice(2) : ['video'];

const server = await serve(path.resolve(webDir));
const browser = await chromium.launch({ executablePath: chromiumPath, args: BROWSER_ARGS });
try {
  for (const kind of kinds) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
    await page.addInitScript(() => {
      window.downloads = [];
      HTMLAnchorElement.prototype.click = function () { window.downloads.push(this.download); };
    });
    await page.goto(`http://127.0.0.1:${server.address().port}/make.html`);
    await page.evaluate(() => window.maker.ready);
    await page.evaluate(() => {
      window.gaps = { longest: 0, long: [] };
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.gaps.long.push(entry.duration);
      }).observe({ type: 'longtask', buffered: false });
      const channel = new MessageChannel();
      let last = performance.now();
      channel.port1.onmessage = () => {
        const now = performance.now();
        window.gaps.longest = Math.max(window.gaps.longest, now - last);
        last = now;
        if (!window.gaps.stop) setTimeout(() => channel.port2.postMessage(0), 0);
      };
      channel.port2.postMessage(0);
    });
    const started = Date.now();
    await page.click(`#download-${kind}`);
    await page.waitForFunction(() => window.downloads.length > 0, null, { timeout: 600000,
                                                                          polling: 500 });
    const seconds = (Date.now() - started) / 1000;
    const { longest, long, name, frame } = await page.evaluate(() => {
      window.gaps.stop = true;
      return { ...window.gaps, name: window.downloads[0], frame: window.maker.preview.frame };
    });
    console.log(`${name}: ${seconds.toFixed(1)} s for the default length; main thread: longest ` +
                `gap ${longest.toFixed(1)} ms, ${long.length} long tasks` +
                `${long.length ? ` (longest ${Math.max(...long).toFixed(1)} ms)` : ''}; ` +
                `the preview on frame ${frame}`);
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
}
