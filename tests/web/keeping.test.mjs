// The maker keeps every keystroke across a reload or a closed tab, at once,
// in Debian's chromium (playwright-core) and firefox-esr (puppeteer-core over
// WebDriver BiDi). Before, the draft was kept 300 ms after the last key and
// the save as the page went never finished: typing at a steady pace and
// reloading lost all of it. And where work would still be lost (a tab in
// conflict with another, a GIF being made) the browser asks before the page
// is left, in both.
//
//   WEB_DIR    the built pages (make.html and its files)
//   CHROMIUM   the browser (default: chromium on PATH)
//   FIREFOX    firefox-esr; without it its half is skipped
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { chromium } from 'playwright-core';
import puppeteer from 'puppeteer-core';
import { BROWSER_ARGS, findChromium, leavePrompt, serve } from './serve.mjs';

const webDir = process.env.WEB_DIR;
const chromiumPath = findChromium();
const firefoxPath = process.env.FIREFOX || null;
if (!webDir || !chromiumPath) {
  console.error('keeping.test.mjs: set WEB_DIR, and have chromium on PATH (or CHROMIUM)');
  process.exit(2);
}

let server;
let url;
before(async () => {
  server = await serve(path.resolve(webDir));
  url = `http://127.0.0.1:${server.address().port}/make.html?manual`;
});
after(() => server?.close());

// The two browsers behind one interface: a context (its own storage) whose
// tabs open the maker.
const BROWSERS = {
  async chromium() {
    const browser = await chromium.launch({ executablePath: chromiumPath, args: BROWSER_ARGS });
    return {
      async context() {
        const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
        return { newPage: () => context.newPage(), close: () => context.close() };
      },
      close: () => browser.close(),
    };
  },
  async firefox() {
    const browser = await puppeteer.launch({ browser: 'firefox', executablePath: firefoxPath,
                                             headless: true, protocol: 'webDriverBiDi' });
    return {
      async context() {
        const context = await browser.createBrowserContext();
        return {
          async newPage() {
            const page = await context.newPage();
            await page.setViewport({ width: 1280, height: 720 });
            return page;
          },
          close: () => context.close(),
        };
      },
      close: () => browser.close(),
    };
  },
};

async function openMaker(context) {
  const page = await context.newPage();
  await page.goto(url);
  await page.evaluate(() => window.maker.ready);
  return page;
}

const value = (page, id) => page.evaluate((i) => document.getElementById(i).value, id);

// Types `text` over what the field `selector` holds (a user's keys: the
// browser asks before leaving only a page the user has acted in).
async function typeOver(page, selector, text) {
  await page.focus(selector);
  await page.evaluate((s) => document.querySelector(s).select(), selector);
  await page.keyboard.type(text);
}

const risk = (page) => page.evaluate(() => window.maker.workAtRisk);

// 62 characters, as a person types them into the first line of a page.
const TYPED = 'CALL THE TEST BBS TONIGHT: 2400 TO 14400 BPS, 24 HOURS A DAY.!';

for (const name of ['chromium', 'firefox']) {
  describe(name, { skip: name === 'firefox' && !firefoxPath ? 'no firefox-esr' : false }, () => {
    let browser;
    before(async () => { browser = await BROWSERS[name](); });
    after(async () => { await browser?.close(); });

    test('a reload at once after typing keeps every character', async () => {
      const context = await browser.context();
      const page = await openMaker(context);
      await page.focus('#page-1');
      await page.keyboard.type(TYPED);
      await page.focus('#message');
      await page.keyboard.type('BYE');
      // No wait: the reload comes within a millisecond or two of the last key.
      await page.reload();
      await page.evaluate(() => window.maker.ready);
      assert.ok((await value(page, 'page-1')).includes(TYPED), await value(page, 'page-1'));
      assert.ok((await value(page, 'message')).includes('BYE'));
      assert.match(await page.evaluate(() => document.getElementById('draft-note').textContent),
                   /^Restored your draft from .+\.$/);
      await context.close();
    });

    test('a tab closed at once after typing keeps every character', async () => {
      const context = await browser.context();
      const first = await openMaker(context);
      await first.focus('#page-2');
      await first.keyboard.type(TYPED);
      await first.close();
      const again = await openMaker(context);
      assert.ok((await value(again, 'page-2')).includes(TYPED), await value(again, 'page-2'));
      // What came back from the copy is kept in full in the draft too.
      await again.evaluate(() => window.maker.keepDraft());
      await again.close();
      const third = await openMaker(context);
      assert.ok((await value(third, 'page-2')).includes(TYPED));
      await context.close();
    });

    test('leaving with work not kept asks first: a tab in conflict, a GIF being made; kept work does not',
         async () => {
      const context = await browser.context();
      const a = await openMaker(context);
      const b = await openMaker(context);
      await typeOver(a, '#page-1', 'FROM A');
      await a.evaluate(() => window.maker.keepDraft());
      assert.equal(await risk(a), false);
      // B learns of A's newer draft, and what B types now is kept nowhere.
      await b.waitForFunction(() => !document.getElementById('draft-actions').hidden);
      await typeOver(b, '#page-1', 'FROM B');
      assert.equal(await risk(b), true);
      assert.equal(await leavePrompt(b), 'beforeunload', 'a tab in conflict');
      // A GIF of the whole intro, far from done.
      await a.waitForFunction(() => !document.getElementById('download-gif').disabled);
      await a.click('#download-gif');
      assert.equal(await risk(a), true);
      assert.equal(await leavePrompt(a), 'beforeunload', 'a GIF being made');
      await a.click('#cancel-gif');
      // Everything kept: nothing asked, and the tab goes.
      const c = await openMaker(context);
      await typeOver(c, '#page-1', 'KEPT');
      await c.evaluate(() => window.maker.keepDraft());
      assert.equal(await risk(c), false);
      assert.equal(await leavePrompt(c), null, 'all kept');
      await context.close();
    });
  });
}
