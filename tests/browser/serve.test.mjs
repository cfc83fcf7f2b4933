// zephel serve in a real browser: Debian's chromium, headless, through
// playwright-core. Run by ctest (tests/browser/CMakeLists.txt) as
//     node --test tests/browser/serve.test.mjs
// with ZEPHEL_EXE, ZEPHEL_GAU (a built Rt_Zephel.gau) and ZEPHEL_SCREENSHOT
// (where the README's screenshot goes) in the environment.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync, utimesSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  ZEPHEL, launchBrowser, openPanel, post, samePixels, screenPoint, shownPicture, startServer, until,
  workbenchRender,
} from './harness.mjs';

let dir;
let browser;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'zephel-browser-'));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  rmSync(dir, { recursive: true, force: true });
});

async function withServer(options, body) {
  const server = await startServer(options);
  const page = await browser.context.newPage();
  try {
    await page.goto(server.url);
    await page.waitForFunction(() => window.zephel?.ready && window.zephel.streamOpen &&
      Object.keys(window.zephel.pictures).length >= 8);
    await body(server, page);
  } finally {
    await page.close();
    assert.equal(await server.stop(), 0, 'Ctrl-C ends the server with status 0');
    assert.match(server.output(), /stopped after \d+ ticks/);
  }
}

async function typeToken(page, name, value) {
  const box = page.getByLabel(`${name} value`);
  await box.fill(String(value));
  await box.press('Enter');
}

async function logLines(page) {
  return page.$$eval('#log tbody tr', (rows) => rows.map((r) => ({
    event: r.dataset.event, count: Number(r.dataset.count), gauge: r.cells[4].textContent,
  })));
}

test('setting the airspeed moves the needle to the workbench render of that value', async () => {
  await withServer({}, async (server, page) => {
    const before = await shownPicture(page, 'Airspeed_Indicator');
    await typeToken(page, 'airspeed', 180);
    const expected = workbenchRender(dir, 'Airspeed_Indicator', { airspeed: 180 });
    assert.ok(!samePixels(before, expected), 'the needle has somewhere to go');
    await until('the needle at 180 knots', async () => samePixels(await shownPicture(page, 'Airspeed_Indicator'), expected));

    await page.mouse.move(...Object.values(await screenPoint(page, 'Compass', 60, 285)));  // help id and cursor line
    await page.screenshot({ path: process.env.ZEPHEL_SCREENSHOT || join(dir, 'serve.png') });

    // nan is a value the page may send; the box shows it back.
    await typeToken(page, 'airspeed', 'nan');
    await until('nan shown in the box', async () => (await page.getByLabel('airspeed value').inputValue()) === 'nan');
  });
});

test('clicking the gear lever sends 0x10022; after the travel the lever shows the other picture', async () => {
  await withServer({}, async (server, page) => {
    const down = workbenchRender(dir, 'UnderCarriage_Lever', { gear: 16383 });
    const up = workbenchRender(dir, 'UnderCarriage_Lever', { gear: 0 });
    assert.ok(samePixels(await shownPicture(page, 'UnderCarriage_Lever'), down), 'starts with the gear down');
    await page.selectOption('#speed', '4');  // 4 s of travel in 1
    const p = await screenPoint(page, 'UnderCarriage_Lever', 80, 35);
    await page.mouse.click(p.x, p.y);
    await until('the gear toggle in the log', async () =>
      (await logLines(page)).some((l) => l.event === '0x10022' && l.gauge === 'UnderCarriage_Lever'));
    await until('the first picture once the gear is up', async () =>
      samePixels(await shownPicture(page, 'UnderCarriage_Lever'), up));
    await page.mouse.click(p.x, p.y);
    await until('the second picture once the gear is down again', async () =>
      samePixels(await shownPicture(page, 'UnderCarriage_Lever'), down));
    // The log is drawn a few times a second: its second toggle may come after the picture.
    const toggled = (lines) => lines.filter((l) => l.event === '0x10022').reduce((n, l) => n + l.count, 0);
    const lines = await until('the second toggle in the log', async () => {
      const now = await logLines(page);
      return toggled(now) >= 2 ? now : null;
    });
    assert.equal(toggled(lines), 2, 'one event per click');
  });
});

test('holding the course knob\'s left half streams 0x10158 only, and the course strip moves', async () => {
  await withServer({}, async (server, page) => {
    const before = await shownPicture(page, 'Compass');
    const p = await screenPoint(page, 'Compass', 30, 285);
    await page.mouse.move(p.x, p.y);
    assert.equal(await page.$eval('canvas[data-gauge="Compass"]', (i) => i.style.cursor.includes('s-resize')), true,
      'the down-arrow cursor over the left half');
    await page.mouse.down();
    await page.waitForTimeout(1000);
    await page.mouse.up();
    // The aircraft answers each event on the tick after it: one degree down
    // each. (The log is drawn a few times a second, the value at once.)
    const { compass, count } = await until('the set course at 360 less the events in the log', async () => {
      const lines = (await logLines(page)).filter((l) => l.gauge === 'Compass');
      const events = lines.reduce((n, l) => n + l.count, 0);
      const course = Number(await page.getByLabel('course value').inputValue());
      return lines.length && course === 360 - events ? { compass: lines, count: events } : null;
    });
    assert.deepEqual([...new Set(compass.map((l) => l.event))], ['0x10158']);
    assert.ok(count >= 8 && count <= 36, `about 18 repeats in a second, got ${count}`);
    await until('the course strip moved', async () => !samePixels(await shownPicture(page, 'Compass'), before));
  });
});

// The press and the release go on connections of their own: however slow
// the press's way, the release follows its answer, and the knob stops.
test('a tap whose press is slow on its way still lets go of the knob after it', async () => {
  await withServer({}, async (server, page) => {
    const order = [];
    await page.route('**/api/press', async (route) => {
      await new Promise((r) => setTimeout(r, 400));
      order.push('press sent');
      await route.continue();
    });
    page.on('requestfinished', (r) => { if (r.url().endsWith('/api/press')) order.push('press answered'); });
    page.on('request', (r) => { if (r.url().endsWith('/api/release')) order.push('release sent'); });
    const p = await screenPoint(page, 'Compass', 30, 285);
    await page.mouse.click(p.x, p.y);
    await until('the release', () => order.includes('release sent'));
    assert.deepEqual(order, ['press sent', 'press answered', 'release sent']);
    await page.waitForTimeout(500);
    const count = (await logLines(page)).filter((l) => l.gauge === 'Compass').reduce((n, l) => n + l.count, 0);
    assert.ok(count >= 1 && count <= 3, `a tap turns the course a step or so, not on and on: ${count} events`);
  });
});

test('a recorded session replays with zephel play to the same key events', async () => {
  await withServer({}, async (server, page) => {
    await page.click('#record');
    await until('recording', () => page.evaluate(() => !!window.zephel.status?.recording));
    await typeToken(page, 'airspeed', 150);
    await page.getByLabel('bank slider').fill('25');
    const gear = await screenPoint(page, 'UnderCarriage_Lever', 80, 35);
    await page.mouse.click(gear.x, gear.y);
    await page.waitForTimeout(300);
    await page.check('#failures input[data-key="8"]');
    const knob = await screenPoint(page, 'Compass', 60, 285);
    await page.mouse.move(knob.x, knob.y);
    await page.mouse.down();
    await page.waitForTimeout(600);
    await page.mouse.up();
    await page.waitForTimeout(400);
    await page.click('#record');
    const recording = await until('the recording', () => page.evaluate(() => window.zephel.lastRecording));
    assert.match(recording.key_log, /0x10022/);
    assert.match(recording.key_log, /0x10157/);

    const res = await fetch(new URL('/api/recording', server.url));
    assert.equal(res.status, 200);
    const file = join(dir, 'recorded.json');
    writeFileSync(file, await res.text());
    const out = execFileSync(ZEPHEL, ['play', file, '-o', join(dir, 'recorded.gif')], { encoding: 'utf8' });
    assert.equal(out.slice(out.indexOf('key events:\n') + 'key events:\n'.length), recording.key_log);
  });
});

test('hot reload keeps the token values; a module that fails to load leaves the last good one', { skip: !process.env.ZEPHEL_GAU }, async () => {
  const gau = join(dir, 'Rt_Zephel.gau');
  copyFileSync(process.env.ZEPHEL_GAU, gau);
  await withServer({ before: ['--module', gau] }, async (server, page) => {
    await typeToken(page, 'airspeed', 123);
    await typeToken(page, 'height', 250);
    await until('the values set', async () => (await page.getByLabel('height value').inputValue()) === '250');
    const later = new Date(Date.now() + 5000);
    copyFileSync(process.env.ZEPHEL_GAU, gau);
    utimesSync(gau, later, later);
    await until('the reload shown', async () => /reloaded 1 time/.test(await page.textContent('#module')));
    assert.equal(await page.getByLabel('airspeed value').inputValue(), '123');
    assert.equal(await page.getByLabel('height value').inputValue(), '250');
    const expected = workbenchRender(dir, 'Radio_Altimeter', { height: 250 });
    await until('the altimeter drawn by the new module', async () =>
      samePixels(await shownPicture(page, 'Radio_Altimeter'), expected));

    writeFileSync(gau, 'not a module');
    await until('the loader\'s message', async () => /not reloaded/.test(await page.textContent('#module-error')));
    await typeToken(page, 'height', 300);
    const at300 = workbenchRender(dir, 'Radio_Altimeter', { height: 300 });
    await until('the last good module still drawing', async () =>
      samePixels(await shownPicture(page, 'Radio_Altimeter'), at300));
  });
});

test('bad requests get 400 with a message and the page keeps working', async () => {
  await withServer({}, async (server, page) => {
    const cases = [
      ['/api/press', { gauge: 'Compass', x: 400, y: 10 }, /outside the gauge/],
      ['/api/press', { gauge: 'Kompass', x: 1, y: 1 }, /unknown gauge/],
      ['/api/token', { token: 'altitude', value: 1 }, /unknown token/],
      ['/api/token', { token: 'airspeed', value: '1,5' }, /must be a number/],
      ['/api/failure', { key: 99, active: true }, /not one the module lists/],
      ['/api/loop', { speed: 'fast' }, /speed/],
    ];
    for (const [path, body, message] of cases) {
      const r = await post(server.url, path, body);
      assert.equal(r.status, 400, `${path} ${JSON.stringify(body)}`);
      assert.match(r.body.error, message);
    }
    const big = await fetch(new URL('/api/scenario', server.url), { method: 'POST', body: 'x'.repeat(300000) });
    assert.equal(big.status, 400);
    assert.match((await big.json()).error, /over the limit/);

    // The page shows a refused value and carries on.
    await typeToken(page, 'airspeed', '12abc');
    await until('the message', async () => /must be a number/.test(await page.textContent('#message')));
    await typeToken(page, 'airspeed', 300);
    const expected = workbenchRender(dir, 'Airspeed_Indicator', { airspeed: 300 });
    await until('the needle at 300 knots', async () => samePixels(await shownPicture(page, 'Airspeed_Indicator'), expected));
  });
});

// Beyond loopback the server needs its token: the printed URL carries it,
// the page trades it for a cookie and drops it from the address bar, and
// everything works as on loopback.
const networkAddress = execFileSync('hostname', ['-I'], { encoding: 'utf8' }).split(/\s+/)
  .find((a) => /^\d+\.\d+\.\d+\.\d+$/.test(a) && !a.startsWith('127.'));

test('bound to a network address, the printed URL opens a working page', { skip: !networkAddress && 'no network address' }, async () => {
  const server = await startServer({ after: ['--bind', networkAddress] });
  const page = await browser.context.newPage();
  try {
    assert.equal(new URL(server.url).hostname, networkAddress);
    assert.match(server.token, /^[0-9a-f]{32}$/, 'a fresh 128-bit token');
    assert.equal((await fetch(new URL('/api/state', server.url))).status, 401, 'nothing without the token');

    await page.goto(server.printedUrl);
    await page.waitForFunction(() => window.zephel?.ready && window.zephel.streamOpen &&
      Object.keys(window.zephel.pictures).length >= 8);
    assert.equal(new URL(page.url()).search, '', 'the token is gone from the address bar');

    await typeToken(page, 'airspeed', 180);
    const expected = workbenchRender(dir, 'Airspeed_Indicator', { airspeed: 180 });
    await until('the needle at 180 knots', async () => samePixels(await shownPicture(page, 'Airspeed_Indicator'), expected));
    const p = await screenPoint(page, 'UnderCarriage_Lever', 80, 35);
    await page.mouse.click(p.x, p.y);
    await until('the gear toggle in the log', async () =>
      (await logLines(page)).some((l) => l.event === '0x10022' && l.gauge === 'UnderCarriage_Lever'));

    // A reload keeps working on the cookie alone.
    await page.reload();
    await page.waitForFunction(() => window.zephel?.ready && window.zephel.streamOpen);
  } finally {
    await page.close();
    assert.equal(await server.stop(), 0);
  }
});
