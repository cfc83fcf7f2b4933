// Benchmark of `zephel serve`, in one run:
//  - the time from a click in the page to the changed picture on the page
//    (the course knob, whose strip moves on the next tick): median and 95th
//    percentile over many clicks; aim: within one tick (56 ms) at the median;
//  - the server's CPU time per second of the built-in flight, tracking
//    changes against rendering and sending every gauge every tick, and the
//    ratio; aim: tracking costs at most a fifth of sending everything;
//  - bytes sent to the page per second in both;
//  - with --flightgear, the time from a feed line sent over UDP to the
//    changed horizon on the page: median and 95th percentile (a line waits
//    for the next tick, so up to one tick plus the drawing).
// Needs the browser tests' packages (cd tests/browser && npm ci):
//     node bench/serve_bench.mjs [--clicks N] [--speed S]
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { launchBrowser, openPanel, post, screenPoint, startServer, until } from '../tests/browser/harness.mjs';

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
    const times = [];
    for (let i = 0; i < CLICKS; ++i) {
      const before = await page.evaluate(() => window.zephel.pictures.Compass.shownAt);
      await page.mouse.move(knob.x, knob.y);
      await page.mouse.down();
      await page.mouse.up();
      const t = await until('the moved strip', () => page.evaluate((before) => {
        const shown = window.zephel.pictures.Compass.shownAt;
        return shown > before && shown > window.zephel.lastPress.time ? shown - window.zephel.lastPress.time : 0;
      }, before));
      times.push(t);
      await page.waitForTimeout(120);
    }
    return times.sort((a, b) => a - b);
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

async function flight(browser, everything) {
  const server = await startServer({
    after: ['--scenario', join(root, 'scenarios/flight.json'), ...(everything ? ['--send-everything'] : [])],
  });
  try {
    const page = await openPanel(browser.context, server.url);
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
    await page.close();
    return { cpuPerFlightSecond: cpu / flown, bytesPerSecond: (s1.bytes_sent - s0.bytes_sent) / wall, flown };
  } finally {
    await server.stop();
  }
}

const browser = await launchBrowser();
try {
  const times = await clickLatency(browser);
  console.log(`click to picture over ${times.length} clicks: median ${percentile(times, 50).toFixed(1)} ms, ` +
    `95th percentile ${percentile(times, 95).toFixed(1)} ms (aim: median within one tick, 55.6 ms)`);
  const fed = await feedLatency(browser);
  console.log(`feed line to picture over ${fed.length} lines: median ${percentile(fed, 50).toFixed(1)} ms, ` +
    `95th percentile ${percentile(fed, 95).toFixed(1)} ms`);
  const tracked = await flight(browser, false);
  const everything = await flight(browser, true);
  for (const [name, r] of [['changed gauges only', tracked], ['every gauge every tick', everything]])
    console.log(`built-in flight, ${name}: ${(r.cpuPerFlightSecond * 1000).toFixed(1)} ms CPU per second of flight, ` +
      `${(r.bytesPerSecond / 1024).toFixed(1)} KiB/s sent (${r.flown.toFixed(1)} s flown at ${SPEED}x)`);
  const ratio = tracked.cpuPerFlightSecond / everything.cpuPerFlightSecond;
  console.log(`CPU ratio, tracking / sending everything: ${ratio.toFixed(3)} (aim: at most 0.2)`);
} finally {
  await browser.close();
}
