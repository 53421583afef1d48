// What the browser tests and the measurements share: a static server for the
// page on the loopback address, the browser to open it in, the hash of what
// a page's canvas shows, the recorder's hashes to compare it with, and what
// the browser asks when a page is closed.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };

// Serves the files of `root` on 127.0.0.1 at a free port; resolves to the server.
export function serve(root) {
  root = path.resolve(root);
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = path.join(root, name === '/' ? 'index.html' : name);
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {
      'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The browser named by CHROMIUM, else the first chromium on PATH; null if none.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch {}
    }
  }
  return null;
}

// Flags for a browser without a display or a GPU, whose timers and animation
// frames run at full rate whether or not anyone looks.
export const BROWSER_ARGS = ['--disable-gpu', '--disable-background-timer-throttling',
                             '--disable-renderer-backgrounding',
                             '--disable-backgrounding-occluded-windows'];

// FNV-1a (64-bit) of the canvas's pixels as rgb24, as the recorder hashes its frames.
export function canvasHash(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('frame');
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let lo = 0x84222325;
    let hi = 0xcbf29ce4;
    for (let i = 0; i < data.length; ++i) {
      if ((i & 3) === 3) {
        if (data[i] !== 255) return `alpha ${data[i]} at pixel ${i >> 2}`;
        continue;
      }
      lo = (lo ^ data[i]) >>> 0;
      // h * (2^40 + 0x1b3) mod 2^64, in 32-bit halves.
      const a = lo * 0x1b3;
      const carry = Math.floor(a / 0x100000000);
      hi = (Math.imul(hi, 0x1b3) + Math.imul(lo, 1 << 8) + carry) >>> 0;
      lo = a >>> 0;
    }
    return hi.toString(16).padStart(8, '0') + lo.toString(16).padStart(8, '0');
  });
}

// intro-record --hashes' output: the "FRAME HASH" lines it starts with, as a
// Map from frame number to hash, and the lines after them (the intro's
// closing message).
export function frameHashes(text) {
  const hashes = new Map();
  const rest = [];
  for (const line of text.replace(/\n$/, '').split('\n')) {
    const m = /^(\d+) ([0-9a-f]{16})$/.exec(line);
    if (m && rest.length === 0) hashes.set(Number(m[1]), m[2]);
    else rest.push(line);
  }
  return { hashes, rest };
}

// What the browser asks when the page is closed: the beforeunload dialog's
// type, or null when it asks nothing in 1.5 s. The dialog is dismissed, so
// the page stays open. The same calls in playwright-core and puppeteer-core.
export async function leavePrompt(page) {
  const asked = new Promise((resolve) => {
    page.once('dialog', async (dialog) => { resolve(dialog.type()); await dialog.dismiss(); });
    setTimeout(() => resolve(null), 1500);
  });
  await page.close({ runBeforeUnload: true });
  return asked;
}
