// The page playing a made INTRO.EXE, in Debian's chromium: given by ?exe=,
// dropped on the page, or written beside it by intro-make --web; and the
// starts at a later page of the text a maker's preview asks for.
//
//   WEB_DIR    the built page's folder (index.html, intro.js, player.js, intro.wasm)
//   RECORDER   intro-record, whose frames of the same EXE are the reference
//   MAKER      intro-make, which makes the EXE and the --web folder
//   FIXTURES   tests/make/fixtures/ (pages.txt, exit_message.txt)
//   CHROMIUM   the browser (default: chromium on PATH)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { BROWSER_ARGS, canvasHash, findChromium, serve, frameHashes } from './serve.mjs';

const { WEB_DIR: webDir, RECORDER: recorder, MAKER: maker, FIXTURES: fixtures } = process.env;
const chromiumPath = findChromium();
if (!webDir || !recorder || !maker || !fixtures || !chromiumPath) {
  console.error('exe.test.mjs: set WEB_DIR, RECORDER, MAKER and FIXTURES, and have chromium');
  process.exit(2);
}

// The picture's first frames, the first characters, and well into page 2.
const CHECKED_FRAMES = [1, 2, 35, 141, 700];
// Page k of the stock text begins in turn 562 (k - 1) - 1: page 1's first
// call of the typewriter is start-up's, and a page lasts 562 calls.
const PAGE_STARTS = [[2, 561], [4, 1685]];
const OWL_MESSAGE = ['The Night Owl BBS - thanks for watching', 'Call +1 555 0199 after 22:00',
                     'SySoP BaRN OWL - 14.4 all night', 'See you online'];

function run(program, args) {
  return new Promise((resolve, reject) => {
    execFile(program, args, { encoding: 'latin1', maxBuffer: 64 << 20 },
             (error, stdout, stderr) => (error ? reject(new Error(`${error.message}${stderr}`))
                                               : resolve(stdout)));
  });
}

// The recorder's hashes of frames 1..frames, of `exe` or the stock intro.
async function record(frames, exe) {
  const args = ['--frames', String(frames), '--hashes'];
  if (exe) args.push('--exe', exe);
  return frameHashes(await run(recorder, args)).hashes;
}

let work;
let site;      // the built page with made EXEs beside it
let made;      // what intro-make --web wrote
let browser;
const servers = [];

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'intro-web-exe-'));
  site = path.join(work, 'site');
  made = path.join(work, 'made');
  fs.mkdirSync(path.join(site, 'sub'), { recursive: true });
  for (const f of ['index.html', 'intro.js', 'player.js', 'intro.wasm'])
    fs.copyFileSync(path.join(webDir, f), path.join(site, f));
  const owl = path.join(site, 'OWL.EXE');
  await run(maker, ['-o', owl, '--pages', path.join(fixtures, 'pages.txt'),
                    '--message', path.join(fixtures, 'exit_message.txt'),
                    '--panel-colour', '#203040', '--text-colour', '#E0E0A0']);
  fs.copyFileSync(owl, path.join(site, 'sub', 'OWL.EXE'));
  fs.writeFileSync(path.join(site, 'BAD.EXE'), 'Not a program at all.\n');
  // Another board's: the fixture pages with the stock colours.
  await run(maker, ['--web', made, '--pages', path.join(fixtures, 'pages.txt')]);
  browser = await chromium.launch({ executablePath: chromiumPath, args: BROWSER_ARGS });
});

after(async () => {
  await browser?.close();
  for (const s of servers) s.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// Opens `query` on a server of `root`; the page's errors and any request
// leaving the server are collected in page.errors.
async function open(root, query) {
  const server = await serve(root);
  servers.push(server);
  const base = `http://127.0.0.1:${server.address().port}/`;
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error));
  page.on('request', (request) => {
    if (!request.url().startsWith(base)) page.errors.push(new Error(`outside: ${request.url()}`));
  });
  await page.goto(base + query);
  await page.waitForFunction(() => window.intro !== undefined);
  return page;
}

// Steps a ?manual page through CHECKED_FRAMES, each compared with `hashes`.
async function expectFrames(page, hashes, label) {
  let at = 0;
  for (const frame of CHECKED_FRAMES) {
    // Frame k is scanned out while the loop's turn k + 1 waits for its retrace.
    assert.equal(await page.evaluate((n) => window.intro.step(n), frame + 1 - at), frame);
    at = frame + 1;
    assert.equal(await canvasHash(page), hashes.get(frame), `${label}: frame ${frame}`);
  }
}

const last = Math.max(...CHECKED_FRAMES);

test('?exe= plays that EXE as intro-record --exe does, to its own closing message', async () => {
  const hashes = await record(last, path.join(site, 'OWL.EXE'));
  const page = await open(site, '?exe=OWL.EXE&manual');
  assert.equal(await page.evaluate(() => window.intro.error), '');
  await expectFrames(page, hashes, '?exe=OWL.EXE');
  await page.keyboard.down('Escape');
  await page.evaluate(() => window.intro.step(1));
  assert.deepEqual(await page.evaluate(() => window.intro.message), OWL_MESSAGE);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('?exe= takes only a file beside the page, and one of ours', async () => {
  const cases = [
    ['sub/OWL.EXE', 'only a file beside this page'],
    ['..%2Fsite%2FOWL.EXE', 'only a file beside this page'],
    ['../OWL.EXE', 'only a file beside this page'],
    ['http://127.0.0.1:1/OWL.EXE', 'only a file beside this page'],
    ['//example.com/OWL.EXE', 'only a file beside this page'],
    ['MISSING.EXE', '404'],
    ['BAD.EXE', 'not an MZ executable'],
  ];
  for (const [name, says] of cases) {
    const page = await open(site, `?manual&exe=${encodeURIComponent(name)}`);
    const shown = await page.evaluate(() => ({
      error: window.intro.error,
      visible: getComputedStyle(document.getElementById('error')).display !== 'none',
      frame: window.intro.step(3),
    }));
    assert.ok(shown.error.startsWith(`${name}: `), `${name}: ${shown.error}`);
    assert.ok(shown.error.includes(says), `${name}: ${shown.error}`);
    assert.ok(!shown.error.includes('\n'), `${name}: one line`);
    assert.ok(shown.visible, name);
    assert.equal(shown.frame, -1, `${name}: nothing else is played instead`);
    assert.deepEqual(page.errors, [], name);
    await page.close();
  }
});

// Drops a file of these bytes on the page, as a file manager would.
async function drop(page, bytes, name) {
  await page.evaluate(({ data, file }) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], file));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true,
                                                         cancelable: true }));
  }, { data: [...bytes], file: name });
}

test('a dropped file is played from its start; a bad one shows its line', async () => {
  const hashes = await record(last, path.join(site, 'OWL.EXE'));
  const stock = await record(5);
  const page = await open(site, '?manual');
  assert.equal(await page.evaluate(() => window.intro.step(3)), 2);
  assert.equal(await canvasHash(page), stock.get(2));

  const good = fs.readFileSync(path.join(site, 'OWL.EXE'));
  let frame = 2;
  for (const [bytes, name, says] of [
    [Buffer.from('Not a program at all.\n'), 'notes.txt', 'not an MZ executable'],
    [good.subarray(0, good.length - 1000), 'CUT.EXE', 'not an MZ executable'],
    [Buffer.concat([good, Buffer.alloc(70000)]), 'BIG.EXE', 'larger than any INTRO.EXE'],
  ]) {
    await drop(page, bytes, name);
    await page.waitForFunction((n) => window.intro.error.startsWith(`${n}: `), name);
    const error = await page.evaluate(() => window.intro.error);
    assert.ok(error.includes(says) && !error.includes('\n'), error);
    // What played goes on where it was.
    frame += 1;
    assert.equal(await page.evaluate(() => window.intro.step(1)), frame, name);
    assert.equal(await canvasHash(page), stock.get(frame), name);
  }

  await drop(page, good, 'OWL.EXE');
  await page.waitForFunction(() => window.intro.frame === -1 && window.intro.error === '');
  await expectFrames(page, hashes, 'dropped OWL.EXE');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the folder intro-make --web writes plays the made EXE', async () => {
  const hashes = await record(last, path.join(made, 'INTRO.EXE'));
  const page = await open(made, '?manual');
  assert.equal(await page.evaluate(() => window.intro.error), '');
  await expectFrames(page, hashes, 'intro-make --web');
  assert.deepEqual(page.errors, []);
  await page.close();
});

// The module keeps the state at each page start and takes it again while the
// resources the intro has read by then are the same; a maker's preview lives
// on that. Each EXE in turn differs from the one before in what it is made of.
test('a kept page start is taken again only while the text before the page, the font and the picture agree', async () => {
  const source = fs.readFileSync(path.join(fixtures, 'pages.txt'), 'latin1');
  const line = (text) => `|${text.padEnd(39)}|`;
  const variants = {
    'OWL.EXE': [],
    'PAGE4.EXE': [[line(''), line('NEW TEXT ON PAGE FOUR'), 3]],  // the first line of page 4
    'PAGE3.EXE': [[line('1234567890'), line('0987654321')]],
    'OWL-AGAIN.EXE': [],
    'FONT.EXE': [],
    'COLOUR.EXE': [],
  };
  // The stock font with the 'O' that pages 1 and 3 type given a dot in its middle.
  await run(maker, ['extract', path.join(site, 'OWL.EXE'), path.join(work, 'owl')]);
  const font = path.join(work, 'font.txt');
  fs.writeFileSync(font, fs.readFileSync(path.join(work, 'owl', 'font.txt'), 'latin1')
    .replace(/(glyph 4F\n(?:.*\n){3})(.*)\n/, (all, head, row) => `${head}${row.slice(0, 3)}#${row.slice(4)}\n`));
  const exes = {};
  for (const [name, edits] of Object.entries(variants)) {
    let text = source;
    for (const [from, to, nth = 1] of edits) {
      let at = -1;
      for (let i = 0; i < nth; ++i) at = text.indexOf(from, at + 1);
      text = text.slice(0, at) + to + text.slice(at + from.length);
    }
    const pages = path.join(work, `${name}.txt`);
    fs.writeFileSync(pages, text, 'latin1');
    exes[name] = path.join(site, name);
    await run(maker, ['-o', exes[name], '--pages', pages, '--panel-colour',
                      name === 'COLOUR.EXE' ? '#402010' : '#203040',
                      ...(name === 'FONT.EXE' ? ['--font', font] : [])]);
  }
  const [, start] = PAGE_STARTS.find(([k]) => k === 4);
  const frames = [start, start + 40];  // the page's first frame, and its first line being typed
  const page = await open(site, '?manual');
  for (const name of Object.keys(variants)) {
    const hashes = await record(Math.max(...frames), exes[name]);
    const error = await page.evaluate(async (file) => {
      const bytes = new Uint8Array(await (await fetch(file)).arrayBuffer());
      return window.intro.play(bytes, file);
    }, name);
    assert.equal(error, '', name);
    let at = await page.evaluate(() => { window.intro.restart(4); return window.intro.turns; });
    assert.equal(at, start, name);
    for (const frame of frames) {
      assert.equal(await page.evaluate((n) => window.intro.step(n), frame + 1 - at), frame, name);
      at = frame + 1;
      assert.equal(await canvasHash(page), hashes.get(frame), `${name}: frame ${frame}`);
    }
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('restart(k) starts at page k: the next frame is the one a run from the start shows', async () => {
  const stock = await record(Math.max(...PAGE_STARTS.map(([, turn]) => turn)));
  const page = await open(site, '?manual');
  await page.evaluate(() => window.intro.step(50));
  for (const [k, turn] of PAGE_STARTS) {
    const shown = await page.evaluate((n) => {
      window.intro.restart(n);
      return { turns: window.intro.turns, frame: window.intro.step(1) };
    }, k);
    assert.deepEqual(shown, { turns: turn, frame: turn }, `page ${k}`);
    assert.equal(await canvasHash(page), stock.get(turn), `page ${k}`);
  }
  // Page 1 is the start itself; pages the text doesn't have are refused.
  assert.equal(await page.evaluate(() => { window.intro.restart(1); return window.intro.step(2); }),
               1);
  assert.equal(await canvasHash(page), stock.get(1));
  for (const k of [0, 5]) {
    const error = await page.evaluate((n) => {
      try { window.intro.restart(n); } catch (e) { return e.message; }
      return '';
    }, k);
    assert.equal(error, `page ${k}: there are pages 1 to 4 only`);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});
