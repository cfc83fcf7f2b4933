// serve --flightgear in chromium on a 1024 x 768 touch screen, fed over UDP
// with a feed FlightGear captured (tests/flightgear/feeds/turns.csv), a UDP
// listener standing in for FlightGear's command socket.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, launchBrowser, openPanel, shownPicture, samePixels, screenPoint, until } from './harness.mjs';

const FEEDS = process.env.ZEPHEL_FEEDS || '../flightgear/feeds';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// FlightGear's side: lines out at 18 a second, command lines in.
async function fakeFlightGear(inPort, outPort) {
  const lines = readFileSync(join(FEEDS, 'turns.csv'), 'utf8').split('\n').filter((l) => l && !/^[\d.]+(,0(\.0+)?)+$/.test(l));
  const out = dgram.createSocket('udp4');
  const commands = [];
  const listener = dgram.createSocket('udp4');
  listener.on('message', (m) => commands.push(m.toString()));
  await new Promise((r) => listener.bind(outPort, '127.0.0.1', r));
  let next = 0;
  let timer = null;
  return {
    commands,
    lines,
    sent: () => next,
    start() { timer = setInterval(() => out.send(lines[next++ % lines.length] + '\n', inPort, '127.0.0.1'), 1000 / 18); },
    stop() { clearInterval(timer); },
    close() { clearInterval(timer); out.close(); listener.close(); },
  };
}

// A finger held on the screen for `ms`.
async function touchHold(page, p, ms) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: p.x, y: p.y }] });
  await sleep(ms);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}

test('a FlightGear feed flies the page on a touch screen, and touches fly FlightGear', { timeout: 240000 }, async () => {
  const inPort = 41000 + Math.floor(Math.random() * 4000) * 2;
  const outPort = inPort + 1;
  const fg = await fakeFlightGear(inPort, outPort);
  const server = await startServer({ after: [`--flightgear=${inPort}:${outPort}`] });
  const browser = await launchBrowser({ viewport: { width: 1024, height: 768 }, hasTouch: true, isMobile: true });
  try {
    const page = await openPanel(browser.context, server.url);
    fg.start();

    // The page names the source, its rate and the age of its last line.
    const text = await until('the feed line', async () => {
      const t = await page.textContent('#feed');
      return /lines\/s/.test(t) && Number(t.match(/([\d.]+) lines\/s/)[1]) > 10 ? t : null;
    });
    assert.match(text, new RegExp(`FlightGear, UDP 127\\.0\\.0\\.1:${inPort} in, :${outPort} out: [\\d.]+ lines/s, last \\d+ ms ago`));
    // Every token the panel reads comes from the feed: read-only.
    const editable = await page.$$eval('#tokens input', (inputs) => inputs.filter((i) => !i.disabled).length);
    assert.equal(editable, 0);

    // The pictures move with the lines.
    const a = await shownPicture(page, 'Artificial_Horizon');
    await sleep(1500);
    assert.ok(!samePixels(a, await shownPicture(page, 'Artificial_Horizon')), 'the horizon stood still');
    const state = await (await fetch(new URL('/api/state', server.url))).json();
    assert.ok(state.feed.lines > 10 && state.feed.skipped === 0, JSON.stringify(state.feed));
    for (const t of ['61', '69', '78', '80', '84', '107', '329', '331', '614']) assert.equal(typeof state.tokens[t], 'number', t);

    // A press on a gauge neither scrolls, zooms nor opens a menu.
    assert.equal(await page.$eval('#panel', (p) => getComputedStyle(p).touchAction), 'none');
    assert.ok(await page.$eval('canvas[data-gauge="Compass"]', (img) => {
      const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      img.dispatchEvent(e);
      return e.defaultPrevented;
    }));

    // Held by a finger, the course knob repeats: one command line a tick.
    fg.commands.length = 0;
    const scrollBefore = await page.evaluate(() => [window.scrollX, window.scrollY, window.visualViewport.scale]);
    await touchHold(page, await screenPoint(page, 'Compass', 60, 285), 700);
    await sleep(300);
    const knob = fg.commands.splice(0);
    assert.ok(knob.length >= 6, `${knob.length} command lines`);
    assert.deepEqual(new Set(knob), new Set(['0,0.000000,1\n']));
    assert.deepEqual(await page.evaluate(() => [window.scrollX, window.scrollY, window.visualViewport.scale]), scrollBefore);

    // A tap on the undercarriage lever toggles FlightGear's gear.
    const lever = await screenPoint(page, 'UnderCarriage_Lever', 80, 35);
    await page.touchscreen.tap(lever.x, lever.y);
    await until('the gear command line', () => fg.commands.length > 0);
    assert.deepEqual(fg.commands.splice(0), ['1,0.000000,0\n']);
    // The slat automatic's events have no c172p control: the log says so.
    const slats = await page.$$eval('#log tbody tr', (rows) => rows
      .filter((r) => r.dataset.event === '0x10210' || r.dataset.event === '0x10211').map((r) => r.textContent));
    assert.ok(slats.length > 0 && slats.every((t) => t.includes('not sent')), slats.join('|'));

    if (process.env.ZEPHEL_FLIGHTGEAR_SCREENSHOT)
      await page.screenshot({ path: process.env.ZEPHEL_FLIGHTGEAR_SCREENSHOT });

    // Only the panel, filling the tablet's screen.
    await page.goto(new URL('/?view=panel', server.url).href);
    await page.waitForFunction(() => window.zephel?.ready && Object.keys(window.zephel.pictures).length >= 8);
    assert.equal(await page.$eval('header', (h) => getComputedStyle(h).display), 'none');
    const box = await page.$eval('#panel', (p) => p.getBoundingClientRect().toJSON());
    assert.ok(Math.abs(box.width - 1024) < 2 || Math.abs(box.height - 768) < 2, JSON.stringify(box));
    assert.ok(box.width <= 1024.5 && box.height <= 768.5, JSON.stringify(box));

    // Lines stop: the values hold and the page says the feed is silent.
    fg.stop();
    await sleep(200);
    const held = (await (await fetch(new URL('/api/state', server.url))).json()).tokens;
    await page.click('#panel-exit');
    await until('silence', async () => /silent for/.test(await page.textContent('#feed')), { timeout: 5000 });
    const later = await (await fetch(new URL('/api/state', server.url))).json();
    assert.deepEqual(later.tokens, held);
    assert.ok(later.feed.silent && later.feed.seconds_since_line > 1, JSON.stringify(later.feed));
  } finally {
    fg.close();
    await browser.close();
    await server.stop();
  }
});
