// The intro's web page in a real browser: Debian's chromium, driven by
// playwright-core, on a static server of our own on the loopback address.
//
//   WEB_DIR    the page's folder (index.html, intro.js, player.js, intro.wasm)
//   RECORDER   the native recorder, intro-record, whose frames are the reference
//   CHROMIUM   the browser (default: chromium on PATH)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { BROWSER_ARGS, canvasHash, findChromium, serve, frameHashes } from './serve.mjs';

const webDir = process.env.WEB_DIR;
const recorder = process.env.RECORDER;
const chromiumPath = findChromium();
if (!webDir || !recorder || !chromiumPath) {
  console.error('intro.test.mjs: set WEB_DIR and RECORDER, and have chromium on PATH (or CHROMIUM)');
  process.exit(2);
}

const FRAME_HZ = 25175000 / (800 * 449);  // the mode's 70.086 frames a second
// Frames compared with the recorder: the first ones, where start-up's picture
// and the first wave and typer steps show, and later ones well into the text.
const CHECKED_FRAMES = [1, 2, 3, 4, 35, 141, 700, 1500];
const LAST_FRAME = Math.max(...CHECKED_FRAMES);

// The recorder's "frame hash" lines, and the closing message it printed after them.
async function record(frames) {
  const out = await new Promise((resolve, reject) => {
    execFile(recorder, ['--frames', String(frames), '--hashes'],
             { encoding: 'latin1', maxBuffer: 64 << 20 },
             (error, stdout) => (error ? reject(error) : resolve(stdout)));
  });
  const { hashes, rest } = frameHashes(out);
  return { hashes, message: rest };
}

// Runs while the browser starts; a sanitizer build of the recorder takes its time.
let recording;
let server;
let base;
let browser;

before(async () => {
  recording = record(LAST_FRAME);
  recording.catch(() => {});  // reported by the tests that wait for it
  server = await serve(path.resolve(webDir));
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await chromium.launch({
    executablePath: chromiumPath,
    args: BROWSER_ARGS,
  });
});

after(async () => {
  await recording?.catch(() => {});
  await browser?.close();
  server?.close();
});

async function open(query = '', options = {}) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 }, ...options });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  page.on('requestfailed', (request) => errors.push(new Error(`failed: ${request.url()}`)));
  page.on('response', (response) => {
    if (!response.ok()) errors.push(new Error(`${response.status()}: ${response.url()}`));
  });
  // Nothing but the page's own files may be asked for.
  page.on('request', (request) => {
    if (!request.url().startsWith(base)) errors.push(new Error(`outside request: ${request.url()}`));
  });
  await page.goto(base + query);
  await page.waitForFunction(() => window.intro !== undefined);
  page.errors = errors;
  return page;
}

test('the module imports nothing and exports its entry points', () => {
  const module = new WebAssembly.Module(fs.readFileSync(path.join(webDir, 'intro.wasm')));
  assert.deepEqual(WebAssembly.Module.imports(module), []);
  const exported = WebAssembly.Module.exports(module).map((e) => e.name);
  for (const name of ['memory', 'web_start', 'web_run', 'web_key', 'web_frame_rgba',
                      'web_frame_number', 'web_exited', 'web_message', 'web_message_length',
                      'web_key_count', 'web_key_name', 'web_key_event', 'web_dot_clock_hz',
                      'web_dots_per_frame'])
    assert.ok(exported.includes(name), `${name} is exported`);
});

test('the clock keeps 70 frames a second and catches up after a stall', async () => {
  const page = await open();
  await page.waitForFunction(() => window.intro.frame >= 0);
  const sample = () => page.evaluate(() => ({ t: performance.now(), turns: window.intro.turns }));
  const start = await sample();
  await page.waitForTimeout(1500);
  // A quarter of a second without animation frames: the missed ones are run late.
  await page.evaluate(() => {
    const until = performance.now() + 250;
    while (performance.now() < until) {}
  });
  await page.waitForTimeout(2000);
  const end = await sample();
  const rate = ((end.turns - start.turns) * 1000) / (end.t - start.t);
  assert.ok(Math.abs(rate - FRAME_HZ) <= 2, `${rate.toFixed(2)} frames a second`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('only the Esc make code as the last byte before a sample ends the intro', async () => {
  const cases = [
    { keys: async (k) => k.press('Escape'), exits: false, why: 'released before the sample' },
    { keys: async (k) => { await k.down('Escape'); await k.press('Space'); },
      exits: false, why: 'another key after it' },
    { keys: async (k) => k.press('KeyA'), exits: false, why: 'another key' },
    { keys: async (k) => { await k.down('ArrowUp'); await k.down('Escape'); },
      exits: true, why: 'held down' },
  ];
  for (const c of cases) {
    const page = await open('?manual');
    await page.evaluate(() => window.intro.step(5));
    await c.keys(page.keyboard);
    await page.evaluate(() => window.intro.step(1));
    assert.equal(await page.evaluate(() => window.intro.exited), c.exits, c.why);
    // Ended in the very turn whose sample saw it.
    if (c.exits) assert.equal(await page.evaluate(() => window.intro.turns), 6);
    await page.close();
  }
});

// The window's rule (lib/view's layout_for, which tests/view checks), in
// device pixels, as intro.wasm exports it: the largest 4:3 rectangle the
// window holds, and the whole multiples of the frame in it.
const ruleModule = new WebAssembly.Instance(
  new WebAssembly.Module(fs.readFileSync(path.join(webDir, 'intro.wasm'))), {}).exports;
function windowRule(width, height) {
  const [, , w, h, sx, sy] = new Int32Array(ruleModule.memory.buffer, ruleModule.web_layout(width, height), 6);
  return { w, h, sx, sy };
}

test('the monitor follows the window\'s rule: 4:3, whole multiples, smoothed to fill', async () => {
  const windows = [
    { width: 1280, height: 720, deviceScaleFactor: 1 },
    { width: 1280, height: 720, deviceScaleFactor: 2 },
    { width: 800, height: 1000, deviceScaleFactor: 1 },
    { width: 300, height: 200, deviceScaleFactor: 1 },
    { width: 1000, height: 130, deviceScaleFactor: 1.5 },
    // A phone held upright: before, 267 x 200, 68 % of the width.
    { width: 390, height: 844, deviceScaleFactor: 3 },
  ];
  for (const w of windows) {
    const page = await open('?manual', {
      viewport: { width: w.width, height: w.height },
      deviceScaleFactor: w.deviceScaleFactor,
    });
    await page.evaluate(() => window.intro.step(3));
    const box = await page.evaluate(() => {
      const m = document.getElementById('monitor');
      const r = m.getBoundingClientRect();
      const c = document.getElementById('frame');
      // The monitor's pixels: a block of the frame's first pixel row, sharp.
      const data = m.getContext('2d').getImageData(0, 0, m.width, m.height).data;
      return { x: r.x, y: r.y, w: r.width, h: r.height, rendering: getComputedStyle(m).imageRendering,
               backing: [c.width, c.height], monitor: [m.width, m.height], shown: data.some((v, i) => (i & 3) !== 3 && v !== 0) };
    });
    const dpr = w.deviceScaleFactor;
    const label = JSON.stringify({ w, box });
    const rule = windowRule(Math.floor(w.width * dpr), Math.floor(w.height * dpr));
    assert.deepEqual(box.backing, [320, 400], label);
    assert.deepEqual(box.monitor, [320 * rule.sx, 400 * rule.sy], `whole multiples ${label}`);
    assert.equal(box.rendering, 'auto', `smoothed ${label}`);
    assert.ok(box.shown, `the frame is on the monitor ${label}`);
    assert.ok(Math.abs(box.w * dpr - rule.w) <= 1 && Math.abs(box.h * dpr - rule.h) <= 1, `the rule's size ${label}`);
    assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.w <= w.width + 0.01 &&
              box.y + box.h <= w.height + 0.01, `inside ${label}`);
    assert.ok(Math.abs(box.x - (w.width - box.x - box.w)) <= 1, `centred ${label}`);
    assert.ok(Math.abs(box.y - (w.height - box.y - box.h)) <= 1, `centred ${label}`);
    // It fills the window's width or its height.
    assert.ok(box.w >= w.width - 1 || box.h >= w.height - 1, `fills ${label}`);
    await page.close();
  }
});

test('Esc held ends the intro and the text screen shows its four lines', async () => {
  const page = await open();
  await page.waitForFunction(() => window.intro.frame >= 10);
  await page.keyboard.down('Escape');
  await page.waitForFunction(() => window.intro.exited, null, { timeout: 5000 });
  await page.keyboard.up('Escape');

  const { message } = await recording;
  assert.equal(message.length, 4);
  assert.deepEqual(await page.evaluate(() => window.intro.message), message);
  const screen = await page.evaluate(() => {
    const text = document.getElementById('text');
    const style = getComputedStyle(text);
    return {
      lines: text.textContent.replace(/\n$/, '').split('\n'),
      colour: style.color,
      background: style.backgroundColor,
      whiteSpace: style.whiteSpace,
      canvasShown: getComputedStyle(document.getElementById('monitor')).display !== 'none',
    };
  });
  assert.deepEqual(screen.lines, message);
  assert.equal(screen.colour, 'rgb(170, 170, 170)');
  assert.equal(screen.background, 'rgb(0, 0, 0)');
  assert.equal(screen.whiteSpace, 'pre');
  assert.equal(screen.canvasShown, false);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the canvas shows the recorder\'s frames', async () => {
  const page = await open('?manual');
  let at = 0;
  for (const frame of CHECKED_FRAMES) {
    // Frame k is scanned out while the loop's turn k + 1 waits for its retrace.
    const shown = await page.evaluate((n) => window.intro.step(n), frame + 1 - at);
    at = frame + 1;
    assert.equal(shown, frame);
    assert.equal(await canvasHash(page), (await recording).hashes.get(frame), `frame ${frame}`);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the clock brings the same frame to the canvas and stops there on ?stop', async () => {
  const stop = 105;
  const page = await open(`?stop=${stop}`);
  await page.waitForFunction((n) => window.intro.frame >= n, stop, { timeout: 15000 });
  await page.waitForTimeout(100);
  assert.equal(await page.evaluate(() => window.intro.frame), stop);
  assert.equal(await page.evaluate(() => window.intro.turns), stop + 1);
  assert.equal(await canvasHash(page), (await recording).hashes.get(stop));
  await page.close();
});

test('the page says to hold Esc near the picture, and without JavaScript says it needs it at the top', async () => {
  const page = await open('?manual');
  const hint = await page.evaluate(() => {
    const e = document.getElementById('hint');
    const r = e.getBoundingClientRect();
    return { text: e.textContent, shown: getComputedStyle(e).display !== 'none' && r.height > 0, y: r.y };
  });
  assert.equal(hint.text, 'Hold Esc to end the intro.');
  assert.ok(hint.shown);
  await page.close();

  const context = await browser.newContext({ javaScriptEnabled: false, viewport: { width: 1280, height: 720 } });
  const off = await context.newPage();
  await off.goto(base);
  const note = await off.evaluate(() => {
    const e = document.getElementById('no-script');
    const r = e.getBoundingClientRect();
    // What is painted at the note's place is the note.
    const top = document.elementFromPoint(r.x + 5, r.y + 5);
    return { text: e.textContent, y: r.y, onTop: top === e };
  });
  assert.equal(note.text, 'The intro needs JavaScript and WebAssembly.');
  assert.ok(note.y < 50 && note.onTop, JSON.stringify(note));
  await context.close();
});
