// zephel serve --panel in a real browser: an aircraft's panel.cfg (the
// hand-made two-window panel of the command-line tests) live on the page.
// Run by ctest as
//     node --test tests/browser/panel.test.mjs
// with ZEPHEL_EXE and ZEPHEL_PANEL_SCREENSHOT (where the README's picture
// goes) in the environment.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, post, samePixels, shownPicture, startServer, until, workbenchRender } from './harness.mjs';

// Named relative to where the tests run, as a designer would type it (the page shows it).
const PANEL = relative(process.cwd(), fileURLToPath(new URL('../cli/panels/two_windows', import.meta.url)));

let dir;
let browser;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'zephel-browser-panel-'));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  rmSync(dir, { recursive: true, force: true });
});

async function withPanel(body, panel = PANEL) {
  const server = await startServer({ after: ['--panel', panel] });
  const page = await browser.context.newPage();
  try {
    await page.goto(server.url);
    await page.waitForFunction(() => window.zephel?.ready && window.zephel.streamOpen &&
      ['Airspeed_Indicator', 'Artificial_Horizon', 'Radio_Altimeter', 'Compass']
        .every((g) => window.zephel.pictures[g]?.shownAt));
    await body(server, page);
  } finally {
    await page.close();
    assert.equal(await server.stop(), 0, 'Ctrl-C ends the server with status 0');
  }
}

// Where on the page a pixel of a placed gauge lies: window, gaugeNN, the
// gauge's own pixel.
async function placedPoint(page, win, number, x, y) {
  return page.evaluate(({ win, number, x, y }) => {
    const img = document.querySelector(`#screen canvas[data-window="${win}"][data-number="${number}"]`);
    const g = window.zephel.panel.gauges.find((k) => k.name === img.dataset.gauge);
    const box = img.getBoundingClientRect();
    return { x: box.left + ((x + 0.5) * box.width) / g.width, y: box.top + ((y + 0.5) * box.height) / g.height };
  }, { win, number, x, y });
}

async function logLines(page) {
  return page.$$eval('#log tbody tr', (rows) => rows.map((r) => ({
    event: r.dataset.event, count: Number(r.dataset.count), gauge: r.cells[4].textContent,
  })));
}

test('the panel.cfg\'s windows live: a token moves the needle in its window, the knob of the upper window streams its event', async () => {
  await withPanel(async (server, page) => {
    // The windows as the file has them: two shown, the radio stack hidden.
    assert.deepEqual(await page.$$eval('#screen .window', (ws) => ws.map((w) => [w.dataset.window, w.hidden])),
      [['0', false], ['1', false], ['2', true]]);
    assert.match(await page.textContent('#cfg-file'), /two_windows[/\\]panel\.cfg, 1024 × 768 screen, no warnings/);

    const box = page.getByLabel('airspeed value');
    await box.fill('180');
    await box.press('Enter');
    const expected = workbenchRender(dir, 'Airspeed_Indicator', { airspeed: 180 });
    await until('the needle at 180 knots', async () => samePixels(await shownPicture(page, 'Airspeed_Indicator'), expected));
    assert.ok(samePixels(await shownPicture(page, '', '#screen canvas[data-gauge="Airspeed_Indicator"]'), expected),
      'the placed canvas shows the picture');

    // Window01's compass: the cursor and help line over its knob's left half, then a held press.
    const knob = await placedPoint(page, 1, 0, 30, 285);
    await page.mouse.move(knob.x, knob.y);
    assert.match(await page.$eval('#screen canvas[data-gauge="Compass"]', (i) => i.style.cursor), /s-resize/);
    assert.match(await page.textContent('#hover'), /^Window01 \(Compass\) gauge00, screen \(\d+, \d+\): Compass \(\d+, 2\d\d\): help id/);
    await page.screenshot({ path: process.env.ZEPHEL_PANEL_SCREENSHOT || join(dir, 'serve-panel.png') });
    const before = await shownPicture(page, 'Compass');
    await page.mouse.down();
    await page.waitForTimeout(500);
    await page.mouse.up();
    const compass = await until('the knob events', async () => {
      const lines = (await logLines(page)).filter((l) => l.gauge === 'Compass');
      return lines.length ? lines : null;
    });
    assert.deepEqual([...new Set(compass.map((l) => l.event))], ['0x10158']);
    assert.ok(compass.reduce((n, l) => n + l.count, 0) >= 2, 'repeated while held');
    await until('the course strip moved', async () => !samePixels(await shownPicture(page, 'Compass'), before));
  });
});

test('the upper window takes a press over the gauge it covers; a hidden window shown from the page takes presses', async () => {
  await withPanel(async (server, page) => {
    // The radio altimeter's top left part lies under Window01's background.
    const covered = await page.evaluate(() => {
      const s = window.zephel.panel.screen;
      const altimeter = s.windows[0].gauges.find((g) => g.gauge === 'Radio_Altimeter');
      const upper = s.windows[1];
      return { x: altimeter.x + 4, y: upper.y + upper.height - 4, upper, altimeter };
    });
    assert.ok(covered.x >= covered.upper.x && covered.y >= covered.altimeter.y, 'the point lies in both');
    // The server resolves a press there the same way, and says what takes it.
    const refused = await post(server.url, '/api/screen/press', { x: covered.x, y: covered.y });
    assert.equal(refused.status, 400);
    assert.match(refused.body.error, /background of Window01 \(Compass\)/);
    // On the page the window's background lies on top there: no press is sent.
    const at = await page.evaluate(({ x, y }) => {
      const b = document.getElementById('screen').getBoundingClientRect();
      const s = window.zephel.panel.screen;
      return { x: b.left + ((x + 0.5) * b.width) / s.width, y: b.top + ((y + 0.5) * b.height) / s.height };
    }, covered);
    await page.mouse.move(at.x, at.y);
    assert.match(await page.textContent('#hover'), /^Window01 \(Compass\), screen \(\d+, \d+\): its background/);
    const pressed = [];
    page.on('request', (r) => { if (r.url().endsWith('/api/screen/press')) pressed.push(r); });
    await page.mouse.click(at.x, at.y);
    await page.waitForTimeout(200);
    assert.equal(pressed.length, 0);

    // Window02 (the radio stack, another module's gauge only) shown from the page.
    await page.check('#windows input[data-window="2"]');
    await until('Window02 shown', () => page.$eval('#screen .window[data-window="2"]', (w) => !w.hidden));
    const state = await (await fetch(new URL('/api/state', server.url))).json();
    assert.equal(state.windows['2'], true);
    const radio = await page.evaluate(() => window.zephel.panel.screen.windows[2].gauges[0]);
    const onRadio = await post(server.url, '/api/screen/press', { x: radio.x + 2, y: radio.y + 2 });
    assert.equal(onRadio.status, 400);
    assert.match(onRadio.body.error, /gauge00, Radio!Comm, another module's gauge/);
    const off = await post(server.url, '/api/screen/press', { x: 1024, y: 0 });
    assert.equal(off.status, 400);
    assert.match(off.body.error, /outside the screen/);
  });
});

test('an edited panel.cfg is shown at once; one that gives no panel leaves the last with the reason', async () => {
  const folder = join(dir, 'edited');
  cpSync(PANEL, folder, { recursive: true });
  const cfg = join(folder, 'panel.cfg');
  const rewrite = (text, seconds) => {
    writeFileSync(cfg, text);
    const later = new Date(Date.now() + seconds * 1000);
    utimesSync(cfg, later, later);
  };
  await withPanel(async (server, page) => {
    const compassLeft = () => page.$eval('#screen .window[data-window="1"]', (w) => parseFloat(w.style.left));
    const before = await compassLeft();
    rewrite(readFileSync(cfg, 'utf8').replace('window_pos=0.72,0.3', 'window_pos=0.02,0.3'), 5);
    await until('the panel read again', async () => /read again 1 time/.test(await page.textContent('#panel-file')));
    await until('the compass window moved left', async () => (await compassLeft()) < before / 4);
    await until('the compass drawn in it', async () => {
      const shown = await shownPicture(page, '', '#screen .window[data-window="1"] canvas[data-gauge="Compass"]');
      return shown && samePixels(shown, await shownPicture(page, 'Compass'));
    });

    rewrite('[Window Titles]\nWindow00=Main\n', 10);
    await until('the reason shown', async () => /no \[Window00\] section/.test(await page.textContent('#panel-error')));
    assert.ok((await compassLeft()) < before / 4, 'the last panel stays');
  }, folder);
});
