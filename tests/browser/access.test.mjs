// zephel serve against clients that are not its page: foreign Host and
// Origin headers, missing and wrong tokens, slow and idle connections, and
// many event streams. No browser: node's own HTTP client and sockets. Run
// by ctest (tests/browser/CMakeLists.txt) with ZEPHEL_EXE in the environment.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { spawnSync } from 'node:child_process';
import { ZEPHEL, startServer } from './harness.mjs';

// One request with exactly these headers (no Host unless given); resolves
// with the status, headers and body, or rejects after `timeout` ms.
function request(base, { method = 'GET', path = '/api/state', headers = {}, body, timeout = 10000 } = {}) {
  const url = new URL(base);
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: url.hostname, port: url.port, method, path, headers, setHost: false, agent: false, timeout,
    }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
    });
    req.on('timeout', () => req.destroy(new Error(`no answer to ${method} ${path} within ${timeout} ms`)));
    req.on('error', reject);
    req.end(body);
  });
}

async function withServer(after, body) {
  const server = await startServer({ after });
  try {
    await body(server);
  } finally {
    assert.equal(await server.stop(), 0);
  }
}

test('only requests that name the server, from its own page, with its token, are answered', async () => {
  await withServer(['--token', 'Kestrel-7'], async (server) => {
    const { port } = new URL(server.url);
    const own = `127.0.0.1:${port}`;
    const cookie = `zephel_token_${port}=Kestrel-7`;
    const cases = [
      // [what, request, status]
      ['no token', { headers: { Host: own } }, 401],
      ['the token in the query', { path: '/api/state?token=Kestrel-7', headers: { Host: own } }, 200],
      ['a wrong token', { path: '/api/state?token=Kestrel-8', headers: { Host: own } }, 403],
      ['the cookie', { headers: { Host: own, Cookie: cookie } }, 200],
      ['another server\'s cookie', { headers: { Host: own, Cookie: `zephel_token_1=Kestrel-7` } }, 401],
      ['Authorization: token', { headers: { Host: own, Authorization: 'token Kestrel-7' } }, 200],
      ['Authorization: Bearer', { headers: { Host: own, Authorization: 'Bearer Kestrel-7' } }, 200],
      ['Authorization: Bearer, wrong', { headers: { Host: own, Authorization: 'Bearer Kestrel' } }, 403],
      ['localhost', { headers: { Host: `localhost:${port}`, Cookie: cookie } }, 200],
      ['a rebound name', { headers: { Host: `attacker.example:${port}`, Cookie: cookie } }, 403],
      ['another port', { headers: { Host: `127.0.0.1:${Number(port) + 1}`, Cookie: cookie } }, 403],
      ['no Host', { headers: { Cookie: cookie } }, 403],
      ['a change from the page', {
        method: 'POST', path: '/api/step', body: '{}',
        headers: { Host: own, Cookie: cookie, Origin: `http://${own}`, 'Content-Type': 'application/json' },
      }, 200],
      ['a change without Origin', { method: 'POST', path: '/api/step', body: '{}', headers: { Host: own, Cookie: cookie } }, 200],
      ['a text/plain post from another site', {
        method: 'POST', path: '/api/loop', body: '{"paused": true}',
        headers: { Host: own, Cookie: cookie, Origin: 'http://attacker.example', 'Content-Type': 'text/plain' },
      }, 403],
      ['a post from an opaque origin', {
        method: 'POST', path: '/api/loop', body: '{"paused": true}', headers: { Host: own, Cookie: cookie, Origin: 'null' },
      }, 403],
    ];
    for (const [what, req, status] of cases) {
      const res = await request(server.url, req);
      assert.equal(res.status, status, `${what}: ${res.body}`);
      if (status !== 200) assert.match(JSON.parse(res.body).error, /\w/, what);
    }
    // The refused posts changed nothing, and the server still answers.
    const state = await request(server.url, { headers: { Host: own, Authorization: 'token Kestrel-7' } });
    assert.equal(state.status, 200);
    assert.equal(JSON.parse(state.body).paused, false);

    // The page, opened with the token, is given it as a cookie its scripts cannot read.
    const page = await request(server.url, { path: '/?token=Kestrel-7', headers: { Host: own } });
    assert.equal(page.status, 200);
    assert.deepEqual(page.headers['set-cookie'], [`${cookie}; Path=/; HttpOnly; SameSite=Strict`]);
  });
});

// Raw bytes to the server on one connection; resolves with all it answered
// once it closes the connection (or `timeout` ms pass).
function exchange(base, bytes, timeout = 10000) {
  const { hostname, port } = new URL(base);
  return new Promise((resolve) => {
    let answer = '';
    const s = net.connect({ host: hostname, port: Number(port) }, () => s.end(bytes));
    s.setEncoding('latin1');
    s.on('data', (d) => { answer += d; });
    s.on('error', () => {});
    s.on('close', () => resolve(answer));
    setTimeout(() => s.destroy(), timeout);
  });
}

test('requests the front cannot take whole are refused with a status; pipelined ones are all answered', async () => {
  await withServer([], async (server) => {
    const host = new URL(server.url).host;
    const cases = [
      ['a chunked body', `POST /api/step HTTP/1.1\r\nHost: ${host}\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n`,
        ['HTTP/1.1 411']],
      ['headers over 16 KiB', `GET /api/state HTTP/1.1\r\nHost: ${host}\r\nX-Pad: ${'a'.repeat(17000)}\r\n\r\n`, ['HTTP/1.1 431']],
      ['a Content-Length that is no number', `POST /api/step HTTP/1.1\r\nHost: ${host}\r\nContent-Length: 2x\r\n\r\n{}`,
        ['HTTP/1.1 400']],
      ['two Content-Lengths that differ', `POST /api/step HTTP/1.1\r\nHost: ${host}\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{} `,
        ['HTTP/1.1 400']],
      ['a body over the limit, not even sent', `POST /api/scenario HTTP/1.1\r\nHost: ${host}\r\nContent-Length: 300000\r\n\r\n`,
        ['HTTP/1.1 400']],
      ['three pipelined requests', `GET /api/state HTTP/1.1\r\nHost: ${host}\r\n\r\n` +
        `POST /api/step HTTP/1.1\r\nHost: ${host}\r\nContent-Length: 2\r\n\r\n{}` +
        `GET /nothing HTTP/1.1\r\nHost: ${host}\r\nConnection: close\r\n\r\n`,
        ['HTTP/1.1 200', 'HTTP/1.1 200', 'HTTP/1.1 404']],
    ];
    for (const [what, bytes, statuses] of cases) {
      const answer = await exchange(server.url, bytes);
      assert.deepEqual(answer.match(/HTTP\/1\.1 \d+/g), statuses, `${what}: ${answer.slice(0, 300)}`);
    }
  });
});

test('slow and idle clients do not keep another client waiting', async () => {
  await withServer([], async (server) => {
    const { hostname, port } = new URL(server.url);
    const sockets = [];
    const open = () => new Promise((resolve) => {
      const s = net.connect({ host: hostname, port: Number(port) }, () => resolve(s));
      s.on('error', () => {});  // the server may close them: that is its right
      sockets.push(s);
    });
    const text = `GET /api/state HTTP/1.1\r\nHost: ${hostname}:${port}\r\n\r\n`;
    await Promise.all(Array.from({ length: 100 }, open));
    const slow = await Promise.all(Array.from({ length: 16 }, open));
    const answers = slow.map((s) => {
      s.answer = '';
      s.setEncoding('latin1');
      s.on('data', (d) => { s.answer += d; });
      return new Promise((resolve) => s.on('close', resolve));
    });
    let sent = 1;
    for (const s of slow) s.write(text[0]);
    const drip = setInterval(() => {  // a byte every 2 s: never a whole request
      for (const s of slow) if (!s.destroyed) s.write(text[sent]);
      sent += 1;
    }, 2000);
    try {
      await new Promise((r) => setTimeout(r, 4000));  // two drips in
      for (let i = 0; i < 3; ++i) {
        // A bound on a hang, not a speed goal: the answer must come at all.
        const res = await request(server.url, { headers: { Host: `${hostname}:${port}` }, timeout: 5000 });
        assert.equal(res.status, 200);
      }
      // The slow requests run out of time: told so, and closed.
      await Promise.race([Promise.all(answers), new Promise((r) => setTimeout(r, 15000))]);
      for (const s of slow) assert.match(s.answer, /^HTTP\/1\.1 408 /);
    } finally {
      clearInterval(drip);
      for (const s of sockets) s.destroy();
    }
  });
});

test('32 pages may stream at once, and ordinary requests are still answered', async () => {
  await withServer([], async (server) => {
    const { hostname, port } = new URL(server.url);
    const host = `${hostname}:${port}`;
    const streams = [];
    const openStream = () => new Promise((resolve, reject) => {
      const req = http.get({ host: hostname, port, path: '/api/events', headers: { Host: host }, agent: false }, (res) => {
        if (res.statusCode !== 200) {
          res.resume();
          return resolve({ status: res.statusCode });
        }
        res.once('data', () => resolve({ status: 200 }));  // the full state arrives first
      });
      req.on('error', reject);
      streams.push(req);
    });
    try {
      const opened = await Promise.all(Array.from({ length: 32 }, openStream));
      assert.deepEqual(opened.map((o) => o.status), Array(32).fill(200));
      assert.equal((await openStream()).status, 503, 'the 33rd page is turned away');
      const res = await request(server.url, { headers: { Host: host }, timeout: 5000 });
      assert.equal(res.status, 200);
      assert.equal(JSON.parse(res.body).streams, 32);
      const step = await request(server.url, { method: 'POST', path: '/api/step', body: '{}', headers: { Host: host }, timeout: 5000 });
      assert.equal(step.status, 200);
    } finally {
      for (const r of streams) r.destroy();
    }
  });
});

// A seek starts the scenario afresh on a fresh copy of the module file,
// loaded outside the session's lock: one loads, one waits, and the others
// asked at the same time are refused with 503 instead of each holding a
// worker; the server answers on, and the seeks let through land.
test('seeks asked all at once load the module one at a time, the surplus refused', { skip: !process.env.ZEPHEL_GAU }, async () => {
  // zephel --module FILE serve: the module is a file, loaded again for each seek.
  const server = await startServer({ before: ['--module', process.env.ZEPHEL_GAU] });
  try {
    const { hostname, port } = new URL(server.url);
    const headers = { Host: `${hostname}:${port}` };
    const post = (path, body) => request(server.url, { method: 'POST', path, body: JSON.stringify(body), headers });
    assert.equal((await post('/api/scenario', { timeline: [{ at: 5, set: { airspeed: 150 } }] })).status, 200);
    const seeks = await Promise.all(Array.from({ length: 16 }, (_, i) => post('/api/scenario/seek', { at: i / 4 })));
    const statuses = seeks.map((r) => r.status);
    assert.ok(statuses.every((s) => s === 200 || s === 503), statuses.join(' '));
    assert.ok(statuses.includes(200), statuses.join(' '));
    const refused = seeks.find((r) => r.status === 503);
    assert.ok(refused, `16 seeks at once, none refused: ${statuses.join(' ')}`);
    assert.match(JSON.parse(refused.body).error, /loaded afresh for another request; try again/);
    const state = await request(server.url, { headers });
    assert.equal(state.status, 200);
    assert.ok(JSON.parse(state.body).scenario, 'the scenario stays loaded');
    assert.equal((await post('/api/scenario/seek', { at: 2 })).status, 200, 'a seek on its own goes through');
  } finally {
    assert.equal(await server.stop(), 0);
  }
});

test('bound to every address, the printed URL names one a browser can open, with a token', async () => {
  await withServer(['--bind', '0.0.0.0'], async (server) => {
    const url = new URL(server.printedUrl);
    assert.notEqual(url.hostname, '0.0.0.0');
    assert.match(server.token, /^[0-9a-f]{32}$/);
    assert.equal((await request(server.url, { headers: { Host: url.host } })).status, 401);
    assert.equal((await request(server.url, { path: `/api/state${url.search}`, headers: { Host: url.host } })).status, 200);
  });
});

test('a token that could not travel in a cookie or a URL is refused at the start', () => {
  for (const token of ['', 'two words', 'semi;colon', 'x'.repeat(257)]) {
    const run = spawnSync(ZEPHEL, ['serve', '--port', '0', '--token', token], { encoding: 'utf8', timeout: 10000 });
    assert.equal(run.status, 2, `--token ${JSON.stringify(token.slice(0, 20))}: ${run.stdout}${run.stderr}`);
    assert.match(run.stderr, /token/);
  }
});
