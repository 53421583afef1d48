// The intro maker's page in a real browser (Debian's chromium through
// playwright-core, as intro.test.mjs): what it makes is compared byte for byte
// with intro-make on the same inputs, and its messages with intro-make's.
//
//   WEB_DIR    the folder with make.html beside the intro's page
//   MAKER      intro-make
//   RECORDER   intro-record, for the preview's frames (when it takes --exe)
//   LOGO_IFF   an IFF logo (the stock resources/logo.iff)
//   FFLATE     fflate's module, to read the ZIPs the page makes
//   CHROMIUM   the browser (default: chromium on PATH)
//   PICTURES   web_pictures, which writes the tests' PNG and GIF files (pictures.mjs)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { chromium } from 'playwright-core';
import { BROWSER_ARGS, canvasHash, findChromium, frameHashes, leavePrompt, serve } from './serve.mjs';
import { gifOf, png, pngOf } from './pictures.mjs';

const webDir = process.env.WEB_DIR;
const introMake = process.env.MAKER;
const recorder = process.env.RECORDER;
const logoIff = process.env.LOGO_IFF;
const chromiumPath = findChromium();
if (!webDir || !introMake || !logoIff || !process.env.FFLATE || !chromiumPath) {
  console.error('maker.test.mjs: set WEB_DIR, MAKER, LOGO_IFF and FFLATE, and have chromium on PATH (or CHROMIUM)');
  process.exit(2);
}
// fflate as the build installs it (FFLATE), which the page bundles.
const { unzipSync } = await import(new URL(`file://${path.resolve(process.env.FFLATE)}`));

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'maker-test-'));

// ------------------------------------------------------------ fixtures

// A truecolour logo with smooth gradients, hard edges and more colours than
// the intro can show, so that the reduction and its dithering both matter.
const LOGO = png(320, 200, (x, y) => {
  const ring = Math.hypot(x - 160, y - 100) < 60;
  return ring ? [255 - y, (x * 3) & 255, 90] : [x * 255 / 319, y * 255 / 199, (x ^ y) & 255];
});

// Noise that depends on the pixel alone (murmur3's finish), 0-255.
function noise(x, y) {
  let h = Math.imul(y * 320 + x, 0x9e3779b9) >>> 0;
  h = Math.imul(h ^ (h >>> 16), 0x85ebca6b) >>> 0;
  h = Math.imul(h ^ (h >>> 13), 0xc2b2ae35) >>> 0;
  return (h ^ (h >>> 16)) & 255;
}

// Gradients with fine noise in the blue channel: too detailed for the room
// the intro has until neighbours of near colours are merged.
const NOISY = png(320, 200, (x, y) => [x * 255 / 319, y * 255 / 199, noise(x, y)]);

// A sky fading from red to blue with a disc of every mix of red and green:
// far more colours than the intro shows, and it fits as it is.
const SKY = png(320, 200, (x, y) => ((x - 200) ** 2 + (y - 80) ** 2 < 2500
  ? [x * 255 / 319, y * 255 / 199, 90] : [255 - y * 255 / 199, 40, y * 255 / 199]));

const PAGE_ONE = [
  '          T H E   T E S T   B B S',
  '        +44 20 7946 0000 (24H)',
  '  -----------------------------------',
  '  SYSOP: NOBODY    CO-SYSOP: NOONE',
  '',
];
const MESSAGE = ['Thanks for calling THE TEST BBS.', 'See you soon.', '', 'Line four.'];

function writeFixture(name, bytes) {
  const file = path.join(work, name);
  fs.writeFileSync(file, bytes);
  return file;
}

function run(file, args) {
  return new Promise((resolve) => {
    execFile(file, args, { encoding: 'buffer', maxBuffer: 64 << 20 },
             (error, stdout, stderr) => resolve({ code: error ? error.code ?? 1 : 0, stdout,
                                                  stderr: stderr.toString('utf8') }));
  });
}

// intro-make's EXE for `args` (against template.exe, as the page uses) and
// what it told on standard error, or its message.
async function intro_make(args) {
  const out = path.join(work, `made-${Math.random().toString(36).slice(2)}.exe`);
  const result = await run(introMake, ['--template', path.join(webDir, 'template.exe'), '-o', out,
                                       ...args]);
  // A failure's line, or a wrong value's reason after the usage line.
  if (result.code !== 0)
    return { error: result.stderr.replace(/^intro-make: /, '').replace(/^usage: [^;]*; /, '').trim() };
  // Standard error's lines: the note of a fitted picture, and the warning of
  // a panel hard to read.
  const told = result.stderr.split('\n').filter(Boolean).map((l) => l.replace(/^intro-make: /, ''));
  const fitted = (l) => / to fit: [\d,]+ of [\d,]+ bytes$/.test(l);
  return { exe: fs.readFileSync(out), path: out, note: told.filter(fitted).join('\n'),
           warning: told.filter((l) => !fitted(l)).join('\n') };
}

// The stock pages with page 1 replaced, as intro-make's pages.txt.
async function pagesWithPageOne(lines) {
  const dir = path.join(work, 'stock');
  if (!fs.existsSync(dir)) await run(introMake, ['extract', path.join(webDir, 'template.exe'), dir]);
  const stock = fs.readFileSync(path.join(dir, 'pages.txt'), 'latin1').split('\n');
  let seen = 0;
  return stock.map((line) => {
    if (!line.startsWith('|')) return line;
    const i = seen++;
    return i < 5 ? `|${lines[i].padEnd(39)}|` : line;
  }).join('\n');
}

// ------------------------------------------------------------ browser

let server;
let base;
let browser;

before(async () => {
  server = await serve(path.resolve(webDir));
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await chromium.launch({ executablePath: chromiumPath, args: BROWSER_ARGS });
});

after(async () => {
  await browser?.close();
  server?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// A new browser context (its own storage) with the page open; `options`
// are the context's (viewport, hasTouch, ...).
async function open(query = '?manual', viewport = { width: 1280, height: 720 }, options = {}) {
  const context = await browser.newContext({ viewport, acceptDownloads: true, ...options });
  const opened = await openIn(context, query);
  return { ...opened, context, close: () => context.close() };
}

// The page in another tab of `context`, which shares its storage; `before`
// runs in the page before any of its scripts.
async function openIn(context, query = '?manual', before = null) {
  const page = await context.newPage();
  if (before) await page.addInitScript(before);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  page.on('request', (request) => {
    if (!request.url().startsWith(base) && !request.url().startsWith('blob:'))
      errors.push(new Error(`outside request: ${request.url()}`));
  });
  page.on('response', (response) => {
    if (!response.ok()) errors.push(new Error(`${response.status()}: ${response.url()}`));
  });
  await page.goto(`${base}make.html${query}`);
  await page.evaluate(() => window.maker.ready);
  return { page, errors, close: () => page.close() };
}

// Types `lines` into a grid, replacing what it held, as a person would.
async function typeInto(page, selector, lines) {
  await page.focus(selector);
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  for (let i = 0; i < lines.length; ++i) {
    if (i > 0) await page.keyboard.press('Enter');
    await page.keyboard.type(lines[i]);
  }
}

// Drops a file on the logo's drop zone.
async function dropFile(page, name, bytes, type = 'image/png') {
  const given = await page.evaluate(() => window.maker.state.logosGiven);
  await page.evaluate(async ({ name, data, type }) => {
    const file = new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name, { type });
    const transfer = new DataTransfer();
    transfer.items.add(file);
    const drop = document.getElementById('drop');
    drop.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    drop.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, { name, data: Buffer.from(bytes).toString('base64'), type });
  // The picture is read asynchronously; the page is done when it counts it,
  // taken or refused.
  await page.waitForFunction((n) => window.maker.state.logosGiven > n, given);
}

async function download(page, button) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  return fs.readFileSync(await file.path());
}

const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);
const disabled = (page, id) => page.evaluate((i) => document.getElementById(i).disabled, id);

// ------------------------------------------------------------ tests

test('a typed page and message and a dropped PNG make intro-make\'s INTRO.EXE', async () => {
  const { page, errors, close } = await open();
  await typeInto(page, '#page-1', PAGE_ONE);
  await typeInto(page, '#message', MESSAGE);
  await dropFile(page, 'logo.png', LOGO);
  await page.fill('#text-colour', '#F2E6A0');
  assert.equal(await disabled(page, 'download-exe'), false, await text(page, 'error-logo'));
  const made = await download(page, '#download-exe');

  const pages = writeFixture('pages.txt', await pagesWithPageOne(PAGE_ONE));
  const message = writeFixture('exit_message.txt', `${MESSAGE.join('\n')}\n`);
  const logo = writeFixture('logo.png', LOGO);
  const expected = await intro_make(['--pages', pages, '--message', message, '--logo', logo,
                                     '--text-colour', '#F2E6A0']);
  assert.equal(expected.error, undefined);
  assert.ok(made.equals(expected.exe), 'the page\'s INTRO.EXE differs from intro-make\'s');

  // The sources carry on with intro-make: its README's command gives the same EXE.
  const sources = unzipSync(await download(page, '#download-sources'));
  const dir = path.join(work, 'sources');
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, bytes] of Object.entries(sources)) fs.writeFileSync(path.join(dir, name), bytes);
  const command = /intro-make (.*)/.exec(Buffer.from(sources['README.txt']).toString())[1]
    .split(' ').filter((a) => a !== '-o' && a !== 'INTRO.EXE')
    .map((a) => (a.endsWith('.txt') || a.endsWith('.png') ? path.join(dir, a) : a))
    .map((a) => a.replace(/^'(.*)'$/, '$1'));  // the shell's quotes
  const again = await intro_make(command);
  assert.ok(again.exe?.equals(made), `sources: ${again.error}`);

  // The board's web page: in one file, what intro-make --html writes for the
  // same inputs; as a folder, the files intro-make --web writes.
  const html = await download(page, '#download-web');
  const site = unzipSync(await download(page, '#download-web-zip'));
  const webOut = path.join(work, 'site');
  const htmlOut = path.join(work, 'intro.html');
  await intro_make(['--pages', pages, '--message', message, '--logo', logo,
                    '--text-colour', '#F2E6A0', '--web', webOut, '--html', htmlOut]);
  assert.ok(html.equals(fs.readFileSync(htmlOut)), 'intro.html differs from intro-make --html\'s');
  assert.deepEqual(Object.keys(site).sort(), fs.readdirSync(webOut).sort());
  for (const name of Object.keys(site))
    assert.ok(Buffer.from(site[name]).equals(fs.readFileSync(path.join(webOut, name))), name);
  assert.ok(Buffer.from(site['INTRO.EXE']).equals(made));

  // The ANSI advert: intro-make --ansi's for the same inputs, but for the
  // SAUCE record's date, which is the day the page made it.
  const advert = await download(page, '#download-ansi');
  const ansOut = path.join(work, 'BOARD.ANS');
  await run(introMake, ['--template', path.join(webDir, 'template.exe'), '--pages', pages,
                        '--message', message, '--logo', logo, '--text-colour', '#F2E6A0',
                        '--ansi', ansOut]);
  const cli = fs.readFileSync(ansOut);
  const dateAt = advert.length - 128 + 82;
  const today = new Date().toISOString().slice(0, 10).replaceAll('-', '');
  assert.equal(advert.subarray(dateAt, dateAt + 8).toString('latin1'), today);
  assert.equal(advert.length, cli.length);
  assert.ok(Buffer.concat([advert.subarray(0, dateAt), advert.subarray(dateAt + 8)])
    .equals(Buffer.concat([cli.subarray(0, dateAt), cli.subarray(dateAt + 8)])),
            'the advert differs from intro-make --ansi\'s');
  assert.deepEqual(errors, []);
  await close();
});

test('the template alone, new colours, a translucent PNG, an IFF logo: the same EXE as intro-make', async () => {
  const { page, close } = await open();
  const unchanged = await download(page, '#download-exe');
  assert.ok(unchanged.equals((await intro_make([])).exe));

  await page.fill('#panel-colour', '#204080');
  await page.fill('#text-colour', '#FFFFFF');
  const colours = await download(page, '#download-exe');
  assert.ok(colours.equals((await intro_make(['--panel-colour', '#204080',
                                              '--text-colour', '#FFFFFF'])).exe));
  // Transparency shows black: the browser's decoding keeps the alpha as
  // libpng reads it, and the module blends it alike.
  const translucent = png(320, 200, (x, y) => [255, (x * 4) & 255, y, Math.floor(x * 255 / 319)],
                          true);
  await dropFile(page, 'alpha.png', translucent);
  const blended = await download(page, '#download-exe');
  assert.ok(blended.equals((await intro_make(['--panel-colour', '#204080', '--text-colour',
                                              '#FFFFFF', '--logo',
                                              writeFixture('alpha.png', translucent)])).exe),
            'a PNG with transparency');
  // An IFF file is kept as it is, with the panel's colours put in.
  await dropFile(page, 'logo.iff', fs.readFileSync(logoIff), 'application/octet-stream');
  const withIff = await download(page, '#download-exe');
  assert.ok(withIff.equals((await intro_make(['--panel-colour', '#204080', '--text-colour',
                                              '#FFFFFF', '--logo', logoIff])).exe), 'an IFF logo');
  await close();
});

test('a fill and text too close to read: the EXE is made, intro-make\'s warning beside the colours', async () => {
  const { page, errors, close } = await open();
  await page.fill('#panel-colour', '#16324F');
  await page.fill('#text-colour', '#1A3553');
  const made = await download(page, '#download-exe');
  const expected = await intro_make(['--panel-colour', '#16324F', '--text-colour', '#1A3553']);
  assert.ok(made.equals(expected.exe), 'the page\'s INTRO.EXE differs from intro-make\'s');
  assert.match(expected.warning, /^warning: the panel's text #1A3553 is hard to read/);
  assert.equal(await text(page, 'warning-colours'), expected.warning);
  await page.fill('#text-colour', '#F2E6A0');
  assert.equal(await text(page, 'warning-colours'), '');
  assert.deepEqual(errors, []);
  await close();
});

// The EXE the README's command in the page's sources zip makes, and the
// zip's files.
async function rebuiltFromSources(page) {
  const sources = unzipSync(await download(page, '#download-sources'));
  const dir = fs.mkdtempSync(path.join(work, 'sources-'));
  for (const [name, bytes] of Object.entries(sources)) fs.writeFileSync(path.join(dir, name), bytes);
  const command = /intro-make (.*)/.exec(Buffer.from(sources['README.txt']).toString())[1]
    .split(' ').filter((a) => a !== '-o' && a !== 'INTRO.EXE')
    .map((a) => (sources[a] ? path.join(dir, a) : a))
    .map((a) => a.replace(/^'(.*)'$/, '$1'));  // the shell's quotes
  return { again: await intro_make(command), sources };
}

// The browser's own JPEG of `png` (a PNG file), at `quality`.
async function browserJpeg(page, png, quality) {
  const jpeg = await page.evaluate(async ({ data, quality }) => {
    const blob = new Blob([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))]);
    const bitmap = await createImageBitmap(blob);
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    canvas.getContext('2d').drawImage(bitmap, 0, 0);
    const out = await canvas.convertToBlob({ type: 'image/jpeg', quality });
    return btoa(String.fromCharCode(...new Uint8Array(await out.arrayBuffer())));
  }, { data: png.toString('base64'), quality });
  return Buffer.from(jpeg, 'base64');
}

const GREYS = Array.from({ length: 256 }, (_, i) => [i, i, i]);

// Pictures the browser would have decoded its own way (before, the page's
// EXE differed from intro-make's for each but the last two, and the last
// was refused by intro-make alone): what each is, its file (made with the
// page, for the browser's JPEG) and whether intro-make refuses it.
const SAME_PICTURES = [
  { what: 'the logo.png intro-make extract writes (before: 2 bytes shorter, 11,768 pixels changed)',
    name: 'extracted.png',
    file: async () => { await pagesWithPageOne(PAGE_ONE); return fs.readFileSync(path.join(work, 'stock', 'logo.png')); } },
  { what: 'a palette PNG with tRNS (before: the page blackened what intro-make kept)', name: 'trns.png',
    file: async () => pngOf({ width: 320, height: 200, colourType: 3, palette: GREYS.flat(), trns: [0, 128, 255, 64],
                              row: (y) => Array.from({ length: 320 }, (_, x) => {
                                const i = ((x >> 3) + y) % 192;
                                return i < 56 ? i : i + 8;  // the panel's entries left alone
                              }) }) },
  { what: '16-bit grey (before: #BABABA from intro-make, #828282 on the page)', name: 'grey16.png',
    file: async () => pngOf({ width: 320, height: 200, colourType: 0, depth: 16,
                              row: (y) => Array.from({ length: 640 }, (_, i) => (i & 1 ? y : 0x82 + (i >> 6))) }) },
  { what: 'grey with gAMA 1.0', name: 'gama.png',
    file: async () => pngOf({ width: 320, height: 200, colourType: 0, gamma: 100000,
                              row: (y) => Array.from({ length: 320 }, (_, x) => (x >> 1) ^ y) }) },
  { what: 'a translucent RGBA PNG', name: 'alpha.png',
    file: async () => png(320, 200, (x, y) => [255, (x * 4) & 255, y, Math.floor(x * 255 / 319)], true) },
  { what: 'a GIF: its palette, its transparent entry black', name: 'logo.gif',
    file: async () => gifOf({ width: 320, height: 200, colours: [[0, 0, 0], [255, 255, 255], [200, 40, 10], [10, 90, 200]],
                              frames: [{ width: 320, height: 200, transparent: 2,
                                         pixels: Array.from({ length: 64000 }, (_, i) => ((i % 320) >> 4 ^ (i / 320 >> 3)) & 3) }] }) },
  { what: 'a GIF whose frame leaves the screen black around it, reduced', name: 'frame.gif',
    file: async () => gifOf({ width: 320, height: 200, colours: GREYS,
                              frames: [{ left: 40, top: 30, width: 200, height: 100,
                                         pixels: Array.from({ length: 20000 }, (_, i) => (i % 200) + (i / 200 >> 2)) }] }) },
  { what: "the browser's own JPEG", name: 'logo.jpg', file: async (page) => browserJpeg(page, LOGO, 0.8) },
  { what: 'a photo of another size, scaled to cover the screen (before: refused)', name: 'photo.png',
    file: async () => png(720, 477, (x, y) => [x & 255, y & 255, (x ^ y) & 255]) },
  { what: 'a photo of another size, padded (the fit chosen beside the logo)', name: 'padded.png', fit: 'pad',
    file: async () => png(720, 477, (x, y) => [x & 255, y & 255, (x ^ y) & 255]) },
  { what: 'an indexed gradient too large as it is (before: intro-make refused it, the page reduced it), fitted alike', name: 'dithered.png',
    file: async () => pngOf({ width: 320, height: 200, colourType: 3, palette: GREYS.flat(),
                              row: (y) => Array.from({ length: 320 }, (_, x) => {
                                const i = Math.min(255, 64 + Math.floor(x * 191 / 319) + ((x + y) & 1));
                                return i;
                              }) }) },
];

test('the same picture file makes the same EXE on the page and in intro-make, and the sources make it again', async () => {
  // A page of its own for each picture: chromium drops one of the tenth
  // downloads from a page in a row.
  for (const picture of SAME_PICTURES) {
    const { page, errors, close } = await open();
    const file = await picture.file(page);
    await dropFile(page, picture.name, file);
    if (picture.fit) await page.selectOption('#logo-fit-mode', picture.fit);
    const expected = await intro_make(['--logo', writeFixture(picture.name, file),
                                       ...(picture.fit ? ['--fit', picture.fit] : [])]);
    if (picture.refused) {
      assert.ok(expected.error, `${picture.what}: intro-make took it`);
      assert.equal(await text(page, 'error-logo'), expected.error.replaceAll(`${work}/`, ''), picture.what);
      assert.equal(await disabled(page, 'download-exe'), true, picture.what);
      await close();
      continue;
    }
    assert.equal(expected.error, undefined, picture.what);
    assert.equal(await text(page, 'error-logo'), '', picture.what);
    const shown = await page.evaluate(() => [...document.querySelectorAll('.error')].map((e) => e.textContent).join(' | '));
    assert.equal(await disabled(page, 'download-exe'), false, `${picture.what}: ${shown}`);
    const made = await download(page, '#download-exe');
    assert.ok(made.equals(expected.exe), `${picture.what}: the page's EXE differs from intro-make's`);
    // The sources carry the file as it was given, and make the same EXE.
    const { again, sources } = await rebuiltFromSources(page);
    assert.ok(Buffer.from(sources[picture.name]).equals(file), `${picture.what}: the sources' logo`);
    assert.ok(again.exe?.equals(made), `${picture.what}: sources: ${again.error}`);
    assert.deepEqual(errors, [], picture.what);
    await close();
  }
});

// A canvas's pixels, as RGBA in base64.
const canvasPixels = (page, id) => page.evaluate((i) => {
  const canvas = document.getElementById(i);
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let text = '';
  for (let at = 0; at < data.length; at += 0x8000)
    text += String.fromCharCode(...data.subarray(at, at + 0x8000));
  return btoa(text);
}, id);

// A PNG's pixels as the browser decodes them, as RGBA in base64.
const pngPixels = (page, bytes) => page.evaluate(async (data) => {
  const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))]),
                                         { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const ctx = canvas.getContext('2d');
  ctx.drawImage(bitmap, 0, 0);
  const pixels = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
  let text = '';
  for (let at = 0; at < pixels.length; at += 0x8000)
    text += String.fromCharCode(...pixels.subarray(at, at + 0x8000));
  return btoa(text);
}, Buffer.from(bytes).toString('base64'));

test('a picture too detailed for the room is fitted: intro-make\'s EXE and note, and the picture before and after', async () => {
  const { page, errors, close } = await open();
  await dropFile(page, 'noisy.png', NOISY);
  assert.equal(await text(page, 'error-logo'), '');
  assert.equal(await disabled(page, 'download-exe'), false);
  const made = await download(page, '#download-exe');

  const logo = writeFixture('noisy.png', NOISY);
  const expected = await intro_make(['--logo', logo]);
  assert.equal(expected.error, undefined);
  assert.ok(made.equals(expected.exe), 'the page\'s INTRO.EXE differs from intro-make\'s');
  const note = expected.note.replaceAll(`${work}/`, '');
  assert.match(note, /^noisy\.png: left undithered and merged neighbours up to \d+ apart in colour to fit: [\d,]+ of [\d,]+ bytes$/);
  assert.equal(await text(page, 'logo-note'), note);
  assert.equal(await page.evaluate(() => document.getElementById('logo-fit').hidden), false);

  // Before: the picture given; after: the one the EXE stores, as intro-make
  // extract writes it.
  const dir = path.join(work, 'fitted');
  await run(introMake, ['extract', expected.path, dir]);
  assert.equal(await canvasPixels(page, 'fit-after'),
               await pngPixels(page, fs.readFileSync(path.join(dir, 'logo.png'))));
  assert.equal(await canvasPixels(page, 'fit-before'), await pngPixels(page, NOISY));
  assert.notEqual(await canvasPixels(page, 'fit-after'), await canvasPixels(page, 'fit-before'));

  // A keystroke in the message changes the room, and the note with it.
  await typeInto(page, '#message', MESSAGE);
  const message = writeFixture('fit-message.txt', `${MESSAGE.join('\n')}\n`);
  const withMessage = await intro_make(['--logo', logo, '--message', message]);
  assert.ok((await download(page, '#download-exe')).equals(withMessage.exe));
  assert.equal(await text(page, 'logo-note'), withMessage.note.replaceAll(`${work}/`, ''));

  // --no-fit refuses it, with the numbers.
  const refused = await intro_make(['--logo', logo, '--no-fit']);
  assert.match(refused.error ?? '', /: picture is [\d,]+ bytes; room for [\d,]+$/);

  // A picture that fits goes in as it is, with no note and no view.
  await dropFile(page, 'sky.png', SKY);
  const sky = await intro_make(['--logo', writeFixture('sky.png', SKY), '--message', message]);
  assert.equal(sky.note, '');
  assert.ok((await download(page, '#download-exe')).equals(sky.exe));
  assert.equal(await text(page, 'logo-note'), '');
  assert.equal(await page.evaluate(() => document.getElementById('logo-fit').hidden), true);
  assert.deepEqual(errors, []);
  await close();
});

// A 1 x 1 PNG (RGB), or one whose header says it is `width` x `height`.
function pngSaying(width, height) {
  const file = Buffer.from(pngOf({ width: 1, height: 1, colourType: 2, row: () => [9, 9, 9] }));
  file.writeUInt32BE(width, 16);
  file.writeUInt32BE(height, 20);
  file.writeUInt32BE(zlib.crc32(file.subarray(12, 29)), 29);
  return file;
}

// `jpeg` with its frame header saying it is `width` x `height`.
function jpegSaying(jpeg, width, height) {
  const file = Buffer.from(jpeg);
  for (let i = 2; i + 9 < file.length; ++i)
    if (file[i] === 0xff && (file[i + 1] === 0xc0 || file[i + 1] === 0xc2)) {
      file.writeUInt16BE(height, i + 5);
      file.writeUInt16BE(width, i + 7);
      return file;
    }
  throw new Error('no frame header');
}

// The page's words for intro-make's message about pages.txt: the page and
// the line in it.
const onPage = (words, page, line) => words.replace(/^pages\.txt:\d+: /, `page ${page}, line ${line}: `);

// The page's words for intro-make's message about the closing message and
// the colours: their fields, not exit_message.txt and the options.
const inPageWords = (words) => words.replace(/^exit_message\.txt:(\d+): /, 'line $1: ')
  .replace(/^--panel-colour: /, 'Fill: ').replace(/^--text-colour: /, 'Text: ');

// Each class of bad input: what the page is given, the field its message
// shows beside, and the intro-make arguments that give the same message
// (for the pages, in the page's words: `line` of page 1).
const HUGE_GIF = gifOf({ width: 20000, height: 20000, colours: [[0, 0, 0], [255, 255, 255]],
                         frames: [{ width: 1, height: 1, pixels: [1] }] });
// A BMP's header (54 bytes), which a browser would decode.
const BMP = Buffer.concat([Buffer.from('BM', 'latin1'), Buffer.alloc(52)]);
const BAD_INPUTS = [
  { what: 'a character the font cannot draw', field: 'error-page-1', marked: 'lowercaseisnotinthefont', line: 1,
    act: (page) => typeInto(page, '#page-1', ['  lowercase is not in the font']),
    cli: async () => ['--pages', writeFixture('pages.txt', await pagesWithPageOne(
      ['  lowercase is not in the font', '', '', '', '']))] },
  { what: 'a line wider than the panel', field: 'error-page-1', line: 1,
    act: (page) => typeInto(page, '#page-1', ['X'.repeat(40)]),
    cli: async () => ['--pages', writeFixture('pages.txt', await pagesWithPageOne(
      ['X'.repeat(40), '', '', '', '']))] },
  { what: 'a page of six lines', field: 'error-page-1', line: 6,
    act: (page) => typeInto(page, '#page-1', ['A', 'B', 'C', 'D', 'E', 'F']),
    cli: async () => {
      const source = await pagesWithPageOne(['A', 'B', 'C', 'D', 'E']);
      return ['--pages', writeFixture('pages.txt', source.replace(`|${'E'.padEnd(39)}|`,
                                                                  `|${'E'.padEnd(39)}|\n|${'F'.padEnd(39)}|`))];
    } },
  { what: 'a message of five lines', field: 'error-message',
    act: (page) => typeInto(page, '#message', ['1', '2', '3', '4', '5']),
    cli: async () => ['--message', writeFixture('exit_message.txt', '1\n2\n3\n4\n5\n')] },
  { what: 'a "$" in the message', field: 'error-message',
    act: (page) => typeInto(page, '#message', ['COST: $5', '', '', '']),
    cli: async () => ['--message', writeFixture('exit_message.txt', 'COST: $5\n\n\n\n')] },
  { what: 'a fill colour that is none', field: 'error-panel',
    act: (page) => page.fill('#panel-colour', '#12345G'),
    cli: async () => ['--panel-colour', '#12345G'] },
  { what: 'a text colour that is none', field: 'error-text',
    act: (page) => page.fill('#text-colour', 'orange'),
    cli: async () => ['--text-colour', 'orange'] },
  // Another size is scaled, up to 8192 a side.
  { what: 'a logo wider than is scaled', field: 'error-logo',
    act: (page) => dropFile(page, 'wide.png', png(8193, 1, () => [200, 10, 10])),
    cli: async () => ['--logo', writeFixture('wide.png', png(8193, 1, () => [200, 10, 10]))] },
  { what: 'a logo that is no picture', field: 'error-logo',
    act: (page) => dropFile(page, 'notes.png', Buffer.from('just some text\n'), 'image/png'),
    cli: async () => ['--logo', writeFixture('notes.png', 'just some text\n')] },
  // Refused by the size in their headers (before, the page decoded the PNG
  // for seconds and gigabytes, and then called it neither a PNG nor an IFF
  // file): a PNG of a few dozen bytes, a GIF and a JPEG, each claiming 20,000².
  { what: 'a PNG claiming 20,000 x 20,000 pixels', field: 'error-logo',
    act: (page) => dropFile(page, 'huge.png', pngSaying(20000, 20000)),
    cli: async () => ['--logo', writeFixture('huge.png', pngSaying(20000, 20000))] },
  { what: 'a GIF claiming 20,000 x 20,000 pixels', field: 'error-logo',
    act: (page) => dropFile(page, 'huge.gif', HUGE_GIF, 'image/gif'),
    cli: async () => ['--logo', writeFixture('huge.gif', HUGE_GIF)] },
  { what: 'a JPEG claiming 20,000 x 20,000 pixels', field: 'error-logo',
    act: async (page) => dropFile(page, 'huge.jpg', jpegSaying(await browserJpeg(page, LOGO, 0.8), 20000, 20000), 'image/jpeg'),
    cli: async (page) => ['--logo', writeFixture('huge.jpg', jpegSaying(await browserJpeg(page, LOGO, 0.8), 20000, 20000))] },
  // Damaged: what the file is and why it cannot be read.
  { what: 'a JPEG cut short', field: 'error-logo',
    act: async (page) => dropFile(page, 'cut.jpg', (await browserJpeg(page, LOGO, 0.8)).subarray(0, 3000), 'image/jpeg'),
    cli: async (page) => ['--logo', writeFixture('cut.jpg', (await browserJpeg(page, LOGO, 0.8)).subarray(0, 3000))] },
  { what: 'a picture of a format intro-make does not read', field: 'error-logo',
    act: (page) => dropFile(page, 'logo.bmp', BMP, 'image/bmp'),
    cli: async () => ['--logo', writeFixture('logo.bmp', BMP)] },
  { what: 'a file larger than intro-make reads', field: 'error-logo',
    act: (page) => page.setInputFiles('#logo-file', writeFixture('big.png', Buffer.alloc((16 << 20) + 1))),
    cli: async () => ['--logo', writeFixture('big.png', Buffer.alloc((16 << 20) + 1))] },
];

test('each bad input shows intro-make\'s message beside its field and stops the download (a refused logo leaves the last)', async () => {
  for (const bad of BAD_INPUTS) {
    const { page, errors, close } = await open();
    await bad.act(page);
    if (bad.field === 'error-logo')
      await page.waitForFunction(() => document.getElementById('error-logo').textContent !== '');
    const args = await bad.cli(page);
    const expected = await intro_make(args.map((a) => a));
    assert.ok(expected.error, `${bad.what}: intro-make took it`);
    // intro-make names the files by the paths it was given; the page by
    // their names, the pages' lines by page and line, and the message's and
    // the colours' by the page's own fields.
    const words = inPageWords(expected.error.replaceAll(`${work}/`, ''));
    assert.equal(await text(page, bad.field), bad.line ? onPage(words, 1, bad.line) : words, bad.what);
    // A refused logo leaves the logo before it (here the template's), and
    // the downloads go on making what the preview plays.
    if (bad.field === 'error-logo') {
      for (const id of ['download-exe', 'download-web', 'download-web-zip', 'download-sources'])
        assert.equal(await disabled(page, id), false, `${bad.what}: ${id}`);
      assert.ok((await download(page, '#download-exe')).equals((await intro_make([])).exe), bad.what);
      await close();
      continue;
    }
    if (bad.marked) {
      // The grid marks each character the font cannot draw.
      const marked = await page.$$eval('.page:first-of-type mark', (m) => m.map((e) => e.textContent).join(''));
      assert.equal(marked, bad.marked, bad.what);
    }
    for (const id of ['download-exe', 'download-web', 'download-web-zip', 'download-sources',
                      'download-ansi'])
      assert.equal(await disabled(page, id), true, `${bad.what}: ${id}`);
    // The rest of the page keeps working.
    assert.equal(await page.evaluate(() => document.getElementById('page-2').value.length > 0), true);
    assert.deepEqual(errors, [], bad.what);
    await close();
  }
});

test('a pasted megabyte is cut to what a page keeps, its overflow marked once a line, and the page says so', async () => {
  // Before, each character past column 39 became an element of its own:
  // 100 KB took 1.8 s and 842 MB, a megabyte never finished.
  const { page, errors, close } = await open();
  for (const [what, pasted, lines] of [
    ['a line of 100 KB', 'X'.repeat(100_000), 1],
    ['a megabyte of long lines', `${'Y'.repeat(999)}\n`.repeat(1000), 20],
  ]) {
    // Pasted over what the page held, as the browser does it: one input event.
    await page.evaluate((text) => {
      const area = document.getElementById('page-1');
      area.focus();
      area.value = text;
      area.setSelectionRange(text.length, text.length);
      area.dispatchEvent(new InputEvent('input', { inputType: 'insertFromPaste', bubbles: true }));
    }, pasted);
    const shown = await page.evaluate(() => {
      const area = document.getElementById('page-1');
      const marks = area.parentElement.querySelector('.marks');
      return { value: area.value, overs: marks.querySelectorAll('.over').length,
               elements: marks.querySelectorAll('*').length,
               widths: area.closest('.page').querySelector('.widths').textContent,
               note: document.getElementById('cut-page-1').textContent };
    });
    const kept = shown.value.split('\n');
    assert.equal(kept.length, lines, what);
    assert.ok(kept.every((line) => line.length === 200), what);
    assert.equal(shown.overs, lines, what);
    assert.equal(shown.elements, lines, what);
    assert.equal(shown.widths.split('\n')[0], '200/39', what);
    assert.equal(shown.note, 'Cut to what a page keeps, 20 lines of 200 characters: the panel shows 5 lines of 39.', what);
    // The converter's refusal, in the page's words.
    assert.match(await text(page, 'error-page-1'), /^page 1, line 1: text line holds 200 characters/, what);
  }
  // A change that needs no cut takes the note away.
  await typeInto(page, '#page-1', ['SHORT']);
  assert.equal(await text(page, 'cut-page-1'), '');
  assert.deepEqual(errors, []);
  await close();
});

test('the line widths and the marks scroll with their grid', async () => {
  // Before, a grid of more lines than it shows scrolled alone.
  const { page, close } = await open();
  await typeInto(page, '#page-1', ['1', '2', '3', '4', '5', '6', '7', 'EIGHTH LINE abc']);
  await page.waitForFunction(() => document.getElementById('page-1').scrollTop > 0);
  const scrolled = await page.evaluate(() => {
    const area = document.getElementById('page-1');
    const holder = area.closest('.page');
    return { area: area.scrollTop, widths: holder.querySelector('.widths').scrollTop,
             marks: holder.querySelector('.marks').scrollTop };
  });
  assert.equal(scrolled.widths, scrolled.area);
  assert.equal(scrolled.marks, scrolled.area);
  // The width shown beside the last line is that line's.
  const beside = await page.evaluate(() => {
    const area = document.getElementById('page-1');
    const widths = area.closest('.page').querySelector('.widths');
    const box = widths.getBoundingClientRect();
    const spans = [...widths.querySelectorAll('span')].filter((s) => {
      const r = s.getBoundingClientRect();
      return r.top >= box.top - 1 && r.bottom <= box.bottom + 1;
    });
    return spans.map((s) => s.textContent);
  });
  assert.equal(beside.at(-1), '15/39');
  await close();
});

test('an EXE whose picture the intro cannot show is refused beside Open, the editor left as it was', async () => {
  // Before, the editor took its other resources and the picture's fault
  // showed beside the logo.
  const exe = Buffer.from(fs.readFileSync(path.join(webDir, 'template.exe')));
  const bmhd = exe.indexOf('PBM BMHD') + 4;
  assert.ok(bmhd > 4);
  exe.writeUInt16BE(640, bmhd + 8);  // the picture's width
  const { page, errors, close } = await open();
  const before = await fields(page);
  await page.setInputFiles('#open-exe', writeFixture('BAD.EXE', exe));
  await page.waitForFunction(() => document.getElementById('error-open').textContent !== '');
  assert.equal(await text(page, 'error-open'),
               'BAD.EXE: its picture: BMHD at offset 12: size 640x200 at offset 20; the intro shows only 320x200');
  assert.equal(await text(page, 'error-logo'), '');
  assert.deepEqual(await fields(page), before);
  assert.equal(await disabled(page, 'download-exe'), false);
  assert.deepEqual(errors, []);
  await close();
});

test('opening a made INTRO.EXE fills the editor with its resources', async () => {
  const pages = writeFixture('open-pages.txt', await pagesWithPageOne(PAGE_ONE));
  const message = writeFixture('open-message.txt', `${MESSAGE.join('\n')}\n`);
  const logo = writeFixture('open-logo.png', LOGO);
  const made = await intro_make(['--pages', pages, '--message', message, '--logo', logo,
                                 '--panel-colour', '#336699']);
  const exe = writeFixture('OPENED.EXE', made.exe);

  const { page, close } = await open();
  await page.setInputFiles('#open-exe', exe);
  await page.waitForFunction(() => document.getElementById('page-1').value.includes('T H E'));
  const grid = await page.inputValue('#page-1');
  assert.deepEqual(grid.split('\n').map((l) => l.trimEnd()), PAGE_ONE);
  assert.equal(await page.inputValue('#message'), MESSAGE.join('\n'));
  assert.equal(await page.inputValue('#panel-colour'), '#336699');
  assert.equal(await text(page, 'error-open'), '');
  // Made again from what was opened, it is the same EXE.
  assert.ok((await download(page, '#download-exe')).equals(made.exe));

  // Something that is not a made EXE is refused beside the button.
  await page.setInputFiles('#open-exe', writeFixture('NOT.EXE', 'MZ but nothing else'));
  await page.waitForFunction(() => document.getElementById('error-open').textContent !== '');
  const refused = await run(introMake, ['show', path.join(work, 'NOT.EXE')]);
  assert.equal(await text(page, 'error-open'),
               refused.stderr.replace(/^intro-make: /, '').trim().replace(`${work}/`, ''));
  await close();
});

test('at 1280 x 720 the editor and the preview sit side by side without overlapping', async () => {
  for (const viewport of [{ width: 1280, height: 720 }, { width: 1920, height: 1080 }]) {
    const { page, close } = await open('', viewport);
    const box = async (selector) => page.locator(selector).boundingBox();
    const editor = await box('#editor');
    const preview = await box('#preview');
    const frame = await box('#frame');
    assert.ok(editor.x + editor.width <= preview.x, `${viewport.width}: the boxes overlap`);
    assert.ok(frame.x + frame.width <= viewport.width, `${viewport.width}: the preview is cut`);
    assert.ok(frame.y + frame.height <= viewport.height, `${viewport.width}: the preview is cut`);
    // The grids are whole: 39 columns fit without scrolling.
    const fits = await page.evaluate(() => {
      const area = document.getElementById('page-1');
      return area.scrollWidth <= area.clientWidth;
    });
    assert.ok(fits, `${viewport.width}: a page's 39 columns do not fit its grid`);
    await close();
  }
});

test('keyboard only: tab to a page, type, centre the line, download', async () => {
  const { page, close } = await open();
  await page.focus('#page-2');
  await page.keyboard.press('Control+Home');
  await page.keyboard.press('Shift+End');
  await page.keyboard.type('HELLO');
  await page.keyboard.press('Alt+C');
  const first = (await page.inputValue('#page-2')).split('\n')[0];
  assert.equal(first, `${' '.repeat(17)}HELLO`);
  // Tab leaves the grid for its button, and on to the next page.
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'centre-2');
  // The file choosers are reached with Tab too (hidden from sight, not from focus).
  const stops = [];
  await page.focus('#page-1');
  // Round the page once: Tab until the focus comes back to where it began.
  for (let i = 0; i < 400; ++i) {
    await page.keyboard.press('Tab');
    const id = await page.evaluate(() => document.activeElement.id);
    if (id === 'page-1') break;
    stops.push(id);
  }
  for (const id of ['message', 'panel-colour', 'logo-file', 'logo-reset', 'open-exe', 'download-exe',
                    'run-start'])
    assert.ok(stops.includes(id), `Tab never reaches #${id}`);
  await page.focus('#download-exe');
  const [file] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
  assert.equal(file.suggestedFilename(), 'INTRO.EXE');
  await close();
});

test('the preview runs the made EXE, restarted at the page being edited', async (t) => {
  const { page, close } = await open();
  const canLoad = await page.evaluate(() => window.maker.preview.canLoad);
  if (!canLoad || !recorder) {
    t.skip('the intro module cannot be handed an EXE yet');
    await close();
    return;
  }
  const probe = await run(recorder, ['--help']);
  if (!probe.stderr.includes('--exe') && !probe.stdout.toString().includes('--exe')) {
    t.skip('intro-record has no --exe yet');
    await close();
    return;
  }
  // A change restarts the preview at the page it is on.
  await page.focus('#page-3');
  await page.keyboard.press('Control+Home');
  await page.keyboard.press('Shift+ArrowRight');
  await page.keyboard.type('X');
  assert.equal(await page.evaluate(() => window.maker.preview.restartedAt), 2);
  await typeInto(page, '#message', MESSAGE);
  const made = await download(page, '#download-exe');
  const exe = writeFixture('PREVIEW.EXE', made);
  await page.click('#run-start');
  const frames = [1, 2, 35, 141];
  const out = await run(recorder, ['--exe', exe, '--frames', String(Math.max(...frames)), '--hashes']);
  const hashes = frameHashes(out.stdout.toString('latin1')).hashes;
  for (const n of frames) {
    await page.evaluate((target) => {
      const p = window.maker.preview;
      while (p.frame < target) p.step(1);
    }, n);
    const hash = await canvasHash(page);
    assert.equal(hash, hashes.get(n), `frame ${n}`);
  }
  await close();
});

// ------------------------------------------------------------ drafts, undo, glyphs

// The made EXE's FNV-1a hash (null while nothing is made), to tell states apart.
const madeHash = (page) => page.evaluate(() => {
  const made = window.maker.made;
  if (!made) return null;
  let h = 0x811c9dc5;
  for (const b of made) h = Math.imul(h ^ b, 0x01000193) >>> 0;
  return h.toString(16);
});

// What the editor's fields show.
const fields = (page) => page.evaluate(() => {
  const value = (id) => document.getElementById(id).value;
  return { pages: [1, 2, 3, 4].map((p) => value(`page-${p}`)), message: value('message'),
           panel: value('panel-colour'), text: value('text-colour'),
           logo: document.getElementById('logo-name').textContent,
           font: window.maker.state.doc.font };
});

// The records of the page's IndexedDB store, by key.
const storedDrafts = (page) => page.evaluate(() => new Promise((resolve, reject) => {
  const request = indexedDB.open('intro-maker', 1);
  request.onupgradeneeded = () => request.result.createObjectStore('drafts');
  request.onerror = () => reject(request.error);
  request.onsuccess = () => {
    const store = request.result.transaction('drafts').objectStore('drafts');
    const keys = store.getAllKeys();
    const values = store.getAll();
    values.onsuccess = () => {
      const out = {};
      keys.result.forEach((k, i) => { out[k] = values.result[i]; });
      request.result.close();
      resolve(JSON.parse(JSON.stringify(out, (k, v) => (v instanceof ArrayBuffer ? v.byteLength : v))));
    };
  };
}));

// Puts `record` in the store under `key`, as an older page or damaged
// storage might have left it.
const plantDraft = (page, key, record) => page.evaluate(({ key, record }) => new Promise((resolve, reject) => {
  const request = indexedDB.open('intro-maker', 1);
  request.onupgradeneeded = () => request.result.createObjectStore('drafts');
  request.onerror = () => reject(request.error);
  request.onsuccess = () => {
    const tx = request.result.transaction('drafts', 'readwrite');
    tx.objectStore('drafts').put(record, key);
    tx.oncomplete = () => { request.result.close(); resolve(); };
    tx.onerror = () => reject(tx.error);
  };
}), { key, record });

// Draws in the glyph editor with the keyboard alone: `glyph` picked in the
// strip by typing it, then each [x, y] of `pixels` reached with the arrow
// keys from the top-left corner and set with Space.
async function drawGlyph(page, glyph, pixels) {
  await page.focus('#glyph-strip [tabindex="0"]');
  await page.keyboard.type(glyph);
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'glyph-cells');
  let at = [0, 0];
  for (let i = 0; i < 8; ++i) { await page.keyboard.press('ArrowUp'); await page.keyboard.press('ArrowLeft'); }
  for (const [x, y] of pixels) {
    for (; at[0] < x; ++at[0]) await page.keyboard.press('ArrowRight');
    for (; at[0] > x; --at[0]) await page.keyboard.press('ArrowLeft');
    for (; at[1] < y; ++at[1]) await page.keyboard.press('ArrowDown');
    for (; at[1] > y; --at[1]) await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Space');
  }
}

// A small 'a': enough ink for the typewriter to show it.
const SMALL_A = [[1, 2], [2, 2], [3, 2], [4, 3], [2, 4], [3, 4], [4, 4], [1, 5], [4, 5], [2, 6], [3, 6], [4, 6]];

test('a draft: every change is kept, restored on the next visit, and cleared by Start over once asked', async () => {
  const { page, context, errors, close } = await open();
  assert.equal(await text(page, 'draft-note'), '');
  await typeInto(page, '#page-1', PAGE_ONE);
  await typeInto(page, '#message', MESSAGE);
  await page.fill('#panel-colour', '#204080');
  await dropFile(page, 'logo.png', LOGO);
  await drawGlyph(page, 'a', SMALL_A);
  await page.evaluate(() => window.maker.keepDraft());
  const before = { fields: await fields(page), made: await madeHash(page) };
  assert.ok(before.made);
  // The logo is kept as the file given.
  const stored = await storedDrafts(page);
  assert.equal(stored.logo.name, 'logo.png');
  assert.equal(stored.logo.bytes, LOGO.length);

  await page.reload();
  await page.evaluate(() => window.maker.ready);
  assert.match(await text(page, 'draft-note'), /^Restored your draft from .+\.$/);
  assert.deepEqual(await fields(page), before.fields);
  assert.equal(await madeHash(page), before.made);
  assert.equal(await text(page, 'error-draft'), '');

  // Start over asks first; "Keep my work" keeps it.
  await page.click('#start-over');
  await page.click('#start-over-dialog button[value=keep]');
  assert.deepEqual(await fields(page), before.fields);
  await page.click('#start-over');
  await page.click('#start-over-confirm');
  await page.waitForFunction(() => /^Started over/.test(document.getElementById('draft-note').textContent));
  const template = await fields(page);
  assert.notDeepEqual(template.pages, before.fields.pages);
  assert.equal(template.logo, "the template's logo");
  assert.equal(template.font, null);
  assert.deepEqual(Object.keys(await storedDrafts(page)), []);
  await page.reload();
  await page.evaluate(() => window.maker.ready);
  assert.equal(await text(page, 'draft-note'), '');
  assert.deepEqual(await fields(page), template);
  assert.deepEqual(errors, []);
  await close();
});

test('the picture module comes only once a picture is given; while it cannot, the logo says why', async () => {
  const { page, errors, close } = await open();
  const fetched = () => page.evaluate(() => performance.getEntriesByType('resource')
    .map((entry) => new URL(entry.name).pathname.replace(/^\//, '')));
  assert.ok((await fetched()).includes('maker.wasm'));
  // Text, and a logo in the stored form, are the text module's alone (a
  // file dragged over the page fetches the picture module ahead: this one
  // is chosen).
  await typeInto(page, '#page-1', PAGE_ONE);
  await page.setInputFiles('#logo-file', writeFixture('logo.iff', fs.readFileSync(logoIff)));
  await page.waitForFunction(() => document.getElementById('logo-name').textContent === 'logo.iff');
  assert.equal(await disabled(page, 'download-exe'), false, await text(page, 'error-logo'));
  assert.ok(!(await fetched()).includes('maker-pictures.wasm'));

  // A picture while the module cannot be fetched: refused beside the logo.
  await page.route('**/maker-pictures.wasm', (route) => route.abort());
  await dropFile(page, 'logo.png', LOGO);
  assert.match(await text(page, 'error-logo'), /^logo\.png: maker-pictures\.wasm could not be loaded/);
  // The refusal leaves the logo before it, and what was made of it, usable.
  assert.equal(await disabled(page, 'download-exe'), false);

  // Once it can, the same picture makes intro-make's EXE.
  await page.unroute('**/maker-pictures.wasm');
  await dropFile(page, 'logo.png', LOGO);
  // The name shows already: done once the refusal has gone.
  await page.waitForFunction(() => document.getElementById('error-logo').textContent === '');
  const made = await download(page, '#download-exe');
  const expected = await intro_make(['--pages', writeFixture('pages.txt', await pagesWithPageOne(PAGE_ONE)),
                                     '--logo', writeFixture('logo.png', LOGO)]);
  assert.ok(made.equals(expected.exe), 'the page\'s INTRO.EXE differs from intro-make\'s');
  assert.deepEqual(errors, []);
  await close();
});

test('undo and redo go back and forth across pages, message, colours, logo and glyphs', async () => {
  const { page, errors, close } = await open();
  const states = [{ fields: await fields(page), made: await madeHash(page) }];
  const steps = [
    async () => {
      await page.focus('#page-2');
      await page.keyboard.press('Control+Home');
      await page.keyboard.press('Shift+End');
      await page.keyboard.type('HELLO');
    },
    async () => typeInto(page, '#message', ['ONE LINE']),
    async () => page.fill('#text-colour', '#FFFFFF'),
    async () => dropFile(page, 'logo.png', LOGO),
    async () => drawGlyph(page, '!', [[0, 0]]),
    async () => page.click('#logo-reset'),
  ];
  for (const step of steps) {
    await step();
    states.push({ fields: await fields(page), made: await madeHash(page) });
  }
  for (let i = 1; i < states.length; ++i) assert.notDeepEqual(states[i], states[i - 1], `step ${i}`);
  // Back with Ctrl+Z (wherever the focus is: here in the message field)...
  await page.focus('#message');
  for (let i = states.length - 2; i >= 0; --i) {
    await page.keyboard.press('Control+Z');
    assert.deepEqual({ fields: await fields(page), made: await madeHash(page) }, states[i], `undo to ${i}`);
  }
  assert.equal(await disabled(page, 'undo'), true);
  // ...forward with Ctrl+Shift+Z, Ctrl+Y and the button in turn.
  const forward = [() => page.keyboard.press('Control+Shift+Z'), () => page.keyboard.press('Control+Y'),
                   () => page.click('#redo')];
  for (let i = 1; i < states.length; ++i) {
    await forward[i % forward.length]();
    assert.deepEqual({ fields: await fields(page), made: await madeHash(page) }, states[i], `redo to ${i}`);
  }
  assert.equal(await disabled(page, 'redo'), true);
  await page.click('#undo');
  assert.deepEqual(await fields(page), states[states.length - 2].fields);
  // A change after an undo starts a new line of history.
  await page.fill('#panel-colour', '#102030');
  assert.equal(await disabled(page, 'redo'), true);
  assert.deepEqual(errors, []);
  await close();
});

test('a glyph drawn with the keyboard shows in the page and the preview; the EXE is intro-make --font\'s', async (t) => {
  const { page, errors, close } = await open();
  const lines = ['  a BOARD a DAY', '', '', '', ''];
  await typeInto(page, '#page-1', lines);
  assert.match(await text(page, 'error-page-1'), /'a' \(61h\) has a blank glyph/);
  assert.match(await text(page, 'font-advice'), /"a", which the font leaves blank: draw "a" in the grid, or use capitals for "a"/);
  // The advice's button takes the keyboard to the glyph's pixels.
  await page.click('#font-advice button:text("Draw \\"a\\"")');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'glyph-cells');
  assert.equal(await text(page, 'glyph-name'), 'Glyph 61h: a');
  await drawGlyph(page, 'a', SMALL_A);
  assert.equal(await text(page, 'error-page-1'), '');
  assert.equal(await text(page, 'font-advice'), '');
  assert.equal(await page.$$eval('.page:first-of-type mark', (m) => m.length), 0);
  assert.equal(await disabled(page, 'download-exe'), false);
  const made = await download(page, '#download-exe');

  // The exported font.txt with intro-make --font gives the same EXE.
  const font = writeFixture('drawn-font.txt', await download(page, '#font-export'));
  const pages = writeFixture('drawn-pages.txt', await pagesWithPageOne(lines));
  const expected = await intro_make(['--pages', pages, '--font', font]);
  assert.equal(expected.error, undefined);
  assert.ok(made.equals(expected.exe), 'the page\'s INTRO.EXE differs from intro-make --font\'s');

  // The preview plays it: its frames are the recorder's of that EXE, the
  // drawn glyph typed among them.
  if (!recorder) t.skip('no intro-record');
  else {
    const exe = writeFixture('DRAWN.EXE', made);
    await page.click('#run-start');
    const frames = [5, 12, 30];  // the first "a" placed (its second frame), then more of the line
    const out = await run(recorder, ['--exe', exe, '--frames', String(Math.max(...frames)), '--hashes']);
    const hashes = frameHashes(out.stdout.toString('latin1')).hashes;
    for (const n of frames) {
      await page.evaluate((target) => { const p = window.maker.preview; while (p.frame < target) p.step(1); }, n);
      assert.equal(await canvasHash(page), hashes.get(n), `frame ${n}`);
    }
  }

  // "Use capitals" takes the other remedy, for letters of a blank glyph
  // whose capital the font draws.
  await typeInto(page, '#page-2', ['  lower case', '', '', '', '']);
  await page.click('#use-capitals');
  // The drawn 'a' stays as it is.
  assert.equal((await page.inputValue('#page-2')).split('\n')[0], '  LOWER CaSE');
  assert.deepEqual(errors, []);
  await close();
});

test('a font.txt of the wrong number of cells is refused beside the editor, leaving the font', async () => {
  const { page, errors, close } = await open();
  await pagesWithPageOne(PAGE_ONE);  // intro-make extract's stock sources, font.txt among them
  const stock = fs.readFileSync(path.join(work, 'stock', 'font.txt'), 'latin1');
  const extra = `${stock}\nglyph 70\n${'........\n'.repeat(8)}`;
  const short = stock.slice(0, stock.lastIndexOf('\nglyph 6F'));
  await drawGlyph(page, '!', [[0, 0]]);
  const before = { font: (await fields(page)).font, made: await madeHash(page) };
  for (const [name, body] of [['extra.txt', extra], ['short.txt', short]]) {
    const file = writeFixture(name, body);
    await page.setInputFiles('#font-file', file);
    await page.waitForFunction(() => document.getElementById('error-font').textContent !== '');
    const cli = await intro_make(['--font', file]);
    assert.ok(cli.error, name);
    assert.equal(await text(page, 'error-font'), cli.error.replace(`${work}/`, ''), name);
    assert.deepEqual({ font: (await fields(page)).font, made: await madeHash(page) }, before, name);
    // The rest goes on: the pages are still made with the font as it was.
    await page.fill('#panel-colour', '#112233');
    assert.notEqual(await madeHash(page), null, name);
    await page.keyboard.press('Control+Z');
  }
  // A good one replaces the font, the message goes.
  await page.setInputFiles('#font-file', writeFixture('stock.txt', stock));
  await page.waitForFunction(() => document.getElementById('error-font').textContent === '');
  assert.equal((await fields(page)).font, null);
  assert.deepEqual(errors, []);
  await close();
});

test('an unreadable draft is set aside with a message; the editor starts from the template', async () => {
  const drafts = [
    ['of an older format', { format: 0, pages: ['OLD'] }, /kept by an older version of this page/],
    ['damaged', { format: 1, revision: 3, savedAt: 0, doc: { pages: 'nope' }, logoId: null }, /its fields are damaged/],
    ['naming a logo that is gone', { format: 1, revision: 1, savedAt: 0, logoId: 'gone',
      doc: { pages: ['', '', '', ''], message: '', panel: '', text: '', panelGiven: false,
             textGiven: false, font: null } }, /its logo is missing/],
  ];
  for (const [what, record, reason] of drafts) {
    const { page, context, errors, close } = await open();
    const template = await fields(page);
    await plantDraft(page, 'draft', record);
    const { page: again, errors: againErrors } = await openIn(context);
    const message = await text(again, 'error-draft');
    assert.match(message, reason, what);
    assert.match(message, /set aside/, what);
    assert.deepEqual(await fields(again), template, what);
    assert.notEqual(await madeHash(again), null, what);
    const stored = await storedDrafts(again);
    assert.equal(stored.draft, undefined, what);
    const aside = Object.keys(stored).filter((k) => k.startsWith('set aside'));
    assert.equal(aside.length, 1, what);
    assert.deepEqual(stored[aside[0]].draft, record, what);
    // Typing keeps a new draft.
    await typeInto(again, '#page-1', ['NEW']);
    await again.evaluate(() => window.maker.keepDraft());
    assert.equal((await storedDrafts(again)).draft.doc.pages[0], 'NEW', what);
    assert.deepEqual([...errors, ...againErrors], [], what);
    await close();
  }
});

test('storage denied or full: a message beside the draft, the draft left as it was', async () => {
  // Denied, as a private window may: the page works without drafts.
  {
    const { page, context, close } = await open();
    const { page: denied, errors } = await openIn(context, '?manual', () => {
      indexedDB.open = () => { throw new DOMException('The operation is insecure.', 'SecurityError'); };
    });
    assert.match(await text(denied, 'error-draft'), /^Drafts cannot be kept in this browser \(the browser denies this page its storage/);
    await typeInto(denied, '#page-1', ['STILL WORKS']);
    assert.notEqual(await madeHash(denied), null);
    assert.deepEqual(errors, []);
    await page.close();
    await close();
  }
  // Full: the change is not kept, and the draft before it stays.
  const { page, context, close } = await open();
  await typeInto(page, '#page-1', ['KEPT']);
  await page.evaluate(() => window.maker.keepDraft());
  const { page: full, errors } = await openIn(context, '?manual', () => {
    IDBObjectStore.prototype.put = function () {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    };
  });
  assert.match(await text(full, 'draft-note'), /^Restored your draft/);
  await typeInto(full, '#page-1', ['NOT KEPT']);
  await full.evaluate(() => window.maker.keepDraft());
  assert.match(await text(full, 'error-draft'),
               /^Your latest change could not be kept \(the browser's storage for this page is full\): the draft kept at .+ stays as it was/);
  assert.equal((await storedDrafts(page)).draft.doc.pages[0], 'KEPT');
  assert.deepEqual(errors, []);
  await close();
});

test('two tabs: neither overwrites the other\'s draft without saying so', async () => {
  const { page: a, context, close } = await open();
  const { page: b } = await openIn(context);
  await typeInto(a, '#page-1', ['FROM A']);
  await a.evaluate(() => window.maker.keepDraft());
  // B hears of it at once, and keeps nothing over it.
  await b.waitForFunction(() => /^Another tab changed the draft/.test(document.getElementById('error-draft').textContent));
  await typeInto(b, '#page-1', ['FROM B']);
  await b.evaluate(() => window.maker.keepDraft());
  assert.equal((await storedDrafts(a)).draft.doc.pages[0], 'FROM A');
  // B chooses to keep its own: now A is told.
  await b.click('#draft-keep-mine');
  await b.evaluate(() => window.maker.keepDraft());
  assert.equal((await storedDrafts(a)).draft.doc.pages[0], 'FROM B');
  await a.waitForFunction(() => /^Another tab changed the draft/.test(document.getElementById('error-draft').textContent));
  assert.equal(await text(b, 'error-draft'), '');
  // A takes B's instead (and can undo that).
  await a.click('#draft-take-other');
  await a.waitForFunction(() => document.getElementById('page-1').value === 'FROM B');
  assert.equal(await text(a, 'error-draft'), '');
  await a.click('#undo');
  assert.equal(await a.inputValue('#page-1'), 'FROM A');
  await close();
});

test('at phone widths and in a narrow window nothing is wider than the screen, and touch draws', async () => {
  for (const viewport of [{ width: 390, height: 844 }, { width: 360, height: 740 }, { width: 700, height: 900 }]) {
    const label = `${viewport.width} x ${viewport.height}`;
    const { page, errors, close } = await open('?manual', viewport, { hasTouch: true, isMobile: viewport.width < 500 });
    // Against the screen's width: a phone's browser widens its layout to
    // what overflows, and zooms out.
    const wide = await page.evaluate((width) => {
      const over = [...document.querySelectorAll('body *')].filter((e) => {
        const r = e.getBoundingClientRect();
        return r.width > 0 && (r.right > width + 0.5 || r.left < -0.5);
      }).map((e) => `${e.tagName.toLowerCase()}#${e.id}.${e.className}`);
      return { over, scroll: document.documentElement.scrollWidth, width, inner: innerWidth };
    }, viewport.width);
    assert.deepEqual(wide.over, [], label);
    assert.ok(wide.scroll <= wide.width && wide.inner === wide.width, `${label}: the page scrolls sideways`);
    // The grids are whole: 39 columns without scrolling.
    const fits = await page.$$eval('.grid textarea', (areas) => areas.every((a) => a.scrollWidth <= a.clientWidth));
    assert.ok(fits, `${label}: a page's 39 columns do not fit its grid`);
    // The preview, once scrolled to.
    await page.locator('#frame').scrollIntoViewIfNeeded();
    const frame = await page.locator('#frame').boundingBox();
    assert.ok(frame.y >= 0 && frame.y + frame.height <= viewport.height && frame.width > 200, label);

    // A tap places the caret in a grid.
    const area = page.locator('#page-2');
    await area.scrollIntoViewIfNeeded();
    const box = await area.boundingBox();
    const line = (box.height - 10) / 5;  // the padding and border: 10px
    await page.touchscreen.tap(box.x + box.width - 4, box.y + 5 + line * 2.5);
    const caret = await page.evaluate(() => {
      const a = document.getElementById('page-2');
      return { focused: document.activeElement === a, line: a.value.slice(0, a.selectionStart).split('\n').length - 1 };
    });
    assert.deepEqual(caret, { focused: true, line: 2 }, label);

    // A tap sets a pixel, a drag of a finger a row of them, as one step of undo.
    await page.locator('#glyph-cells').scrollIntoViewIfNeeded();
    const cells = await page.locator('#glyph-cells').boundingBox();
    const cell = cells.width / 8;
    const centre = (x, y) => ({ x: cells.x + (x + 0.5) * cell, y: cells.y + (y + 0.5) * cell });
    await page.evaluate(() => document.querySelector('#glyph-strip button[aria-label^="glyph 61h"]').click());
    const pixels = () => page.evaluate(() => {
      const font = window.maker.state.doc.font ?? '';
      const at = font.indexOf('glyph 61\n');
      return at < 0 ? '' : font.slice(at + 9, at + 9 + 9 * 7).replaceAll('\n', '/');
    });
    await page.touchscreen.tap(centre(0, 0).x, centre(0, 0).y);
    assert.equal((await pixels()).slice(0, 8), '#.......', label);
    const cdp = await page.context().newCDPSession(page);
    const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
    await touch('touchStart', [centre(1, 3)]);
    for (let x = 1; x <= 6; ++x) await touch('touchMove', [centre(x, 3)]);
    await touch('touchEnd', []);
    assert.equal((await pixels()).split('/')[3], '.######.', label);
    await page.click('#undo');
    assert.equal((await pixels()).split('/')[3], '........', label);
    assert.equal((await pixels()).slice(0, 8), '#.......', label);
    assert.deepEqual(errors, [], label);
    await close();
  }
});

// ------------------------------------------------------------ keeping work, bounds and words

test('leaving with work not kept asks first: a tab in conflict, a GIF being made; kept work does not', async () => {
  const { page: a, context, close } = await open();
  const { page: b } = await openIn(context);
  await typeInto(a, '#page-1', ['FROM A']);
  await a.evaluate(() => window.maker.keepDraft());
  assert.equal(await a.evaluate(() => window.maker.workAtRisk), false);
  await b.waitForFunction(() => !document.getElementById('draft-actions').hidden);
  await typeInto(b, '#page-1', ['FROM B']);
  // The warning stays in view while B edits its last field.
  await b.focus('#message');
  await b.evaluate(() => document.getElementById('download-zip').scrollIntoView());
  const warning = await b.evaluate(() => {
    const r = document.getElementById('error-draft').getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, height: innerHeight };
  });
  assert.ok(warning.top >= 0 && warning.bottom <= warning.height, JSON.stringify(warning));
  assert.equal(await leavePrompt(b), 'beforeunload', 'a tab in conflict');
  // A long job: a GIF of the whole intro.
  await a.click('#download-gif');
  assert.equal(await a.evaluate(() => window.maker.workAtRisk), true);
  assert.equal(await leavePrompt(a), 'beforeunload', 'a GIF being made');
  // Everything kept: nothing asked.
  const { page: c } = await openIn(context);
  await typeInto(c, '#page-1', ['KEPT']);
  await c.evaluate(() => window.maker.keepDraft());
  assert.equal(await leavePrompt(c), null, 'all kept');
  await close();
});

test('two tabs settle: taking the other tab\'s draft keeps nothing again, and the same text is no conflict', async () => {
  const { page: a, context, close } = await open();
  const { page: b } = await openIn(context);
  await typeInto(a, '#page-1', ['FROM A']);
  await a.evaluate(() => window.maker.keepDraft());
  await b.waitForFunction(() => !document.getElementById('draft-actions').hidden);
  await typeInto(b, '#page-1', ['FROM B']);
  await b.click('#draft-keep-mine');
  await b.evaluate(() => window.maker.keepDraft());
  await a.waitForFunction(() => !document.getElementById('draft-actions').hidden);
  const revision = (await storedDrafts(a)).draft.revision;
  await a.click('#draft-take-other');
  await a.waitForFunction(() => document.getElementById('page-1').value === 'FROM B');
  await a.evaluate(() => window.maker.keepDraft());
  await a.waitForTimeout(500);
  // Neither tab is told of a change: the draft is as B kept it.
  assert.equal((await storedDrafts(a)).draft.revision, revision);
  for (const tab of [a, b]) {
    assert.equal(await text(tab, 'error-draft'), '');
    assert.equal(await tab.evaluate(() => document.getElementById('draft-actions').hidden), true);
  }
  // Both type the same: the one that keeps it puts the other in no conflict.
  await typeInto(a, '#page-2', ['SAME']);
  await typeInto(b, '#page-2', ['SAME']);
  await a.evaluate(() => window.maker.keepDraft());
  await b.evaluate(() => window.maker.keepDraft());
  await a.waitForTimeout(500);
  for (const tab of [a, b]) assert.equal(await text(tab, 'error-draft'), '');
  assert.equal((await storedDrafts(a)).draft.doc.pages[1], 'SAME');
  await close();
});

test('a 20 MB font.txt is refused unread and a 5 MB paste is cut, each with a note', async () => {
  const { page, errors, close } = await open();
  const before = await madeHash(page);
  await page.setInputFiles('#font-file', writeFixture('font.txt', Buffer.alloc(20 << 20, 0x2e)));
  await page.waitForFunction(() => document.getElementById('error-font').textContent !== '');
  assert.match(await text(page, 'error-font'), /^font\.txt: 21\.0 MB, more than a font\.txt of 80 glyphs can hold \(at most 256 KB\): it is not read/);
  assert.equal(await madeHash(page), before);
  // A paste of 5 MB into the message, as the browser hands it over.
  const pasted = `${'M'.repeat(999)}\n`.repeat(5000);
  const shown = await page.evaluate((text) => {
    const area = document.getElementById('message');
    area.focus();
    area.select();
    const transfer = new DataTransfer();
    transfer.setData('text/plain', text);
    area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));
    return { value: area.value, note: document.getElementById('cut-message').textContent,
             kept: window.maker.state.doc.message };
  }, pasted);
  const lines = shown.value.split('\n');
  assert.equal(lines.length, 20);
  assert.ok(lines.every((line) => line.length === 200));
  assert.equal(shown.kept, shown.value);
  assert.equal(shown.note, 'Cut to what the message keeps, 20 lines of 200 characters: the screen shows 4 lines of 79.');
  // It comes back cut, not whole, with the draft.
  await page.evaluate(() => window.maker.keepDraft());
  await page.reload();
  await page.evaluate(() => window.maker.ready);
  assert.equal((await page.inputValue('#message')).length, shown.value.length);
  assert.deepEqual(errors, []);
  await close();
});

test('a refused logo leaves the last good one working; undo takes the refusal back first', async () => {
  const { page, errors, close } = await open();
  await dropFile(page, 'logo.png', LOGO);
  const good = await download(page, '#download-exe');
  await typeInto(page, '#page-2', ['TYPED']);
  const typed = await download(page, '#download-exe');
  await dropFile(page, 'logo.bmp', BMP, 'image/bmp');
  assert.match(await text(page, 'error-logo'), /^logo\.bmp: /);
  assert.equal(await text(page, 'logo-name'), 'logo.png');
  for (const id of ['download-exe', 'download-web', 'download-web-zip', 'download-sources',
                    'download-video', 'download-gif', 'download-zip'])
    assert.equal(await disabled(page, id), false, id);
  assert.ok((await download(page, '#download-exe')).equals(typed));
  assert.notEqual(await text(page, 'preview-status').then((t) => t.startsWith('Out of date')), true);
  // Undo: the refusal goes, the typing stays; again: the typing goes.
  await page.click('#undo');
  assert.equal(await text(page, 'error-logo'), '');
  assert.equal((await page.inputValue('#page-2')), 'TYPED');
  await page.click('#undo');
  assert.notEqual(await page.inputValue('#page-2'), 'TYPED');
  assert.ok((await download(page, '#download-exe')).equals(good));
  await page.click('#redo');
  await page.click('#redo');
  assert.match(await text(page, 'error-logo'), /^logo\.bmp: /);
  assert.deepEqual(errors, []);
  await close();
});

test('while a field has an error the preview says it is out of date', async () => {
  const { page, close } = await open();
  assert.equal(await text(page, 'preview-status'), '');
  await page.fill('#panel-colour', '#12345G');
  assert.match(await text(page, 'preview-status'), /^Out of date: the preview plays the intro as it was before the error/);
  assert.equal(await page.evaluate(() => document.getElementById('preview').classList.contains('stale')), true);
  await page.fill('#panel-colour', '#123456');
  assert.equal(await text(page, 'preview-status'), '');
  await close();
});

test('messages in the page\'s words: no file names or options, hidden characters quoted, marks true after a NUL', async () => {
  const { page, errors, close } = await open();
  await typeInto(page, '#message', ['ONE', 'TWO']);
  assert.match(await text(page, 'error-message'), /^line \d+: /);
  await page.fill('#text-colour', 'orange');
  assert.match(await text(page, 'error-text'), /^Text: /);
  // A right-to-left override inside a page: shown by its code, the rest readable.
  await page.evaluate(() => {
    const area = document.getElementById('page-1');
    area.value = 'AB\u202eCD';
    area.dispatchEvent(new InputEvent('input', { bubbles: true }));
  });
  const said = await text(page, 'error-page-1');
  assert.ok(said.includes('U+202E') && !said.includes('\u202e'), said);
  // A NUL, then a character the font cannot draw: the mark is on that one.
  await page.evaluate(() => {
    const area = document.getElementById('page-1');
    area.value = 'A\u0000b';
    area.dispatchEvent(new InputEvent('input', { bubbles: true }));
  });
  const marks = await page.evaluate(() => {
    const marks = document.querySelector('.page .marks');
    return { text: marks.textContent, marked: [...marks.querySelectorAll('mark')].map((m) => m.textContent) };
  });
  assert.equal(marks.text, 'A\u0000b');
  assert.deepEqual(marks.marked, ['\u0000', 'b']);
  for (const id of ['error-message', 'error-text', 'error-page-1'])
    assert.doesNotMatch(await text(page, id), /exit_message\.txt|--\w+-colour|pages\.txt/, id);
  assert.deepEqual(errors, []);
  await close();
});

test('storage and dates in a person\'s words: a newer page\'s store, a draft of no date', async () => {
  {
    const { page, context, close } = await open();
    const { page: newer } = await openIn(context, '?manual', () => {
      const open = indexedDB.open.bind(indexedDB);
      indexedDB.open = () => {
        const request = open('intro-maker', 1);
        const fake = { set onupgradeneeded(f) {}, set onsuccess(f) {},
          set onerror(f) { setTimeout(() => { fake.error = new DOMException('The requested version (1) is less than the existing version (2).', 'VersionError'); f(); }); } };
        request.onsuccess = () => request.result.close();
        return fake;
      };
    });
    const said = await text(newer, 'error-draft');
    assert.match(said, /a newer version of the maker keeps its drafts in this browser/);
    assert.doesNotMatch(said, /requested version/);
    await page.close();
    await close();
  }
  const { page, context, close } = await open();
  await plantDraft(page, 'draft', { format: 1, revision: 1, savedAt: 'soon', logoId: null, tab: 'x',
    doc: { pages: ['A', '', '', ''], message: '', panel: '', text: '', panelGiven: false, textGiven: false, font: null } });
  const { page: again } = await openIn(context);
  assert.equal(await text(again, 'draft-note'), 'Restored your draft.');
  await close();
});

test('drafts set aside are listed and can be deleted; Start over deletes them too', async () => {
  const { page, context, close } = await open();
  for (const key of ['draft', 'set aside 2026-01-01T00:00:00.000Z'])
    await plantDraft(page, key, { format: 0, pages: ['OLD'] });
  const { page: again } = await openIn(context);
  await again.waitForFunction(() => !document.getElementById('set-aside').hidden);
  assert.match(await text(again, 'set-aside-summary'), /^2 drafts this page could not read, set aside in this browser \(\d+ bytes\)$/);
  await again.click('#set-aside-summary');
  await again.click('#set-aside-clear');
  await again.waitForFunction(() => document.getElementById('set-aside').hidden);
  assert.deepEqual(Object.keys(await storedDrafts(again)).filter((k) => k.startsWith('set aside')), []);
  // Set aside again, then Start over.
  await plantDraft(again, 'draft', { format: 0, pages: ['OLDER'] });
  const { page: third } = await openIn(context);
  await third.waitForFunction(() => !document.getElementById('set-aside').hidden);
  await third.click('#start-over');
  await third.click('#start-over-confirm');
  await third.waitForFunction(() => document.getElementById('set-aside').hidden);
  assert.deepEqual(Object.keys(await storedDrafts(third)), []);
  // The note is honest about a private window.
  await typeInto(third, '#page-1', ['X']);
  assert.match(await text(third, 'draft-note'), /^Draft kept in this browser at .+\. \(A private window forgets it when it closes\.\)$/);
  await close();
});

test('the sources\' README command works for any logo name, and names of the other files are kept apart', async () => {
  for (const name of ["my logo (1) & co's.png", 'pages.txt', 'README.txt', '-x.png']) {
    const { page, close } = await open();
    await typeInto(page, '#page-1', PAGE_ONE);
    await dropFile(page, name, LOGO);
    const made = await download(page, '#download-exe');
    const sources = unzipSync(await download(page, '#download-sources'));
    const dir = fs.mkdtempSync(path.join(work, 'named-'));
    for (const [file, bytes] of Object.entries(sources)) fs.writeFileSync(path.join(dir, file), bytes);
    const readme = Buffer.from(sources['README.txt']).toString();
    assert.match(readme, /^The sources of this INTRO\.EXE/, name);
    assert.match(Buffer.from(sources['pages.txt']).toString(), /T H E   T E S T   B B S/, name);
    // The command as the README gives it, run by a shell in the folder.
    const command = /^  (intro-make .*)$/m.exec(readme)[1]
      .replace(/^intro-make /, `'${introMake}' --template '${path.join(webDir, 'template.exe')}' `);
    const ran = await run('/bin/sh', ['-c', `cd '${dir}' && ${command}`]);
    assert.equal(ran.code, 0, `${name}: ${ran.stderr}`);
    assert.ok(fs.readFileSync(path.join(dir, 'INTRO.EXE')).equals(made), name);
    await close();
  }
});

test('without JavaScript the maker says so at the top, without the dead editor', async () => {
  const context = await browser.newContext({ javaScriptEnabled: false, viewport: { width: 1280, height: 720 } });
  const page = await context.newPage();
  // The folder form and the one-file maker, whose guard against a cut file
  // says nothing then.
  for (const name of ['make.html', 'maker.html']) {
    await page.goto(`${base}${name}`);
    const shown = await page.evaluate(() => {
      const r = document.getElementById('no-script').getBoundingClientRect();
      return { y: r.y, height: r.height, editor: getComputedStyle(document.getElementById('maker')).display,
               before: getComputedStyle(document.documentElement, '::before').content };
    });
    assert.ok(shown.y < 50 && shown.height > 0, `${name}: ${JSON.stringify(shown)}`);
    assert.equal(shown.editor, 'none', name);
    assert.equal(shown.before, 'none', name);
  }
  await context.close();
});

test('on a phone the preview stays in view while editing, and every control is 44 px', async () => {
  for (const viewport of [{ width: 390, height: 844 }, { width: 360, height: 740 }]) {
    const label = `${viewport.width} x ${viewport.height}`;
    const { page, errors, close } = await open('?manual', viewport, { hasTouch: true, isMobile: true });
    for (const field of ['#page-3', '#message', '#glyph-cells', '#download-exe']) {
      await page.locator(field).scrollIntoViewIfNeeded();
      const boxes = await page.evaluate((f) => [f, '#frame'].map((s) => {
        const r = document.querySelector(s).getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, width: r.width };
      }), field);
      const [edited, frame] = boxes;
      assert.ok(frame.top >= 0 && frame.bottom <= viewport.height && frame.width > 150, `${label} ${field} preview`);
      assert.ok(edited.top >= frame.bottom - 1 && edited.top < viewport.height, `${label} ${field} below it`);
    }
    const small = await page.evaluate(() => [...document.querySelectorAll('button, label.button, input:not([type=file]), summary')]
      .filter((e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden')
      .map((e) => ({ e, r: e.getBoundingClientRect() }))
      .filter(({ r }) => r.width > 0 && (r.width < 43.5 || r.height < 43.5))
      .map(({ e, r }) => `${e.tagName}#${e.id}.${e.className} ${r.width}x${r.height}`));
    assert.deepEqual(small, [], label);
    // The preview folds away and comes back.
    await page.click('#preview-toggle');
    assert.equal(await page.isVisible('#frame'), false);
    await page.click('#preview-toggle');
    assert.equal(await page.isVisible('#frame'), true);
    assert.deepEqual(errors, [], label);
    await close();
  }
});
