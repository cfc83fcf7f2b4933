// What the browser tests and the serve benchmark share: zephel serve in a
// child process, Debian's chromium launched headless through playwright-core
// (never a downloaded browser), and PNG comparison.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { PNG } from 'pngjs';

export const ZEPHEL = process.env.ZEPHEL_EXE || 'build/native/tools/zephel/zephel';

// Starts `zephel [before...] serve --port 0 [after...]`; resolves once it
// prints its URL.
export function startServer({ before = [], after = [] } = {}) {
  const child = spawn(ZEPHEL, [...before, 'serve', '--port', '0', ...after], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`zephel serve printed no URL: ${out} ${err}`)), 15000);
    child.on('exit', (code) => reject(new Error(`zephel serve exited with ${code}: ${err}`)));
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/(http:\/\/[^\s/]+\/)(\?token=(\S+))?\s/);
      if (m) {
        clearTimeout(timer);
        resolve({
          url: m[1],            // the server's root
          printedUrl: m[0].trim(),  // as printed, with ?token= when the server needs one
          token: m[3],
          child,
          output: () => out,
          errors: () => err,
          // Ctrl-C, and the exit status it ends with.
          stop: () => new Promise((done) => {
            if (child.exitCode !== null) return done(child.exitCode);
            child.removeAllListeners('exit');
            child.on('exit', (code, signal) => done(code ?? signal));
            child.kill('SIGINT');
          }),
        });
      }
    });
  });
}

const BROWSER_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// `options`: more of playwright's context options (a touch screen's viewport,
// hasTouch, isMobile).
export async function launchBrowser(options = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'zephel-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: BROWSER_ARGS,
    viewport: { width: 1500, height: 1000 },
    acceptDownloads: true,
    ...options,
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The same browser without a profile, for pages in contexts of their own
// (browser.newContext()): each context has its own connections.
export function launchBrowserForContexts() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: BROWSER_ARGS });
}

// A page of the server, ready once its panel is built and its stream open.
export async function openPanel(context, url) {
  const page = context.pages()[0] || (await context.newPage());
  await page.goto(url);
  await page.waitForFunction(() => window.zephel?.ready && window.zephel.streamOpen &&
    Object.keys(window.zephel.pictures).length >= 8);
  return page;
}

export function decodePng(bytes) {
  return PNG.sync.read(bytes);
}

export function samePixels(a, b) {
  return a.width === b.width && a.height === b.height && Buffer.compare(a.data, b.data) === 0;
}

// The picture the page holds for a gauge, read back from its canvas as
// straight RGBA, as a PNG decodes; or the one a canvas on the page shows
// (`selector`).
export async function shownPicture(page, gauge, selector) {
  const shown = await page.evaluate(({ g, selector }) => {
    const canvas = selector ? document.querySelector(selector) : window.zephel.pictures[g]?.canvas;
    if (!canvas || !canvas.width || !canvas.height) return null;
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < pixels.length; i += 0x8000) text += String.fromCharCode(...pixels.subarray(i, i + 0x8000));
    return { width: canvas.width, height: canvas.height, data: btoa(text) };
  }, { g: gauge, selector });
  return shown && { width: shown.width, height: shown.height, data: Buffer.from(shown.data, 'base64') };
}

// `zephel render GAUGE --set ... --ticks N` into `dir`, decoded.
export function workbenchRender(dir, gauge, settings, { before = [], ticks = 200 } = {}) {
  const file = join(dir, `${gauge.replace(/\W/g, '_')}-${Date.now()}-${Math.random().toString(36).slice(2)}.png`);
  const args = [...before, 'render', gauge, '--ticks', String(ticks), '-o', file];
  for (const [k, v] of Object.entries(settings)) args.push('--set', `${k}=${v}`);
  execFileSync(ZEPHEL, args, { stdio: 'pipe' });
  return decodePng(readFileSync(file));
}

// Where on the screen a gauge pixel lies.
export async function screenPoint(page, gauge, x, y) {
  return page.evaluate(({ gauge, x, y }) => {
    const g = window.zephel.panel.gauges.find((k) => k.name === gauge);
    const box = document.querySelector(`canvas[data-gauge="${gauge}"]`).getBoundingClientRect();
    return { x: box.left + ((x + 0.5) * box.width) / g.width, y: box.top + ((y + 0.5) * box.height) / g.height };
  }, { gauge, x, y });
}

export async function until(what, check, { timeout = 15000, every = 50 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, every));
  }
}

export async function post(url, path, body) {
  const res = await fetch(new URL(path, url), { method: 'POST', body: JSON.stringify(body ?? {}) });
  return { status: res.status, body: await res.json() };
}
