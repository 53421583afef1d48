// The maker's video, animated picture and file-area ZIP, and the intro
// page's "Save a video", in Debian's chromium (playwright-core) and, where it
// matters, firefox-esr (puppeteer-core): the GIF and the ZIP byte for byte
// against intro-record's and intro-make's from the same inputs; the videos
// decoded by FFmpeg's libraries (media_check) against the recorder's frames:
// their count, their time stamps and a stated PSNR; Cancel; the keyboard.
//
//   WEB_DIR     the built pages' folder (make.html, maker.html, intro.html, ...)
//   MAKER       intro-make          RECORDER   intro-record
//   CHECK       media_check         FIXTURES   tests/make/fixtures
//   STOCK_EXE   the built INTRO.EXE
//   CHROMIUM    the browser (default: chromium on PATH)
//   FIREFOX     firefox-esr; without it its part is skipped
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';
import puppeteer from 'puppeteer-core';
import { BROWSER_ARGS, findChromium, serve } from './serve.mjs';

const run = promisify(execFile);
const webDir = path.resolve(process.env.WEB_DIR ?? '');
const { MAKER: introMake, RECORDER: recorder, CHECK: check, FIXTURES: fixtures,
        STOCK_EXE: stockExe } = process.env;
const chromiumPath = findChromium();
const firefoxPath = process.env.FIREFOX || null;
if (!process.env.WEB_DIR || !introMake || !recorder || !check || !fixtures || !stockExe ||
    !chromiumPath) {
  console.error('media.test.mjs: set WEB_DIR, MAKER, RECORDER, CHECK, FIXTURES and STOCK_EXE, ' +
                'and have chromium on PATH (or CHROMIUM)');
  process.exit(2);
}

// Short recordings: what is checked does not depend on the length, and CI's
// time stays modest. Odd, so that the GIF's last frame is a short one.
const FRAMES = 141;
// The lowest PSNR a decoded video frame may have against the recorder's (dB):
// H.264 and VP9 from the browser's encoders at the maker's bit rate (Debian's
// chromium's H.264 measured 36.5 at its worst, firefox-esr's 39.4), with
// the page's own scaling (a canvas's linear filter) for the intro page's.
const MAKER_PSNR = 35;
const PAGE_PSNR = 30;
// A frame's start may be off its exact time by: MP4, none (its time scale is
// the frame's own); WebM, half its millisecond.
const EXACT = 1e-6;
const MILLISECOND = 0.0005 + 1e-6;
// A job's progress in the maker once it has run a while: the frame of the
// file, the time left and the size so far.
const PROGRESS = /^frame [\d,]+ of 2,637, about \d+ (s|min) left, [\d.]+ (bytes|KB|MB) so far\. Changes made from now on are not in it\.$/;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'media-test-'));
const file = (name) => path.join(work, name);

// Every file a page hands the browser to download, kept in the page instead:
// the anchor a page clicks with a blob URL is read back, and `kept` (the
// source of a function of the name and the ArrayBuffer) is what is kept.
const keepDownloads = (kept) => `(() => {
  window.downloads = [];
  const click = HTMLAnchorElement.prototype.click;
  const kept = ${kept};
  HTMLAnchorElement.prototype.click = function () {
    if (!this.download || !this.href.startsWith('blob:')) return click.call(this);
    const name = this.download;
    window.downloads.push(fetch(this.href).then((r) => r.arrayBuffer()).then((b) => kept(name, b)));
  };
})();`;
const KEEP_DOWNLOADS = keepDownloads('(name, b) => ({ name, bytes: Array.from(new Uint8Array(b)) })');
// The same, each download kept as its length and SHA-256 only: a GIF of
// tens of megabytes does not cross into the test as an array.
const KEEP_DIGESTS = keepDownloads(`async (name, b) => ({ name, size: b.byteLength,
  sha256: Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', b)),
                     (x) => x.toString(16).padStart(2, '0')).join('') })`);
const NO_ENCODER = 'delete window.VideoEncoder;';

let server;
let base;
let browser;
let board;  // a board's EXE made by intro-make from the fixtures

before(async () => {
  server = await serve(webDir);
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await chromium.launch({ executablePath: chromiumPath, args: BROWSER_ARGS });
  board = file('BOARD.EXE');
  await run(introMake, ['-o', board, '--pages', path.join(fixtures, 'pages.txt'),
                        '--panel-colour', '#16324F', '--text-colour', '#F2E6A0']);
});
after(async () => {
  await browser?.close();
  server?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// The maker with the board's EXE opened in it, in a fresh context.
async function openMaker(init = []) {
  const context = await browser.newContext();
  const page = await context.newPage();
  for (const script of [KEEP_DOWNLOADS, ...init]) await page.addInitScript(script);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${base}make.html?manual`);
  await page.evaluate(() => window.maker.ready);
  await page.setInputFiles('#open-exe', board);
  await page.waitForFunction((size) => window.maker.made?.length === size, fs.statSync(board).size);
  assert.deepEqual(Buffer.from(await page.evaluate(() => Array.from(window.maker.made))),
                   fs.readFileSync(board), 'the maker makes the board EXE again');
  await page.evaluate((n) => { window.maker.media.frames = n; }, FRAMES);
  return { page, errors, close: () => context.close() };
}

// The downloads so far: [{ name, bytes }].
async function downloads(page) {
  const kept = await page.evaluate(() => Promise.all(window.downloads));
  return kept.map(({ name, bytes }) => ({ name, bytes: Buffer.from(bytes) }));
}

async function madeDownload(page, button) {
  await page.click(button);
  await page.waitForFunction(() => window.downloads.length > 0, null, { timeout: 120000 });
  const [made] = await downloads(page);
  return made;
}

// What ffprobe finds wrong in a file (its parameter sets among it): '' for
// a clean one.
async function probeErrors(video) {
  const { stdout, stderr } = await run('ffprobe', ['-v', 'error', '-show_streams', '-show_packets',
                                                   video], { maxBuffer: 64 << 20 });
  return stderr.trim();
}

// An H.264 parameter set's bits, its emulation-prevention bytes (00 00 03)
// taken out: u(n), and ue(v) / se(v), the Exp-Golomb codes.
function bitReader(unit) {
  const bytes = [];
  let zeros = 0;
  for (const b of unit) {
    if (zeros >= 2 && b === 3) {
      zeros = 0;
      continue;
    }
    zeros = b === 0 ? zeros + 1 : 0;
    bytes.push(b);
  }
  let at = 0;
  const u = (n) => {
    let value = 0;
    for (let i = 0; i < n; ++i, ++at) {
      if (at >= bytes.length * 8) throw new Error('the parameter set ends early');
      value = value * 2 + ((bytes[at >> 3] >> (7 - (at & 7))) & 1);
    }
    return value;
  };
  const ue = () => {
    let zeros = 0;
    while (u(1) === 0) if (++zeros > 31) throw new Error('an Exp-Golomb code too long');
    return 2 ** zeros - 1 + u(zeros);
  };
  const se = () => { const k = ue(); return k % 2 ? (k + 1) / 2 : -k / 2; };
  return { u, ue, se };
}

// What an SPS says (ITU-T H.264 7.3.2.1.1): its id, profile, chroma format,
// bit depths and the picture's size after cropping.
function readSps(sps) {
  const { u, ue, se } = bitReader(sps.subarray(1));
  const profile = u(8);
  u(16);  // constraint flags, level
  const id = ue();
  let chroma = 1, lumaDepth = 8, chromaDepth = 8;
  if ([100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135].includes(profile)) {
    chroma = ue();
    if (chroma === 3) u(1);
    lumaDepth = 8 + ue();
    chromaDepth = 8 + ue();
    u(1);
    if (u(1)) {
      for (let i = 0; i < (chroma === 3 ? 12 : 8); ++i) {
        if (!u(1)) continue;
        for (let j = 0, last = 8, next = 8; j < (i < 6 ? 16 : 64) && next !== 0; ++j) {
          next = (last + se() + 256) % 256;
          last = next || last;
        }
      }
    }
  }
  ue();  // log2_max_frame_num_minus4
  const order = ue();
  if (order === 0) ue();
  else if (order === 1) {
    u(1);
    se();
    se();
    for (let n = ue(); n > 0; --n) se();
  }
  ue();  // max_num_ref_frames
  u(1);
  const widthMbs = ue() + 1;
  const heightUnits = ue() + 1;
  const frameMbsOnly = u(1);
  if (!frameMbsOnly) u(1);
  u(1);
  let [left, right, top, bottom] = [0, 0, 0, 0];
  if (u(1)) [left, right, top, bottom] = [ue(), ue(), ue(), ue()];
  const cropX = chroma === 1 || chroma === 2 ? 2 : 1;
  const cropY = (chroma === 1 ? 2 : 1) * (2 - frameMbsOnly);
  return { id, profile, chroma, lumaDepth, chromaDepth,
           width: widthMbs * 16 - cropX * (left + right),
           height: heightUnits * 16 * (2 - frameMbsOnly) - cropY * (top + bottom) };
}

// The MP4's avcC box (ISO/IEC 14496-15 5.3.3.1), read field by field: what
// it holds against the parameter sets it carries. Throws on a fault.
function checkAvcC(mp4) {
  const at = mp4.indexOf('avcC');
  assert.ok(at > 4 && at < mp4.indexOf('mdat'), 'an avcC box in the moov before the media data');
  const box = mp4.subarray(at + 4, at - 4 + mp4.readUInt32BE(at - 4));
  let i = 0;
  const byte = () => { assert.ok(i < box.length, 'the avcC box ends early'); return box[i++]; };
  const sets = (count) => Array.from({ length: count }, () => {
    const length = byte() * 256 + byte();
    assert.ok(i + length <= box.length, 'a parameter set longer than its box');
    return box.subarray((i += length) - length, i);
  });
  assert.equal(byte(), 1, 'configurationVersion');
  const [profile, compatibility, level] = [byte(), byte(), byte()];
  const lengths = byte();
  assert.equal(lengths & 0xfc, 0xfc, 'the six reserved bits before lengthSizeMinusOne are set');
  assert.equal(lengths & 3, 3, 'NAL unit lengths in four bytes');
  const spsCount = byte();
  assert.equal(spsCount & 0xe0, 0xe0, 'the three reserved bits before numOfSequenceParameterSets are set');
  assert.equal(spsCount & 31, 1, 'one SPS');
  const [sps] = sets(1);
  const [pps] = sets(byte());
  assert.ok(pps, 'one PPS');
  // Each set starts with its NAL header, once: the SPS's next three bytes
  // are the profile, compatibility and level the box repeats.
  assert.equal(sps[0] & 0x9f, 7, 'the SPS begins with its NAL header (nal_unit_type 7)');
  assert.deepEqual([...sps.subarray(1, 4)], [profile, compatibility, level],
                   'the SPS\'s profile, compatibility and level are the box\'s');
  const read = readSps(sps);
  assert.deepEqual([read.width, read.height], [1440, 1080], 'the SPS\'s picture size');
  assert.equal(pps[0] & 0x9f, 8, 'the PPS begins with its NAL header (nal_unit_type 8)');
  const ppsBits = bitReader(pps.subarray(1));
  assert.equal(ppsBits.ue(), 0, 'the PPS\'s id');
  assert.equal(ppsBits.ue(), read.id, 'the PPS names the SPS');
  if (![66, 77, 88].includes(profile)) {
    const chroma = byte();
    assert.equal(chroma & 0xfc, 0xfc, 'the reserved bits before chroma_format are set');
    assert.equal(chroma & 3, read.chroma, 'chroma_format is the SPS\'s');
    for (const [name, depth] of [['luma', read.lumaDepth], ['chroma', read.chromaDepth]]) {
      const b = byte();
      assert.equal(b & 0xf8, 0xf8, `the reserved bits before bit_depth_${name}_minus8 are set`);
      assert.equal((b & 7) + 8, depth, `bit_depth_${name} is the SPS's`);
    }
    assert.equal(byte(), 0, 'no SPS extensions');
  }
  assert.equal(i, box.length, 'nothing after the records');
}

async function media(video, exe) {
  const { stdout } = await run(check, [recorder, video, exe, String(FRAMES)],
                               { maxBuffer: 1 << 20 });
  return JSON.parse(stdout);
}

test('the maker\'s GIF and ZIP are the command line\'s, byte for byte', async () => {
  const maker = await openMaker();
  try {
    const zip = await madeDownload(maker.page, '#download-zip');
    assert.equal(zip.name, 'INTRO.ZIP');
    await run(introMake, ['--zip', file('cli.zip'), '--pages', path.join(fixtures, 'pages.txt'),
                          '--panel-colour', '#16324F', '--text-colour', '#F2E6A0']);
    assert.ok(zip.bytes.equals(fs.readFileSync(file('cli.zip'))), 'the ZIP is intro-make --zip\'s');

    await maker.page.evaluate(() => { window.downloads.length = 0; });
    const gif = await madeDownload(maker.page, '#download-gif');
    assert.equal(gif.name, 'intro.gif');
    await run(recorder, ['--exe', board, '--video', file('cli.gif'), '--frames', String(FRAMES)]);
    assert.ok(gif.bytes.equals(fs.readFileSync(file('cli.gif'))),
              'the GIF is intro-record --video intro.gif\'s');
    assert.deepEqual(maker.errors, []);
  } finally {
    await maker.close();
  }
});

// The maker in each browser behind the few calls a row makes: a page that
// keeps its downloads' digests (KEEP_DIGESTS), a file chosen for an input,
// a wait for a condition.
const MAKERS = {
  async chromium() {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.addInitScript(KEEP_DIGESTS);
    return { page, upload: (selector, name) => page.setInputFiles(selector, name),
             until: (fn, arg, timeout) => page.waitForFunction(fn, arg, { timeout }),
             close: () => context.close() };
  },
  async firefox() {
    const firefox = await puppeteer.launch({ browser: 'firefox', executablePath: firefoxPath,
                                             headless: true, protocol: 'webDriverBiDi' });
    const page = await firefox.newPage();
    await page.evaluateOnNewDocument(KEEP_DIGESTS);
    return { page, upload: async (selector, name) => (await page.$(selector)).uploadFile(name),
             until: (fn, arg, timeout) => page.waitForFunction(fn, { timeout }, arg),
             close: () => firefox.close() };
  },
};

// A photograph's logo: the frames at the default picture size blend more
// than 256 colours, which libimagequant reduces, in the browser as on the
// command line. PHOTO_FRAMES (default: the recording's default length, whose
// every frame a difference was once seen in) sets the length.
let photoGif = null;  // intro-record's, made once: { exe, frames, size, sha256 }
async function cliPhotoGif() {
  photoGif ??= (async () => {
    const exe = file('PHOTO.EXE');
    await run(introMake, ['-o', exe, '--logo', path.join(fixtures, '..', '..', 'install', 'photo.png'),
                          '--pages', path.join(fixtures, 'pages.txt')]);
    const frames = Number(process.env.PHOTO_FRAMES || 0);
    const args = ['--exe', exe, '--video', file('photo.gif')];
    if (frames) args.push('--frames', String(frames));
    await run(recorder, args);
    const cli = fs.readFileSync(file('photo.gif'));
    return { exe, frames, size: cli.length, sha256: crypto.createHash('sha256').update(cli).digest('hex') };
  })();
  return photoGif;
}

for (const name of ['chromium', 'firefox']) {
  test(`${name}: a photo logo's GIF is the command line's, byte for byte`,
       { skip: name === 'firefox' && !firefoxPath ? 'no firefox-esr' : false }, async () => {
    const cli = await cliPhotoGif();
    const { page, upload, until, close } = await MAKERS[name]();
    try {
      await page.goto(`${base}make.html?manual`);
      await page.evaluate(() => window.maker.ready);
      await upload('#open-exe', cli.exe);
      await until((size) => window.maker.made?.length === size, fs.statSync(cli.exe).size, 30000);
      if (cli.frames) await page.evaluate((n) => { window.maker.media.frames = n; }, cli.frames);
      await page.click('#download-gif');
      await until(() => window.downloads.length > 0, null, 600000);
      const [gif] = await page.evaluate(() => Promise.all(window.downloads));
      assert.equal(gif.size, cli.size, 'the GIF is as long as intro-record\'s');
      assert.equal(gif.sha256, cli.sha256, 'the GIF is intro-record --exe PHOTO.EXE --video intro.gif\'s');
    } finally {
      await close();
    }
  });
}

test('the maker\'s video: an MP4 where the browser encodes H.264, a WebM otherwise', async () => {
  // WebM as in a browser that encodes no H.264: the worker tries VP9 only.
  for (const [containers, name, codec, worst] of [[['mp4', 'webm'], 'intro.mp4', 'h264', EXACT],
                                                  [['webm'], 'intro.webm', 'vp9', MILLISECOND]]) {
    const maker = await openMaker();
    try {
      await maker.page.evaluate((c) => { window.maker.media.containers = c; }, containers);
      const video = await madeDownload(maker.page, '#download-video');
      assert.equal(video.name, name);
      fs.writeFileSync(file(name), video.bytes);
      const m = await media(file(name), board);
      assert.equal(await probeErrors(file(name)), '', `${name}: ffprobe -v error`);
      if (codec === 'h264') checkAvcC(video.bytes);
      assert.equal(m.codec, codec);
      assert.deepEqual([m.width, m.height], [1440, 1080]);
      if (codec === 'h264') assert.deepEqual(m.timeBase, [1, 125875], 'the frame\'s own time base');
      assert.equal(m.frames, FRAMES);
      assert.ok(m.worstStart <= worst, `a frame starts ${m.worstStart} s off its time`);
      assert.ok(m.lowestPsnr >= MAKER_PSNR, `${name}: a frame at ${m.lowestPsnr} dB`);
      console.log(`# the maker's ${name}: ${m.frames} frames, PSNR lowest ${m.lowestPsnr} dB, ` +
                  `mean ${m.meanPsnr} dB against the recorder's`);
    } finally {
      await maker.close();
    }
  }
});

test('Cancel leaves nothing behind, and the page goes on', async () => {
  const maker = await openMaker();
  const { page } = maker;
  try {
    // The default length, far from done when Cancel comes.
    await page.evaluate(() => { window.maker.media.frames = 0; });
    for (const kind of ['gif', 'video']) {
      await page.click(`#download-${kind}`);
      await page.waitForFunction((k) => document.getElementById(`progress-${k}`).value > 0, kind);
      // Progress with the time left, and the word that edits now are not in it;
      // a GIF first plays the intro for its colours, then writes the file.
      await page.waitForFunction((k) => / left\b/.test(document.getElementById(`status-${k}`).textContent),
                                 kind, { timeout: 10000 });
      assert.match(await page.textContent(`#status-${kind}`), kind === 'gif'
        ? /^reading its colours, frame [\d,]+ of 2,637, about \d+ (s|min) left\. Changes made from now on are not in it\.$/
        : PROGRESS);
      // Then the size of the file so far, which grows.
      const sizes = [];
      for (let i = 0; i < 2; ++i) {
        await page.waitForFunction(([k, seen]) => {
          const words = document.getElementById(`status-${k}`).textContent;
          return / so far\./.test(words) && words.match(/ left, (.*) so far/)?.[1] !== seen;
        }, [kind, sizes.at(-1)], { timeout: 120000 });
        const words = await page.textContent(`#status-${kind}`);
        assert.match(words, PROGRESS);
        sizes.push(words.match(/ left, (.*) so far/)[1]);
      }
      const bytes = (size) => Number.parseFloat(size) * { bytes: 1, KB: 1e3, MB: 1e6 }[size.split(' ')[1]];
      assert.ok(bytes(sizes[1]) > bytes(sizes[0]), `${kind}: ${sizes}`);
      await page.click(`#cancel-${kind}`);
      assert.equal(await page.isHidden(`#job-${kind}`), true);
      assert.equal(await page.isEnabled(`#download-${kind}`), true);
      assert.equal(await page.textContent(`#error-${kind}`), '');
    }
    // Long enough for a worker that was not ended to have made its file.
    await page.waitForTimeout(1500);
    assert.deepEqual(await downloads(page), []);
    // And the page works on: an edit makes a new EXE, whose ZIP downloads.
    const before = await page.evaluate(() => Array.from(window.maker.made));
    await page.fill('#panel-colour', '#203040');
    await page.waitForFunction((b) => window.maker.made &&
      window.maker.made.some((x, i) => x !== b[i]), before);
    await page.evaluate(() => { window.maker.media.frames = 5; });
    const gif = await madeDownload(page, '#download-gif');
    assert.equal(gif.name, 'intro.gif');
    assert.deepEqual(maker.errors, []);
  } finally {
    await maker.close();
  }
});

test('the new buttons work from the keyboard alone', async () => {
  const maker = await openMaker();
  const { page } = maker;
  const focused = () => page.evaluate(() => document.activeElement?.id);
  try {
    await page.focus('#download-sources');
    const order = [];
    for (let i = 0; i < 3; ++i) {
      await page.keyboard.press('Tab');
      order.push(await focused());
    }
    assert.deepEqual(order, ['download-video', 'download-gif', 'download-zip']);
    // Enter starts the picture; the focus is on its Cancel then, which Space presses.
    await page.focus('#download-gif');
    await page.evaluate(() => { window.maker.media.frames = 0; });
    await page.keyboard.press('Enter');
    assert.equal(await focused(), 'cancel-gif');
    await page.waitForFunction(() => document.getElementById('progress-gif').value > 0);
    await page.keyboard.press('Space');
    assert.equal(await page.isHidden('#job-gif'), true);
    assert.equal(await focused(), 'download-gif');
    // Tab on to the ZIP; Space downloads it.
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'download-zip');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.downloads.length > 0);
    assert.deepEqual((await downloads(page)).map((d) => d.name), ['INTRO.ZIP']);
  } finally {
    await maker.close();
  }
});

test('the intro page offers "Save a video" only where the browser has VideoEncoder', async () => {
  for (const [init, offered] of [[[], true], [[NO_ENCODER], false]]) {
    for (const url of [`${base}index.html`, `file://${webDir}/intro.html`]) {
      const context = await browser.newContext();
      const page = await context.newPage();
      for (const script of init) await page.addInitScript(script);
      await page.goto(url);
      await page.waitForFunction(() => window.intro && window.intro.frame > 0);
      assert.equal(await page.isVisible('#save-video'), offered, `${url} ${init}`);
      await context.close();
    }
  }
  assert.ok(fs.statSync(path.join(webDir, 'intro.html')).size < 80 * 1024, 'intro.html stays under 80 KiB');
});

test('the intro page\'s video, from disk, from the keyboard', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.addInitScript(KEEP_DOWNLOADS);
  await page.goto(`file://${webDir}/intro.html?frames=${FRAMES}`);
  await page.waitForFunction(() => window.intro && window.intro.frame > 0);
  // Tab reaches the link; Enter on it is the link's, not the intro's.
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'save-video');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.downloads.length > 0, null, { timeout: 120000 });
  assert.equal(await page.evaluate(() => window.intro.exited), false, 'the intro plays on');
  // The focus has left the link: Esc, held, ends the intro with no click first.
  assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
  await page.keyboard.down('Escape');
  await page.waitForFunction(() => window.intro.exited, null, { timeout: 5000 });
  await page.keyboard.up('Escape');
  const [video] = await downloads(page);
  assert.equal(video.name, 'intro.webm');
  fs.writeFileSync(file('page.webm'), video.bytes);
  const m = await media(file('page.webm'), stockExe);
  assert.equal(m.codec, 'vp9');
  assert.equal(m.frames, FRAMES);
  assert.ok(m.worstStart <= MILLISECOND, `a frame starts ${m.worstStart} s off its time`);
  assert.ok(m.lowestPsnr >= PAGE_PSNR, `a frame at ${m.lowestPsnr} dB`);
  console.log(`# the intro page's video: PSNR lowest ${m.lowestPsnr} dB, mean ${m.meanPsnr} dB`);
  await context.close();
});

test('firefox-esr: the one-file maker\'s GIF is the command line\'s, its video decodes',
     { skip: firefoxPath ? false : 'no firefox-esr' }, async () => {
  const firefox = await puppeteer.launch({ browser: 'firefox', executablePath: firefoxPath,
                                           headless: true, protocol: 'webDriverBiDi' });
  try {
    const page = await firefox.newPage();
    await page.evaluateOnNewDocument(KEEP_DOWNLOADS);
    await page.goto(`file://${webDir}/maker.html?manual`);
    await page.evaluate(() => window.maker.ready);
    const input = await page.$('#open-exe');
    await input.uploadFile(board);
    await page.waitForFunction((size) => window.maker.made?.length === size, {},
                               fs.statSync(board).size);
    await page.evaluate((n) => { window.maker.media.frames = n; }, FRAMES);
    const take = async (button) => {
      await page.evaluate(() => { window.downloads.length = 0; });
      await page.click(button);
      await page.waitForFunction(() => window.downloads.length > 0, { timeout: 120000 });
      const [made] = await downloads(page);
      return made;
    };
    const gif = await take('#download-gif');
    if (!fs.existsSync(file('cli.gif')))
      await run(recorder, ['--exe', board, '--video', file('cli.gif'), '--frames', String(FRAMES)]);
    assert.ok(gif.bytes.equals(fs.readFileSync(file('cli.gif'))), 'the GIF is the recorder\'s');
    const video = await take('#download-video');
    fs.writeFileSync(file(`firefox-${video.name}`), video.bytes);
    const m = await media(file(`firefox-${video.name}`), board);
    // Its avcC box, written from the stream's parameter sets (firefox-esr's
    // own had each SPS and PPS begin with a byte too many, and its reserved
    // bits clear): an MP4, as firefox-esr encodes H.264.
    assert.equal(video.name, 'intro.mp4');
    checkAvcC(video.bytes);
    assert.equal(await probeErrors(file(`firefox-${video.name}`)), '', `${video.name}: ffprobe -v error`);
    assert.equal(m.frames, FRAMES);
    assert.ok(m.worstStart <= (video.name.endsWith('.mp4') ? EXACT : MILLISECOND));
    assert.ok(m.lowestPsnr >= MAKER_PSNR, `${video.name}: a frame at ${m.lowestPsnr} dB`);
    console.log(`# firefox-esr's ${video.name}: PSNR lowest ${m.lowestPsnr} dB, mean ${m.meanPsnr} dB`);
  } finally {
    await firefox.close();
  }
});

test('the intro page\'s "Save a video" without its worker says so, and Cancel ends a video that is starting', async () => {
  // The folder without video-worker.js.
  const site = fs.mkdtempSync(path.join(work, 'site-'));
  for (const f of ['index.html', 'intro.js', 'player.js', 'intro.wasm'])
    fs.copyFileSync(path.join(webDir, f), path.join(site, f));
  const folder = await serve(site);
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(`http://127.0.0.1:${folder.address().port}/`);
    await page.waitForFunction(() => window.intro && window.intro.frame > 0);
    await page.click('#save-video');
    await page.waitForFunction(() => !window.intro.video.busy, null, { timeout: 10000 });
    assert.match(await page.textContent('#save-note'),
                 /^The video could not be made: video-worker\.js, the file of the page that makes videos, is missing/);
    assert.equal(await page.isVisible('#save-video'), true);
    assert.equal(await page.isVisible('#save-cancel'), false);
    // The page's own list of its files names the worker.
    assert.match(await page.textContent('#save-note'), /index\.html, intro\.js, player\.js, intro\.wasm, video-worker\.js/);

    // A worker that is slow to come: Cancel ends the job at once.
    await page.route('**/video-worker.js', () => {});  // never answered
    await page.click('#save-video');
    assert.equal(await page.evaluate(() => window.intro.video.busy), true);
    await page.click('#save-cancel');
    assert.equal(await page.evaluate(() => window.intro.video.busy), false);
    assert.equal(await page.isVisible('#save-video'), true);
    assert.equal(await page.textContent('#save-note'), '');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    folder.close();
  }
});
