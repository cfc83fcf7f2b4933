// The real FlightGear flies the panel (run by live_test.sh, which starts
// FlightGear and passes its ports): the c172p's autopilot flies turns and a
// climb through the property interface while `zephel serve --flightgear`
// shows them in chromium, and the panel's knob and lever fly FlightGear.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { startServer, launchBrowser, openPanel, shownPicture, samePixels, screenPoint, until }
  from '../browser/harness.mjs';

const PROPS = Number(process.env.FG_PROPS_PORT);
const IN = Number(process.env.FG_IN_PORT);
const OUT = Number(process.env.FG_OUT_PORT);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const figures = [];
const note = (line) => { figures.push(line); console.log(`  # ${line}`); };

// FlightGear's telnet property interface in its data mode: `get` answers
// one line, `set` nothing.
class Props {
  static async connect(port) {
    const p = new Props();
    await until('the property interface', () => new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1');
      s.once('connect', () => { p.socket = s; resolve(true); });
      s.once('error', () => resolve(false));
    }), { timeout: 240000, every: 1000 });
    p.buffer = '';
    p.waiting = [];
    p.socket.setEncoding('utf8');
    p.socket.on('data', (d) => {
      p.buffer += d;
      let i;
      while ((i = p.buffer.indexOf('\n')) >= 0) {
        const line = p.buffer.slice(0, i).replace(/\r$/, '');
        p.buffer = p.buffer.slice(i + 1);
        p.waiting.shift()?.(line);
      }
    });
    p.socket.write('data\r\n');
    return p;
  }
  get(path) {
    return new Promise((resolve) => {
      this.waiting.push(resolve);
      this.socket.write(`get ${path}\r\n`);
    });
  }
  async num(path) { return Number(await this.get(path)); }
  set(path, value) { this.socket.write(`set ${path} ${value}\r\n`); }
  close() { this.socket.end(); }
}

const IAS = '/instrumentation/airspeed-indicator/indicated-speed-kt';
const BUG = '/autopilot/settings/heading-bug-deg';
const GEAR_COMMAND = '/controls/gear/gear-down-command';

test('FlightGear flies the panel and the panel flies FlightGear', { timeout: 600000 }, async () => {
  const server = await startServer({ after: [`--flightgear=${IN}:${OUT}`] });
  const props = await Props.connect(PROPS);
  const browser = await launchBrowser();
  try {
    // The flight model is ready once it flies (the first lines are zeros).
    await until('FlightGear flying', async () => (await props.num(IAS)) > 60, { timeout: 240000, every: 1000 });
    const state = async () => (await fetch(new URL('/api/state', server.url))).json();
    await until('the feed', async () => !(await state()).feed.silent, { timeout: 30000 });

    // The c172p's KAP140: heading select and vertical speed, full power.
    const heading = await props.num('/orientation/heading-magnetic-deg');
    props.set('/controls/flight/flaps', 0);  // the in-air start leaves them down
    props.set('/controls/engines/engine/throttle', 1);
    props.set(BUG, Math.round(heading));
    props.set('/autopilot/KAP140/locks/roll-axis', 'true');
    props.set('/autopilot/KAP140/locks/hdg-hold', 'true');
    props.set('/autopilot/KAP140/settings/target-pressure-rate', -300 / 58000);  // climb 300 ft/min
    props.set('/autopilot/KAP140/locks/pitch-axis', 'true');

    const page = await openPanel(browser.context, server.url);
    const gauges = ['Airspeed_Indicator', 'Artificial_Horizon', 'Compass', 'Radio_Altimeter'];
    const snap = async () => {
      const s = await state();
      const fg = {
        ias: await props.num(IAS), roll: await props.num('/orientation/roll-deg'),
        heading: await props.num('/orientation/heading-magnetic-deg'), agl: await props.num('/position/altitude-agl-m'),
        slip: await props.num('/instrumentation/slip-skid-ball/indicated-slip-skid'),
      };
      const pictures = {};
      for (const g of gauges) pictures[g] = await shownPicture(page, g);
      return { fg, tokens: s.tokens, feed: s.feed, pictures };
    };

    // Turns: the bug 90 degrees on, three times; the autopilot banks into each.
    const first = await snap();
    const samples = [first];
    const rates = [];
    let bug = Math.round(heading);
    for (let turn = 0; turn < 3; ++turn) {
      bug = (bug + 90) % 360;
      props.set(BUG, bug);
      for (let i = 0; i < 8; ++i) {
        await sleep(1500);
        const s = await snap();
        samples.push(s);
        rates.push(s.feed.lines_per_second);
      }
    }
    const last = samples[samples.length - 1];

    // The airspeed token follows FlightGear's indicated airspeed.
    const diffs = samples.map((s) => Math.abs(s.tokens['61'] - s.fg.ias));
    const worst = Math.max(...diffs);
    note(`airspeed: token against FlightGear's indicated airspeed, worst of ${diffs.length} samples ${worst.toFixed(2)} kt`);
    assert.ok(worst < 2.5, `airspeed off by ${worst} kt`);

    // The pictures change as FlightGear's values do.
    const rolls = samples.map((s) => s.fg.roll);
    note(`bank: FlightGear's roll from ${Math.min(...rolls).toFixed(1)} to ${Math.max(...rolls).toFixed(1)} degrees; ` +
      `heading ${first.fg.heading.toFixed(1)} -> ${last.fg.heading.toFixed(1)}; ` +
      `height above ground ${first.fg.agl.toFixed(1)} -> ${last.fg.agl.toFixed(1)} m; ` +
      `airspeed ${first.fg.ias.toFixed(1)} -> ${last.fg.ias.toFixed(1)} kt`);
    assert.ok(Math.max(...rolls.map(Math.abs)) > 5, 'the autopilot never banked');
    for (const g of gauges) {
      const changes = samples.slice(1).filter((s, i) => !samePixels(s.pictures[g], samples[i].pictures[g])).length;
      note(`${g}: picture changed between ${changes} of ${samples.length - 1} sample pairs`);
      assert.ok(changes >= samples.length / 3, `${g} stood still`);
    }
    assert.ok(Math.abs(last.fg.agl - first.fg.agl) > 5, 'no climb');

    // The slip ball in real turns: FlightGear's value is the sideways force,
    // positive to the right, so the ball goes the other way (the exact
    // scale is the deterministic tests'). The page and FlightGear are read
    // a moment apart and the value is quick, so most, not all, must agree.
    note(`slip ball (roll, FlightGear's slip-skid, token 69): ${samples.map((s) =>
      `${s.fg.roll.toFixed(0)} ${s.fg.slip.toFixed(3)} ${s.tokens['69'].toFixed(1)}`).join('; ')}`);
    const clear = samples.filter((s) => Math.abs(s.fg.slip) > 0.1);
    const opposite = clear.filter((s) => Math.sign(s.tokens['69']) === -Math.sign(s.fg.slip)).length;
    note(`slip ball: of ${clear.length} samples with FlightGear's value beyond 0.1, ${opposite} show the ball the other way`);
    assert.ok(clear.length >= 3 && opposite >= (2 / 3) * clear.length, 'the slip ball does not follow FlightGear');

    // The feed's rate.
    rates.sort((a, b) => a - b);
    note(`feed: ${rates[0].toFixed(1)} to ${rates[rates.length - 1].toFixed(1)} lines/s ` +
      `(median ${rates[rates.length >> 1].toFixed(1)}), ${last.feed.skipped} skipped`);
    assert.ok(rates[rates.length >> 1] >= 15, 'the feed runs under 15 lines a second');

    // The course knob: held, it moves FlightGear's heading bug one degree a repeat.
    props.set('/autopilot/KAP140/locks/hdg-hold', 'false');
    const bug0 = await props.num(BUG);
    const knob = await screenPoint(page, 'Compass', 60, 285);
    await page.mouse.move(knob.x, knob.y);
    await page.mouse.down();
    await sleep(1000);
    await page.mouse.up();
    await sleep(300);
    const repeats = await page.evaluate(() => [...document.querySelectorAll('#log tbody tr')]
      .filter((tr) => tr.dataset.event === '0x10157').reduce((n, tr) => n + Number(tr.dataset.count), 0));
    const want = (bug0 + repeats) % 360;
    const bug1 = await until('the heading bug', async () => {
      const b = await props.num(BUG);
      return Math.abs(b - want) < 0.01 ? b : null;
    }, { timeout: 10000 }).catch(async () => props.num(BUG));
    note(`course knob held 1 s: ${repeats} repeats, FlightGear's heading bug ${bug0} -> ${bug1}`);
    assert.ok(repeats >= 5, `only ${repeats} repeats`);
    assert.ok(Math.abs(bug1 - want) < 0.01, `bug at ${bug1}, expected ${want}`);

    // The undercarriage lever toggles FlightGear's gear command.
    const before = await props.get(GEAR_COMMAND);
    const lever = await screenPoint(page, 'UnderCarriage_Lever', 80, 35);
    await page.mouse.click(lever.x, lever.y);
    const after = await until('the gear command', async () => {
      const v = await props.get(GEAR_COMMAND);
      return v !== before ? v : null;
    }, { timeout: 10000 });
    note(`undercarriage lever: FlightGear's ${GEAR_COMMAND} ${before} -> ${after}`);
  } finally {
    props.close();
    await browser.close();
    await server.stop();
  }
});
