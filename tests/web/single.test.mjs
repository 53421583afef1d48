// The one-file pages opened from disk (file://), as a sysop double-clicks
// them, in Debian's chromium (playwright-core) and firefox-esr (puppeteer-core
// through WebDriver BiDi): intro.html and intro-make --html's page show the
// recorder's frames, maker.html makes intro-make's bytes and keeps its draft,
// and a page that cannot start says why.
//
//   WEB_DIR    the built pages (intro.html, maker.html, and the folder form)
//   RECORDER   intro-record, whose frames are the reference
//   MAKER      intro-make
//   FIXTURES   tests/make/fixtures/ (pages.txt)
//   CHROMIUM   the browser (default: chromium on PATH)
//   FIREFOX    firefox-esr; without it its half is skipped
//   PICTURES   web_pictures, which writes the test's PNG (pictures.mjs)
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import puppeteer from 'puppeteer-core';
import { BROWSER_ARGS, canvasHash, findChromium, serve, frameHashes } from './serve.mjs';
import { png } from './pictures.mjs';

const { WEB_DIR: webDir, RECORDER: recorder, MAKER: maker, FIXTURES: fixtures } = process.env;
const chromiumPath = findChromium();
const firefoxPath = process.env.FIREFOX || null;
if (!webDir || !recorder || !maker || !fixtures || !chromiumPath) {
  console.error('single.test.mjs: set WEB_DIR, RECORDER, MAKER and FIXTURES, and have chromium');
  process.exit(2);
}

// The picture's first frames, the first characters, and well into page 2.
const CHECKED_FRAMES = [1, 2, 35, 141, 700];
const LAST = Math.max(...CHECKED_FRAMES);
const MESSAGE = 'Thanks for calling THE TEST BBS.\nSee you soon.\n\nLine four.';

function run(program, args) {
  return new Promise((resolve, reject) => {
    execFile(program, args, { encoding: 'latin1', maxBuffer: 64 << 20 },
             (error, stdout, stderr) => (error ? reject(new Error(`${error.message}${stderr}`))
                                               : resolve(stdout)));
  });
}

async function record(exe) {
  const args = ['--frames', String(LAST), '--hashes'];
  if (exe) args.push('--exe', exe);
  return frameHashes(await run(recorder, args)).hashes;
}

// The text of the file `name` a one-file page carries, and the page with it replaced.
const ASSET = (name) => new RegExp(`(<script type="application/octet-stream" data-asset="${name.replace('.', '\\.')}" data-encoding=")([^"]*)(">\\n)([^<]*)(</script>)`);
function replaceAsset(html, name, encoding, text) {
  assert.match(html, ASSET(name), `the page carries ${name}`);
  return html.replace(ASSET(name), (all, a, e, b, t, c) => `${a}${encoding ?? e}${b}${text(t)}${c}`);
}

// A 320 x 200 RGB PNG of more colours than the intro shows.
const truecolourPng = () => png(320, 200, (x, y) => [x * 255 / 319, y * 255 / 199, (x ^ y) & 255]);

let work;
let stockHashes;
let made;  // intro-make's EXE and intro.html for the fixture pages, a message and colours
const writes = (name, data) => {
  const file = path.join(work, name);
  fs.writeFileSync(file, data);
  return file;
};

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'intro-single-'));
  const message = writes('exit_message.txt', `${MESSAGE}\n`);
  const args = ['--pages', path.join(fixtures, 'pages.txt'), '--message', message,
                '--panel-colour', '#203040', '--text-colour', '#E0E0A0'];
  await run(maker, ['-o', path.join(work, 'MADE.EXE'), '--html', path.join(work, 'made.html'), ...args]);
  const [stock, own] = await Promise.all([record(), record(path.join(work, 'MADE.EXE'))]);
  stockHashes = stock;
  made = { args, hashes: own, exe: fs.readFileSync(path.join(work, 'MADE.EXE')),
           html: fs.readFileSync(path.join(work, 'made.html')) };
});

after(() => fs.rmSync(work, { recursive: true, force: true }));

test('intro-make --html writes the built intro.html carrying the EXE, and nothing else differs', () => {
  const stock = fs.readFileSync(path.join(webDir, 'intro.html'), 'latin1');
  const page = made.html.toString('latin1');
  const carried = ASSET('INTRO.EXE').exec(page);
  assert.ok(carried, 'the page carries INTRO.EXE');
  assert.equal(carried[2], 'base64');
  assert.ok(Buffer.from(carried[4], 'base64').equals(made.exe));
  assert.ok(carried[4].split('\n').slice(0, -1).every((line) => line.length <= 76));
  assert.equal(page.replace(`${carried[0]}\n`, '').replace('<html data-exe="INTRO.EXE" ', '<html '),
               stock);
});

// The two browsers behind one small interface: a page opened at `url` in a
// context of its own (its own storage), `init` run in it before its scripts.
async function launchChromium() {
  const browser = await chromium.launch({ executablePath: chromiumPath, args: BROWSER_ARGS });
  return {
    async open(url, init) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
      const page = await context.newPage();
      if (init) await page.addInitScript(init);
      return wrap(page, url, {
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        waitFor: (fn, arg) => page.waitForFunction(fn, arg, { timeout: 15000 }),
        close: () => context.close(),
      });
    },
    close: () => browser.close(),
  };
}

async function launchFirefox() {
  const browser = await puppeteer.launch({ browser: 'firefox', executablePath: firefoxPath,
                                           headless: true, protocol: 'webDriverBiDi' });
  return {
    async open(url, init) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport({ width: 1280, height: 720 });
      if (init) await page.evaluateOnNewDocument(init);
      return wrap(page, url, {
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        waitFor: (fn, arg) => page.waitForFunction(fn, { timeout: 15000 }, arg),
        close: () => context.close(),
      });
    },
    close: () => browser.close(),
  };
}

// Every request the page makes (for a page that is to work offline, none but
// its own file, blobs and data URLs such as its icon) and its uncaught
// errors are kept.
async function wrap(page, url, calls) {
  const opened = { ...calls, requests: [], errors: [] };
  page.on('request', (request) => opened.requests.push(request.url()));
  page.on('pageerror', (error) => opened.errors.push(error));
  opened.goto = async (to = url) => { await page.goto(to); };
  opened.reload = () => page.reload();
  await opened.goto();
  return opened;
}

const fileUrl = (file, query = '') => `${pathToFileURL(file).href}${query}`;

// Steps a ?manual intro page through CHECKED_FRAMES, each against `hashes`.
async function expectFrames(page, hashes, label) {
  await page.waitFor(() => window.intro !== undefined);
  let at = 0;
  for (const frame of CHECKED_FRAMES) {
    // Frame k is scanned out while the loop's turn k + 1 waits for its retrace.
    assert.equal(await page.evaluate((n) => window.intro.step(n), frame + 1 - at), frame);
    at = frame + 1;
    assert.equal(await canvasHash(page), hashes.get(frame), `${label}: frame ${frame}`);
  }
}

// The downloads a page starts, as the bytes it hands the browser to save:
// every blob URL made is kept, and a download link clicked is noted instead
// of followed.
function keepDownloads() {
  const blobs = new Map();
  const create = URL.createObjectURL;
  URL.createObjectURL = (blob) => {
    const url = create.call(URL, blob);
    blobs.set(url, blob);
    return url;
  };
  window.downloads = [];
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    if (!this.download || !blobs.has(this.href)) return click.call(this);
    window.downloads.push({ name: this.download, blob: blobs.get(this.href) });
  };
}

async function download(page, button) {
  return Buffer.from(await page.evaluate(async (id) => {
    const before = window.downloads.length;
    document.getElementById(id).click();
    while (window.downloads.length === before) await new Promise((r) => setTimeout(r, 10));
    const bytes = new Uint8Array(await window.downloads.at(-1).blob.arrayBuffer());
    let text = '';
    for (const b of bytes) text += String.fromCharCode(b);
    return btoa(text);
  }, button), 'base64');
}

const failure = (page) => page.evaluate(() => {
  const box = document.getElementById('failure');
  return box.hidden ? '' : box.innerText.replace(/\s+/g, ' ').trim();
});

const browsers = [
  { name: 'chromium', launch: launchChromium },
  { name: 'firefox-esr', launch: launchFirefox, skip: firefoxPath ? false : 'no firefox-esr' },
];

for (const { name, launch, skip } of browsers) {
  describe(name, { skip }, () => {
    let browser;
    before(async () => { browser = await launch(); });
    after(async () => { await browser?.close(); });

    test('intro.html from disk shows the recorder\'s frames and asks for nothing', async () => {
      const url = fileUrl(path.join(webDir, 'intro.html'), '?manual');
      const page = await browser.open(url);
      await expectFrames(page, stockHashes, 'intro.html');
      assert.equal(await failure(page), '');
      assert.deepEqual(page.requests.filter((r) => r !== url && !r.startsWith('data:')), []);
      assert.deepEqual(page.errors, []);
      await page.close();
    });

    test('intro-make --html\'s page from disk plays its EXE as intro-record --exe does', async () => {
      const page = await browser.open(fileUrl(path.join(work, 'made.html'), '?manual'));
      await expectFrames(page, made.hashes, 'made.html');
      assert.deepEqual(page.errors, []);
      await page.close();
    });

    test('maker.html from disk makes intro-make\'s EXE and intro.html, keeps its draft, and reads a picture', async () => {
      const url = fileUrl(path.join(webDir, 'maker.html'), '?manual');
      const page = await browser.open(url, keepDownloads);
      const ready = () => page.evaluate(() => window.maker.ready.then(() => true));
      assert.equal(await ready(), true, await failure(page));
      await page.evaluate(({ pages, message }) => {
        const set = (id, value) => {
          const field = document.getElementById(id);
          field.value = value;
          field.dispatchEvent(new Event('input', { bubbles: true }));
        };
        const source = pages.split('\n').filter((l) => l.startsWith('|')).map((l) => l.slice(1, -1));
        for (let p = 0; p < 4; ++p) set(`page-${p + 1}`, source.slice(p * 5, p * 5 + 5).join('\n'));
        set('message', message);
        set('panel-colour', '#203040');
        set('text-colour', '#E0E0A0');
      }, { pages: fs.readFileSync(path.join(fixtures, 'pages.txt'), 'latin1'), message: MESSAGE });
      assert.ok((await download(page, 'download-exe')).equals(made.exe), 'the EXE differs from intro-make\'s');
      assert.ok((await download(page, 'download-web')).equals(made.html),
                'intro.html differs from intro-make --html\'s');
      assert.deepEqual(page.requests.filter((r) => r !== url && !/^(blob|data):/.test(r)), []);

      // The draft, in this browser's storage for a page on disk, comes back.
      await page.evaluate(() => window.maker.keepDraft());
      assert.match(await page.evaluate(() => document.getElementById('draft-note').textContent),
                   /^Draft kept/);
      await page.reload();
      assert.equal(await ready(), true);
      const restored = await page.evaluate(() => ({
        message: document.getElementById('message').value,
        note: document.getElementById('draft-note').textContent,
        trouble: document.getElementById('error-draft').textContent,
      }));
      assert.equal(restored.trouble, '');
      assert.match(restored.note, /^Restored your draft/);
      assert.equal(restored.message, MESSAGE);
      assert.ok((await download(page, 'download-exe')).equals(made.exe));

      // A truecolour picture, read by the picture module the page carries.
      const photo = writes('photo.png', truecolourPng());
      await page.evaluate((data) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))],
                                    'photo.png', { type: 'image/png' }));
        const input = document.getElementById('logo-file');
        input.files = transfer.files;
        input.dispatchEvent(new Event('change', { bubbles: true }));
      }, fs.readFileSync(photo).toString('base64'));
      await page.waitFor(() => document.getElementById('logo-name').textContent === 'photo.png' &&
                               !document.getElementById('download-exe').disabled);
      await run(maker, ['-o', path.join(work, 'PHOTO.EXE'), ...made.args, '--logo', photo]);
      assert.ok((await download(page, 'download-exe')).equals(fs.readFileSync(path.join(work, 'PHOTO.EXE'))),
                'the EXE with a picture differs from intro-make\'s');
      assert.deepEqual(page.requests.filter((r) => r !== url && !/^(blob|data):/.test(r)), []);
      assert.deepEqual(page.errors, []);
      await page.close();
    });

    test('a page that cannot start says what failed and what to do', async () => {
      const intro = fs.readFileSync(path.join(webDir, 'intro.html'), 'latin1');
      const makerPage = fs.readFileSync(path.join(webDir, 'maker.html'), 'latin1');
      const garbage = Buffer.from('Not a WebAssembly module at all.').toString('base64');
      // Characters changed in the middle of the packed module.
      const scramble = (t) => t.slice(0, 2000) + 'AAAAAAAAAAAAAAAAAAAAAAAA' + t.slice(2024);
      const notAnExe = Buffer.from('Not a program at all.\n').toString('base64');
      const cases = [
        { why: 'the module is damaged', file: 'damaged.html',
          html: replaceAsset(intro, 'intro.wasm', null, scramble),
          says: /The intro could not start intro\.wasm, inside this page, is damaged.* Get the page again/ },
        { why: 'the module is not one', file: 'garbage.html',
          html: replaceAsset(intro, 'intro.wasm', 'base64', () => `${garbage}\n`),
          says: /intro\.wasm, inside this page, is damaged: the browser cannot run it/ },
        { why: 'the module is no base64', file: 'text.html',
          html: replaceAsset(intro, 'intro.wasm', null, () => '!!! not base64 !!!\n'),
          says: /intro\.wasm, inside this page, is damaged: its text is not base64/ },
        { why: 'the EXE is damaged', file: 'exe.html',
          html: replaceAsset(made.html.toString('latin1'), 'INTRO.EXE', null, () => `${notAnExe}\n`),
          says: /The INTRO\.EXE inside this page is damaged: .+\. Get the page again .*make it again with intro-make/ },
        // As a browser too old for the script's syntax sees it: the page's own
        // plain script speaks for the one that never ran.
        { why: 'the script does not parse', file: 'syntax.html',
          html: intro.replace('<script type="module">\n', '<script type="module">\nlet let = 1;\n'),
          says: /This browser could not run the intro's script \(.+\): it is probably too old for it\. Open the page in a current version/ },
        { why: 'no DecompressionStream', file: 'intro.html', html: intro,
          init: () => { delete window.DecompressionStream; },
          says: /too old for this page: it has no DecompressionStream.* current version of Firefox/ },
        { why: 'no WebAssembly', file: 'intro.html', html: intro,
          init: () => { delete window.WebAssembly; },
          says: /runs no WebAssembly/ },
        { why: 'the maker\'s module is damaged', file: 'maker.html',
          html: replaceAsset(makerPage, 'maker.wasm', null, scramble),
          says: /The maker could not start maker\.wasm, inside this page, is damaged.* Get the maker again/ },
        { why: 'the maker\'s template is damaged', file: 'maker-template.html',
          html: replaceAsset(makerPage, 'template.exe', 'base64', () => `${notAnExe}\n`),
          says: /template\.exe, the INTRO\.EXE every made one is rewritten from, is damaged/ },
      ];
      for (const c of cases) {
        const dir = fs.mkdtempSync(path.join(work, 'broken-'));
        fs.writeFileSync(path.join(dir, c.file), c.html, 'latin1');
        const page = await browser.open(fileUrl(path.join(dir, c.file)), c.init);
        await page.waitFor(() => !document.getElementById('failure').hidden);
        assert.match(await failure(page), c.says, c.why);
        // The maker's editor, which can't work, is not shown beside it.
        if (c.file.startsWith('maker'))
          assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('pages')).display),
                       'none', c.why);
        await page.close();
      }
    });

    test('a one-file page cut short says it is damaged, wherever it is cut', async () => {
      const DAMAGED = 'This file is damaged or incomplete; download it again.';
      const pages = {
        intro: fs.readFileSync(path.join(webDir, 'intro.html'), 'latin1'),
        made: made.html.toString('latin1'),
        maker: fs.readFileSync(path.join(webDir, 'maker.html'), 'latin1'),
      };
      // Where each is cut: a place in it, and how far past that place.
      const cuts = [
        ['inside the guard\'s own script', 'window.pageCut', 10],
        ['inside the head\'s script', 'window.startFailed', 40],
        ['inside the module script', '<script type="module">', 4000],
        ['inside a file it carries', 'data-asset=', 3000],
        ['inside the EXE intro-make added', 'data-asset="INTRO.EXE"', 200],
        ['just before its end', '<!-- the end of the page', 0],
      ];
      for (const [which, html] of Object.entries(pages)) {
        for (const [where, mark, past] of cuts) {
          const at = html.indexOf(mark);
          if (at < 0) continue;  // only intro-make's page carries an EXE
          const what = `${which}, cut ${where}`;
          const dir = fs.mkdtempSync(path.join(work, 'cut-'));
          const file = path.join(dir, `${which}.html`);
          fs.writeFileSync(file, html.slice(0, at + past), 'latin1');
          const page = await browser.open(fileUrl(file, '?manual'));
          await page.waitFor(() => document.readyState !== 'loading');
          const said = await page.evaluate(() => {
            const box = document.getElementById('failure');
            return { box: box && !box.hidden ? box.innerText.replace(/\s+/g, ' ').trim() : '',
                     before: getComputedStyle(document.documentElement, '::before').content };
          });
          if (where.startsWith('inside the guard'))
            assert.equal(said.before, `"${DAMAGED}"`, what);
          else
            assert.ok(said.box.includes(DAMAGED), `${what}: ${JSON.stringify(said)}`);
          await page.close();
        }
      }
      // A whole page says nothing of the kind.
      const page = await browser.open(fileUrl(path.join(webDir, 'intro.html'), '?manual'));
      await page.waitFor(() => window.intro !== undefined);
      assert.equal(await failure(page), '');
      assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement, '::before').content), 'none');
      await page.close();
    });

    test('the folder form: from disk it plays or says to use the one-file page; on a server without its module it says so', async () => {
      // Chromium loads no script beside a page on disk; Firefox does.
      for (const [file, global, says] of [
        ['index.html', 'intro',
         /does not load intro\.js, the script beside this page, for a page opened from disk\. .*python3 -m http\.server.* use intro\.html/],
        ['make.html', 'maker',
         /does not load make\.js, the script beside this page, for a page opened from disk\. .*python3 -m http\.server.* open maker\.html/],
      ]) {
        const page = await browser.open(fileUrl(path.join(webDir, file), '?manual'));
        await page.waitFor((g) => window[g] !== undefined || !document.getElementById('failure').hidden,
                           global);
        const said = await failure(page);
        if (name === 'chromium') assert.match(said, says, file);
        else assert.equal(said, '', file);
        await page.close();
      }

      const site = fs.mkdtempSync(path.join(work, 'site-'));
      for (const f of ['index.html', 'intro.js', 'player.js'])
        fs.copyFileSync(path.join(webDir, f), path.join(site, f));
      const server = await serve(site);
      try {
        const served = await browser.open(`http://127.0.0.1:${server.address().port}/`);
        await served.waitFor(() => !document.getElementById('failure').hidden);
        assert.match(await failure(served),
                     /intro\.wasm could not be loaded: the server answered 404 Not Found\. Copy all the files of the page/);
        await served.close();
      } finally {
        server.close();
      }
    });
  });
}
