// The page patches each gauge's canvas with the rectangles that changed;
// after a flight its canvases hold exactly the server's pictures (GET
// /api/gauge/NAME.png), pixel for pixel, for a page that saw every patch and
// for one that joined halfway. Run by ctest (tests/browser/CMakeLists.txt) as
//     node --test tests/browser/patch.test.mjs
// with ZEPHEL_EXE and ZEPHEL_GAU in the environment.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { decodePng, launchBrowser, openPanel, post, shownPicture, startServer, until } from './harness.mjs';

const root = join(import.meta.dirname, '..', '..');
let browser;

before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// Per gauge that differs: how many pixels, and the first.
async function differences(server, page) {
  const names = await page.evaluate(() => window.zephel.panel.gauges.map((g) => g.name));
  const found = [];
  let translucent = 0;
  for (const name of names) {
    const res = await fetch(new URL(`/api/gauge/${name}.png`, server.url));
    const want = decodePng(Buffer.from(await res.arrayBuffer()));
    const got = await shownPicture(page, name);
    if (!got || got.width !== want.width || got.height !== want.height) {
      found.push(`${name}: ${got ? `${got.width}x${got.height}` : 'nothing'} shown, ${want.width}x${want.height} served`);
      continue;
    }
    let count = 0;
    let first = -1;
    for (let i = 0; i < want.data.length; ++i) {
      if (i % 4 === 3 && want.data[i] > 0 && want.data[i] < 255) ++translucent;
      if (got.data[i] !== want.data[i]) {
        ++count;
        if (first < 0) first = i;
      }
    }
    if (count) {
      const p = Math.floor(first / 4);
      found.push(`${name}: ${count} bytes differ, first at (${p % want.width}, ${Math.floor(p / want.width)}): ` +
        `${[...got.data.subarray(p * 4, p * 4 + 4)]} shown, ${[...want.data.subarray(p * 4, p * 4 + 4)]} served`);
    }
  }
  return { found, translucent };
}

// Paused, the last patches arrive and the canvases must then equal the
// server's pictures; the wait ends at the first exact match.
async function expectExact(server, page, when) {
  await post(server.url, '/api/scenario/pause');
  let last;
  try {
    await until(`every canvas equal to the server's picture ${when}`, async () => {
      last = await differences(server, page);
      return last.found.length === 0;
    }, { timeout: 10000, every: 200 });
  } catch {
    assert.fail(`${when}:\n${last.found.join('\n')}`);
  }
  return last.translucent;
}

test('after patches the canvases hold the server\'s pictures exactly, for a page from the start and one that joins', async () => {
  const server = await startServer({ after: ['--scenario', join(root, 'scenarios/flight.json')] });
  try {
    const page = await openPanel(browser.context, server.url);
    await post(server.url, '/api/loop', { speed: 4 });
    let translucent = 0;
    for (const seconds of [1.5, 4, 6]) {
      await post(server.url, '/api/scenario/play');
      await until(`${seconds} s flown`, async () => {
        const s = await (await fetch(new URL('/api/state', server.url))).json();
        return s.scenario.time >= seconds;
      }, { timeout: 30000, every: 100 });
      translucent += await expectExact(server, page, `at ${seconds} s`);
    }
    // Edges drawn over transparency are neither opaque nor clear: the
    // comparison covers straight alpha through the canvas too.
    assert.ok(translucent > 0, 'no translucent pixel was compared');
    const patched = await page.evaluate(() => window.zephel.patches);
    assert.ok(patched.part > 0, `no picture came as a part: ${JSON.stringify(patched)}`);

    const joined = await browser.context.newPage();
    await joined.goto(server.url);
    await joined.waitForFunction(() => window.zephel?.ready && Object.keys(window.zephel.pictures).length >= 8);
    await post(server.url, '/api/scenario/play');
    await until('8 s flown', async () => {
      const s = await (await fetch(new URL('/api/state', server.url))).json();
      return s.scenario.time >= 8;
    }, { timeout: 30000, every: 100 });
    await expectExact(server, joined, 'on the page that joined');
    await expectExact(server, page, 'on the first page at the end');
    await joined.close();
  } finally {
    await server.stop();
  }
});
