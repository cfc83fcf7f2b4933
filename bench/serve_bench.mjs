// Benchmark of `zephel serve`, in one run:
//  - the time from a click in the page to the changed picture on its canvas
//    (the course knob, whose strip moves on the tick after the click):
//    median and 95th percentile over many clicks, split into the wait for
//    the tick (the aircraft applies a key event on its tick, as in the
//    simulator; it holds the press's way to the server, shown apart by the
//    time the server took it), the server (tick to message sent), the network (sent to
//    received by the page) and decoding (received to drawn on the canvas);
//    and the frame that then shows it. Server and page share the machine's
//    clock; aim: p95 within 60 ms, the tick's wait included;
//  - the server's CPU time per second of the built-in flight, sending the
//    changed rectangles of changed gauges against rendering and sending
//    every gauge whole every tick, and the ratio (aim: at most 0.15), and
//    the bytes sent per second of each (aim: at most 0.25 of everything);
//  - the server's CPU time with 16 pages open against one (aim: at most
//    1.3), every page served;
//  - the time from a feed line sent over UDP to the changed horizon on the
//    page: median and 95th percentile (a line waits for the next tick, so
//    up to one tick plus the drawing);
//  - from the two Google Benchmark programs beside it, in the same run: the
//    renderer's whole-panel frames per second against Cairo's
//    (bench/panel_bench; the hand-written compositor's last figure is in its
//    notes), and the microseconds of one whole-panel update tick on the
//    native, emulated and Wine backends (bench/emulated_bench).
// Needs the browser tests' packages (cd tests/browser && npm ci):
//     node bench/serve_bench.mjs [--clicks N] [--speed S]
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { launchBrowser, launchBrowserForContexts, openPanel, post, screenPoint, startServer, until } from '../tests/browser/harness.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const CLICKS = arg('--clicks', 100);
const SPEED = arg('--speed', 2);
const CLOCK_TICKS = 100;  // USER_HZ: the unit of utime and stime in /proc/PID/stat on Linux

function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS;  // utime + stime
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function clickLatency(browser) {
  const server = await startServer();
  try {
    const page = await openPanel(browser.context, server.url);
    const knob = await screenPoint(page, 'Compass', 60, 285);
    const clicks = [];
    for (let i = 0; i < CLICKS; ++i) {
      const before = await page.evaluate(() => window.zephel.pictures.Compass.drawnAt);
      await page.mouse.move(knob.x, knob.y);
      await page.mouse.down();
      await page.mouse.up();
      // Every time on the epoch's clock: the page's own converted by its time origin.
      clicks.push(await until('the moved strip', () => page.evaluate((before) => {
        const p = window.zephel.pictures.Compass;
        const press = window.zephel.lastPress;
        if (!(p.drawnAt > before && p.drawnAt > press.time && p.shownAt >= p.drawnAt && press.taken)) return null;
        const o = performance.timeOrigin;
        return { click: o + press.time, taken: press.taken, ticked: p.ticked, sent: p.sent, received: o + p.received, drawn: o + p.drawnAt,
          shown: o + p.shownAt };
      }, before)));
      await page.waitForTimeout(120 + Math.random() * 60);  // clicks at any phase of the tick
    }
    return clicks;
  } finally {
    await server.stop();
  }
}

// Lines whose bank alternates 20 degrees either way, each sent when the
// page shows the last; the page's clock and ours are both the epoch.
async function feedLatency(browser) {
  const { createSocket } = await import('node:dgram');
  const inPort = 43000 + Math.floor(Math.random() * 2000) * 2;
  const server = await startServer({ after: [`--flightgear=${inPort}:${inPort + 1}`] });
  const udp = createSocket('udp4');
  try {
    const page = await openPanel(browser.context, server.url);
    const times = [];
    for (let i = 0; i < CLICKS; ++i) {
      const before = await page.evaluate(() => window.zephel.pictures.Artificial_Horizon.shownAt);
      const bank = i % 2 ? 20 : -20;
      const sent = performance.timeOrigin + performance.now();
      udp.send(`${i},100,2,${bank},300,300,0,500,1,0\n`, inPort, '127.0.0.1');
      const shown = await until('the banked horizon', () => page.evaluate((before) => {
        const p = window.zephel.pictures.Artificial_Horizon;
        return p.shownAt > before ? performance.timeOrigin + p.shownAt : 0;
      }, before));
      times.push(shown - sent);
      await page.waitForTimeout(60 + Math.random() * 60);  // lines at any phase of the tick
    }
    return times.sort((a, b) => a - b);
  } finally {
    udp.close();
    await server.stop();
  }
}

// The built-in flight at SPEED with `pages` pages open (each in a context of
// its own: a browser opens at most 6 connections to one server per context).
async function flight(browser, { everything = false, pages = 1 } = {}) {
  const server = await startServer({
    after: ['--scenario', join(root, 'scenarios/flight.json'), ...(everything ? ['--send-everything'] : [])],
  });
  const contexts = [];
  try {
    for (let i = 0; i < pages; ++i) {
      const context = await browser.newContext({ viewport: { width: 1500, height: 1000 } });
      contexts.push(context);
      await openPanel(context, server.url);
    }
    await post(server.url, '/api/scenario/pause');
    await post(server.url, '/api/scenario/seek', { at: 0 });
    await post(server.url, '/api/loop', { speed: SPEED });
    const state = async () => (await fetch(new URL('/api/state', server.url))).json();
    const s0 = await state();
    const cpu0 = cpuSeconds(server.child.pid);
    const wall0 = Date.now();
    await post(server.url, '/api/scenario/play');
    const s1 = await until('the end of the flight', async () => {
      const s = await state();
      return s.scenario.done ? s : null;
    }, { timeout: 120000, every: 200 });
    const cpu = cpuSeconds(server.child.pid) - cpu0;
    const wall = (Date.now() - wall0) / 1000;
    const flown = s1.scenario.time - s0.scenario.time;
    return {
      cpuPerFlightSecond: cpu / flown, bytesPerSecond: (s1.bytes_sent - s0.bytes_sent) / wall, flown,
      streams: s1.streams,
    };
  } finally {
    for (const c of contexts) await c.close();
    await server.stop();
  }
}

const ms = (v) => `${v.toFixed(1)} ms`;

// One Google Benchmark program's results by name, per iteration in
// microseconds: `clock` is 'cpu_time' (this process's CPU) or 'real_time'
// (the wall clock, which also counts the Wine host program's work).
function googleBenchmark(program, filter, clock = 'cpu_time') {
  const file = join(tmpdir(), `zephel-${program}-${process.pid}.json`);
  try {
    execFileSync(join(root, 'build/native/bench', program),
      [`--benchmark_filter=${filter}`, `--benchmark_out=${file}`, '--benchmark_out_format=json'], { stdio: 'ignore' });
    const toMicroseconds = { ns: 1e-3, us: 1, ms: 1e3, s: 1e6 };
    const results = JSON.parse(readFileSync(file, 'utf8')).benchmarks;
    return Object.fromEntries(results.map((b) => [b.name, b[clock] * toMicroseconds[b.time_unit]]));
  } finally {
    rmSync(file, { force: true });
  }
}
const browser = await launchBrowser();
const plain = await launchBrowserForContexts();
try {
  const clicks = await clickLatency(browser);
  const parts = {
    'click to canvas': (c) => c.drawn - c.click,
    'wait for the tick': (c) => c.ticked - c.click,
    '  of which the press to the server': (c) => c.taken - c.click,
    server: (c) => c.sent - c.ticked,
    network: (c) => c.received - c.sent,
    decode: (c) => c.drawn - c.received,
    'then the next frame': (c) => c.shown - c.drawn,
  };
  console.log(`click to picture over ${clicks.length} clicks (median / 95th percentile; aim: p95 of click to canvas within 60 ms):`);
  for (const [name, f] of Object.entries(parts)) {
    const sorted = clicks.map(f).sort((a, b) => a - b);
    console.log(`  ${name}: ${ms(percentile(sorted, 50))} / ${ms(percentile(sorted, 95))}`);
  }
  const fed = (await feedLatency(browser)).sort((a, b) => a - b);
  console.log(`feed line to picture over ${fed.length} lines: median ${ms(percentile(fed, 50))}, ` +
    `95th percentile ${ms(percentile(fed, 95))}`);
  const tracked = await flight(plain);
  const everything = await flight(plain, { everything: true });
  const many = await flight(plain, { pages: 16 });
  for (const [name, r] of [['changed rectangles, 1 page', tracked], ['every gauge whole every tick, 1 page', everything],
    ['changed rectangles, 16 pages', many]])
    console.log(`built-in flight, ${name}: ${(r.cpuPerFlightSecond * 1000).toFixed(1)} ms CPU per second of flight, ` +
      `${(r.bytesPerSecond / 1024).toFixed(1)} KiB/s sent, ${r.streams} stream${r.streams === 1 ? '' : 's'} ` +
      `(${r.flown.toFixed(1)} s flown at ${SPEED}x)`);
  console.log(`CPU ratio, changed rectangles / everything: ${(tracked.cpuPerFlightSecond / everything.cpuPerFlightSecond).toFixed(3)} (aim: at most 0.15)`);
  console.log(`bytes ratio, changed rectangles / everything: ${(tracked.bytesPerSecond / everything.bytesPerSecond).toFixed(3)} (aim: at most 0.25)`);
  console.log(`CPU ratio, 16 pages / 1 page: ${(many.cpuPerFlightSecond / tracked.cpuPerFlightSecond).toFixed(3)} ` +
    `with ${many.streams} of 16 served (aim: at most 1.3)`);
  const draw = googleBenchmark('panel_bench', 'PanelDraw');
  const [host, cairo] = [draw.BM_PanelDraw_Host, draw.BM_PanelDraw_Cairo];
  console.log(`renderer, whole panel: ${(1e6 / host).toFixed(1)} frames/s against Cairo's ${(1e6 / cairo).toFixed(1)}, ` +
    `${(cairo / host).toFixed(2)} times as fast (the hand-written compositor's last figure: bench/panel_bench.cpp's notes)`);
  const tick = googleBenchmark('emulated_bench', '^tick/', 'real_time');
  console.log('one whole-panel update tick, wall clock: ' + ['native', 'emulated', 'wine']
    .filter((b) => tick[`tick/${b}`] !== undefined).map((b) => `${b} ${tick[`tick/${b}`].toFixed(1)} µs`).join(', ') +
    (tick['tick/wine'] ? `; Wine / emulated ${(tick['tick/wine'] / tick['tick/emulated']).toFixed(1)}` : ''));
} finally {
  await plain.close();
  await browser.close();
}
