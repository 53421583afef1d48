// The intro maker's page in a real browser (Debian's chromium through
// playwright-core, as intro.test.mjs): what it makes is compared byte for byte
// with intro-make on the same inputs, and its messages with intro-make's.
//
//   WEB_DIR    the folder with make.html beside the intro's page
//   MAKER      intro-make
//   RECORDER   intro-record, for the preview's frames (when it takes --exe)
//   LOGO_IFF   an IFF logo (the stock resources/logo.iff)
//   CHROMIUM   the browser (default: chromium on PATH)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { chromium } from 'playwright-core';
import { BROWSER_ARGS, canvasHash, findChromium, serve } from './serve.mjs';

const webDir = process.env.WEB_DIR;
const introMake = process.env.MAKER;
const recorder = process.env.RECORDER;
const logoIff = process.env.LOGO_IFF;
const chromiumPath = findChromium();
if (!webDir || !introMake || !logoIff || !chromiumPath) {
  console.error('maker.test.mjs: set WEB_DIR, MAKER and LOGO_IFF, and have chromium on PATH (or CHROMIUM)');
  process.exit(2);
}
const { unzipSync } = await import(new URL(`file://${path.resolve(webDir)}/fflate.js`));

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'maker-test-'));

// ------------------------------------------------------------ fixtures

// A PNG of `width` x `height` whose pixel (x, y) is pixel(x, y) = [r, g, b, a]:
// colour type 6 (RGBA), or 2 (RGB) when `alpha` is false.
function png(width, height, pixel, alpha = false) {
  const channels = alpha ? 4 : 3;
  const raw = Buffer.alloc((width * channels + 1) * height);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const p = pixel(x, y);
      for (let c = 0; c < channels; ++c) raw[y * (width * channels + 1) + 1 + x * channels + c] = p[c];
    }
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = alpha ? 6 : 2;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
                        chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw)),
                        chunk('IEND', Buffer.alloc(0))]);
}

// A truecolour logo with smooth gradients, hard edges and more colours than
// the intro can show, so that the reduction and its dithering both matter.
const LOGO = png(320, 200, (x, y) => {
  const ring = Math.hypot(x - 160, y - 100) < 60;
  return ring ? [255 - y, (x * 3) & 255, 90] : [x * 255 / 319, y * 255 / 199, (x ^ y) & 255];
});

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

// intro-make's EXE for `args` (against template.exe, as the page uses), or its message.
async function intro_make(args) {
  const out = path.join(work, `made-${Math.random().toString(36).slice(2)}.exe`);
  const result = await run(introMake, ['--template', path.join(webDir, 'template.exe'), '-o', out,
                                       ...args]);
  if (result.code !== 0) return { error: result.stderr.replace(/^intro-make: /, '').trim() };
  return { exe: fs.readFileSync(out) };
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

async function open(query = '?manual', viewport = { width: 1280, height: 720 }) {
  const context = await browser.newContext({ viewport, acceptDownloads: true });
  const page = await context.newPage();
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
  return { page, errors, close: () => context.close() };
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
  await page.evaluate(async ({ name, data, type }) => {
    const file = new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name, { type });
    const transfer = new DataTransfer();
    transfer.items.add(file);
    const drop = document.getElementById('drop');
    drop.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    drop.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, { name, data: Buffer.from(bytes).toString('base64'), type });
  // The picture is decoded asynchronously; the page is done when the name shows.
  await page.waitForFunction((n) => document.getElementById('logo-name').textContent === n, name);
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

  // The board's web page: the files intro-make --web writes for the same inputs.
  const site = unzipSync(await download(page, '#download-web'));
  const webOut = path.join(work, 'site');
  await intro_make(['--pages', pages, '--message', message, '--logo', logo,
                    '--text-colour', '#F2E6A0', '--web', webOut]);
  assert.deepEqual(Object.keys(site).sort(), fs.readdirSync(webOut).sort());
  for (const name of Object.keys(site))
    assert.ok(Buffer.from(site[name]).equals(fs.readFileSync(path.join(webOut, name))), name);
  assert.ok(Buffer.from(site['INTRO.EXE']).equals(made));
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

test('a JPEG logo: the sources carry it as a PNG that gives intro-make the same EXE', async () => {
  const { page, errors, close } = await open();
  // The browser's own JPEG of the fixture; intro-make reads no JPEG itself.
  const jpeg = await page.evaluate(async (data) => {
    const blob = new Blob([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))]);
    const bitmap = await createImageBitmap(blob);
    const canvas = new OffscreenCanvas(320, 200);
    canvas.getContext('2d').drawImage(bitmap, 0, 0);
    const out = await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.8 });
    return btoa(String.fromCharCode(...new Uint8Array(await out.arrayBuffer())));
  }, LOGO.toString('base64'));
  await dropFile(page, 'logo.jpg', Buffer.from(jpeg, 'base64'), 'image/jpeg');
  assert.equal(await text(page, 'error-logo'), '');
  const made = await download(page, '#download-exe');
  const sources = unzipSync(await download(page, '#download-sources'));
  assert.ok(sources['logo.png'], 'the sources have no logo.png');
  const again = await intro_make(['--logo', writeFixture('from-jpeg.png', sources['logo.png'])]);
  assert.ok(again.exe?.equals(made), again.error);
  assert.deepEqual(errors, []);
  await close();
});

// Each class of bad input: what the page is given, the field its message
// shows beside, and the intro-make arguments that give the same message.
const BAD_INPUTS = [
  { what: 'a character the font cannot draw', field: 'error-page-1', marked: 'lowercaseisnotinthefont',
    act: (page) => typeInto(page, '#page-1', ['  lowercase is not in the font']),
    cli: async () => ['--pages', writeFixture('pages.txt', await pagesWithPageOne(
      ['  lowercase is not in the font', '', '', '', '']))] },
  { what: 'a line wider than the panel', field: 'error-page-1',
    act: (page) => typeInto(page, '#page-1', ['X'.repeat(40)]),
    cli: async () => ['--pages', writeFixture('pages.txt', await pagesWithPageOne(
      ['X'.repeat(40), '', '', '', '']))] },
  { what: 'a page of six lines', field: 'error-page-1',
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
  { what: 'a logo of the wrong size', field: 'error-logo',
    act: (page) => dropFile(page, 'small.png', png(64, 40, () => [200, 10, 10])),
    cli: async () => ['--logo', writeFixture('small.png', png(64, 40, () => [200, 10, 10]))] },
  { what: 'a logo that is no picture', field: 'error-logo',
    act: (page) => dropFile(page, 'notes.png', Buffer.from('just some text\n'), 'image/png'),
    cli: async () => ['--logo', writeFixture('notes.png', 'just some text\n')] },
];

test('each bad input shows intro-make\'s message beside its field and stops the download', async () => {
  for (const bad of BAD_INPUTS) {
    const { page, errors, close } = await open();
    await bad.act(page);
    const args = await bad.cli();
    const expected = await intro_make(args.map((a) => a));
    assert.ok(expected.error, `${bad.what}: intro-make took it`);
    // intro-make names the files by the paths it was given; the page by their names.
    const words = expected.error.replaceAll(`${work}/`, '');
    assert.equal(await text(page, bad.field), words, bad.what);
    if (bad.marked) {
      // The grid marks each character the font cannot draw.
      const marked = await page.$$eval('.page:first-of-type mark', (m) => m.map((e) => e.textContent).join(''));
      assert.equal(marked, bad.marked, bad.what);
    }
    for (const id of ['download-exe', 'download-web', 'download-sources'])
      assert.equal(await disabled(page, id), true, `${bad.what}: ${id}`);
    // The rest of the page keeps working.
    assert.equal(await page.evaluate(() => document.getElementById('page-2').value.length > 0), true);
    assert.deepEqual(errors, [], bad.what);
    await close();
  }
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
  const hashes = new Map(out.stdout.toString('latin1').split('\n')
    .map((l) => /^(\d+) ([0-9a-f]{16})$/.exec(l)).filter(Boolean).map((m) => [Number(m[1]), m[2]]));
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
