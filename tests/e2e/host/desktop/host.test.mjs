// The desktop host's window, bridge and menu, driven through WebKitWebDriver.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import { Session, portAnswers, useDriver, waitFor as waitForAttempts } from '../../lib/webdriver.mjs';

const testHost = process.env.PENWOLD_TEST_HOST;
const shippedHost = process.env.PENWOLD_SHIPPED_HOST;
const artifacts = process.env.PENWOLD_ARTIFACTS;
const stateFile = path.join(process.env.XDG_CONFIG_HOME, 'penwold', 'window-state.json');
const logFile = path.join(process.env.XDG_STATE_HOME, 'penwold', 'Penwold.log');

function forgetWindowState() {
  rmSync(stateFile, { force: true });
}

// The TCP ports a process listens on, from its descriptors and /proc/net/tcp.
function listeningPortsOf(pid) {
  const sockets = new Set();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const match = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (match) sockets.add(match[1]);
    } catch {
      // closed meanwhile
    }
  }
  const ports = [];
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    if (!existsSync(table)) continue;
    for (const line of readFileSync(table, 'utf8').split('\n').slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields.length < 10 || fields[3] !== '0A') continue; // 0A: LISTEN
      if (sockets.has(fields[9])) ports.push(parseInt(fields[1].split(':')[1], 16));
    }
  }
  return ports;
}

// Ten seconds for anything this suite waits on.
const waitFor = (condition, what) => waitForAttempts(condition, what, 100);

// A local HTTP server for the page's HTTP client and the development page.
async function startServer(handler) {
  const server = http.createServer(handler);
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

let session;
afterEach(async () => {
  await session?.end();
  session = undefined;
});

describe('the main window', () => {
  before(async () => {
    forgetWindowState();
    assert.equal(await portAnswers(5274), false, '127.0.0.1:5274 is taken by another program; stop it and run again');
  });

  test('opens on 127.0.0.1:5274 titled Penwold at 1280 x 840 and keeps 900 x 600 at least', async () => {
    session = await Session.start(testHost);
    assert.equal(await session.url(), 'http://127.0.0.1:5274/');

    const info = await session.invoke('test_window_info');
    assert.deepEqual(info.ok, { title: 'Penwold', label: 'main', innerWidth: 1280, innerHeight: 840 });
    assert.deepEqual(await session.execute('return [window.innerWidth, window.innerHeight];'), [1280, 840]);

    // The interface build itself is what the window shows.
    const page = await session.execute(
      'return { root: !!document.getElementById("root"), scripts: [...document.scripts].map((s) => s.src) };',
    );
    assert.ok(page.root);
    assert.ok(page.scripts.some((src) => src.startsWith('http://127.0.0.1:5274/assets/')), String(page.scripts));

    // Pictures for a person to look at: the page as the web view drew it, and
    // the whole screen with the window's menu bar.
    const pageShot = await fetch(`${process.env.PENWOLD_WEBDRIVER_URL}/session/${session.id}/screenshot`).then((r) => r.json());
    writeFileSync(path.join(artifacts, 'main-window-page.png'), Buffer.from(pageShot.value, 'base64'));
    // Let the window catch up with the page before reading the screen.
    await session.executeAsync(
      'const frame = () => new Promise((r) => requestAnimationFrame(() => r())); frame().then(frame).then(() => setTimeout(done, 250));',
    );
    const shot = path.join(artifacts, 'main-window.png');
    assert.deepEqual(await session.invoke('test_screenshot', { path: shot }), { ok: shot });

    await session.setRect({ width: 400, height: 300 });
    const shrunk = await session.invoke('test_window_info');
    assert.ok(shrunk.ok.innerWidth >= 900, `width ${shrunk.ok.innerWidth}`);
    assert.ok(shrunk.ok.innerHeight >= 600, `height ${shrunk.ok.innerHeight}`);
    const [width, height] = await session.execute('return [window.innerWidth, window.innerHeight];');
    assert.ok(width >= 900 && height >= 600, `${width} x ${height}`);
  });

  test('reopens where it was moved and at the size it was given', async () => {
    forgetWindowState();
    session = await Session.start(testHost);
    await session.setRect({ x: 140, y: 90, width: 1100, height: 760 });
    const placed = await session.rect();
    assert.deepEqual([placed.x, placed.y, placed.width, placed.height], [140, 90, 1100, 760]);
    await session.closeWindow().catch(() => undefined);
    await session.end();
    session = undefined;
    assert.ok(existsSync(stateFile), 'the window state was not saved');

    session = await Session.start(testHost);
    const reopened = await session.rect();
    assert.deepEqual(reopened, placed);
  });

  test('a driven window goes when its driver goes', async () => {
    const probe = net.createServer().listen(0, '127.0.0.1');
    await once(probe, 'listening');
    const port = probe.address().port;
    probe.close();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore' });
    const previous = useDriver(`http://127.0.0.1:${port}`);
    try {
      await waitFor(() => fetch(`http://127.0.0.1:${port}/status`).then((r) => r.ok, () => false), 'the second driver');
      const orphaned = await Session.start(testHost);
      assert.equal(await portAnswers(orphaned.pagePort), true);
      driver.kill('SIGKILL');
      await once(driver, 'exit');
      await waitFor(async () => !(await portAnswers(orphaned.pagePort)), 'the host to exit');
    } finally {
      useDriver(previous);
      driver.kill('SIGKILL');
    }
  });

  test('an unreadable state file opens the window at its defaults', async () => {
    forgetWindowState();
    await import('node:fs').then((fs) => {
      fs.mkdirSync(path.dirname(stateFile), { recursive: true });
      fs.writeFileSync(stateFile, '{"width": "wide"');
    });
    session = await Session.start(testHost);
    const info = await session.invoke('test_window_info');
    assert.equal(info.ok.innerWidth, 1280);
    assert.equal(info.ok.innerHeight, 840);
  });
});

describe('the command bridge', () => {
  // One window for the whole group.
  let session;
  before(async () => {
    forgetWindowState();
    session = await Session.start(testHost);
  });
  after(async () => {
    await session?.end();
  });

  const cases = [
    { name: 'a JSON command answers JSON', command: 'test_window_info', args: {}, ok: (value) => value.label === 'main' },
    { name: 'a log line answers null', command: 'log_line', args: { level: 3, message: 'desktop test line' }, ok: (value) => value === null },
    { name: 'an unknown command rejects', command: 'no_such_command', args: {}, err: 'unknown command `no_such_command`' },
    { name: 'a missing argument rejects', command: 'log_line', args: { level: 3 }, err: 'missing argument `message` for command `log_line`' },
    { name: 'a mistyped argument rejects', command: 'log_line', args: { level: 'info', message: 'x' }, err: 'invalid argument `level` for command `log_line`: expected an integer' },
    { name: 'a URL outside the allowed list is refused', command: 'http_request_open', args: { method: 'GET', url: 'https://example.com/' }, err: 'the HTTP client refuses "https://example.com/": the URL is not on the allowed list' },
    { name: 'open_url refuses anything but http and https', command: 'open_url', args: { url: 'file:///etc/passwd' }, err: 'cannot open "file:///etc/passwd": only http and https URLs can be opened' },
  ];
  for (const entry of cases) {
    test(entry.name, async () => {
      const answer = await session.invoke(entry.command, entry.args);
      if (entry.err) {
        assert.deepEqual(answer, { err: entry.err, errType: 'string' });
      } else {
        assert.ok('ok' in answer, JSON.stringify(answer));
        assert.ok(entry.ok(answer.ok), JSON.stringify(answer.ok));
      }
    });
  }

  test('a binary reply arrives as an ArrayBuffer', async () => {
    const answer = await session.invoke('test_binary_reply', { length: 300 });
    assert.equal(answer.ok.arrayBuffer, true);
    assert.deepEqual(answer.ok.bytes, Array.from({ length: 300 }, (_, i) => i % 256));
  });

  test('the HTTP client fetches through the host, body in chunks ending with the flag', async () => {
    const body = 'chapter '.repeat(50_000);
    const { server, origin } = await startServer((request, response) => {
      response.setHeader('X-Penwold-Test', request.headers['x-asked'] ?? '');
      response.end(body);
    });
    try {
      const result = await session.executeAsync(
        `(async () => {
          const host = window.__PENWOLD__;
          const rid = await host.invoke('http_request_open', { method: 'GET', url: arguments[0], headers: [['X-Asked', 'yes']], body: null });
          const head = await host.invoke('http_request_send', { rid });
          let text = '';
          let reads = 0;
          for (;;) {
            const chunk = new Uint8Array(await host.invoke('http_body_read', { rid: head.bodyRid }));
            reads += 1;
            if (chunk[chunk.length - 1] === 1) break;
            text += new TextDecoder().decode(chunk.subarray(0, chunk.length - 1));
          }
          return { status: head.status, header: head.headers.find(([n]) => n.toLowerCase() === 'x-penwold-test')?.[1], length: text.length, same: text === arguments[1], reads };
        })().then(done, (error) => done({ error: String(error) }));`,
        [`${origin}/book`, body],
      );
      assert.deepEqual({ ...result, reads: undefined }, { status: 200, header: 'yes', length: body.length, same: true, reads: undefined });
      assert.ok(result.reads >= 2);
    } finally {
      server.close();
    }
  });

  test('channels deliver the host messages in order and end', async () => {
    const result = await session.executeAsync(
      `const seen = [];
       const channel = new window.__PENWOLD__.Channel((message) => seen.push(message.n));
       window.__PENWOLD__.invoke('test_channel', { channel, count: 5 }).then((count) => {
         // The messages are scripts queued before the reply: let them run.
         setTimeout(() => done({ count, seen }), 50);
       }, (error) => done({ error }));`,
    );
    assert.deepEqual(result, { count: 5, seen: [0, 1, 2, 3, 4] });
  });

  test('events reach a listener until it unlistens', async () => {
    const result = await session.executeAsync(
      `(async () => {
        const host = window.__PENWOLD__;
        const seen = [];
        const stop = await host.listen('desktop-test', (event) => seen.push(event.payload));
        await host.invoke('test_emit_event', { event: 'desktop-test', payload: { n: 1 } });
        await new Promise((resolve) => setTimeout(resolve, 50));
        await stop();
        await host.invoke('test_emit_event', { event: 'desktop-test', payload: { n: 2 } });
        await new Promise((resolve) => setTimeout(resolve, 50));
        return seen;
      })().then(done, (error) => done({ error: String(error) }));`,
    );
    assert.deepEqual(result, [{ n: 1 }]);
  });

  test('"Find…" makes the page receive its keydown', async () => {
    const event = await session.executeAsync(
      `window.addEventListener('keydown', (e) => done({ key: e.key, metaKey: e.metaKey, ctrlKey: e.ctrlKey }), { once: true });
       window.__PENWOLD__.invoke('test_activate_menu_item', { identifier: 'find' }).catch((error) => done({ error }));`,
    );
    assert.deepEqual(event, { key: 'f', metaKey: true, ctrlKey: false });
  });

  test('revealing a file without a file manager on the bus opens its folder', async () => {
    rmSync(process.env.PENWOLD_OPENED_LOG, { force: true });
    assert.deepEqual(await session.invoke('reveal_file', { path: '/tmp/penwold-exports/Novel.pdf' }), { ok: null });
    const opened = await waitFor(
      () => existsSync(process.env.PENWOLD_OPENED_LOG) && readFileSync(process.env.PENWOLD_OPENED_LOG, 'utf8'),
      'the opener',
    );
    assert.equal(opened, '/tmp/penwold-exports\n');
  });

  test('"About Penwold" shows the About dialog with the product name', async () => {
    assert.deepEqual(await session.invoke('test_activate_menu_item', { identifier: 'About Penwold' }), { ok: true });
    const titles = await waitFor(async () => {
      const answer = await session.invoke('test_toplevel_titles');
      return answer.ok.includes('About Penwold') && answer.ok;
    }, 'the About dialog');
    assert.ok(titles.includes('Penwold'));
    // Over the main window and holding its input, not a stray window at the corner.
    const about = (await session.invoke('test_toplevel_windows')).ok.find((w) => w.title === 'About Penwold');
    assert.deepEqual(about, { title: 'About Penwold', transientForMain: true, modal: true });
    const shot = path.join(artifacts, 'about.png');
    await session.invoke('test_screenshot', { path: shot });
  });

  test('"Release Notes" opens the changelog of the product site in the browser', async () => {
    rmSync(process.env.PENWOLD_OPENED_LOG, { force: true });
    assert.deepEqual(await session.invoke('test_activate_menu_item', { identifier: 'release-notes' }), { ok: true });
    const opened = await waitFor(
      () => existsSync(process.env.PENWOLD_OPENED_LOG) && readFileSync(process.env.PENWOLD_OPENED_LOG, 'utf8'),
      'the opener',
    );
    assert.equal(opened, 'http://127.0.0.1:5290/changelog\n');
    assert.equal(await session.url(), 'http://127.0.0.1:5274/');
  });
});

// What the recording opener has been handed, one URL a line.
function openedUrls() {
  const log = process.env.PENWOLD_OPENED_LOG;
  return existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
}

// Another local server, on another loopback port: where a page that is not
// Penwold's would come from. It writes down every path asked of it.
// `page(origin)` is the HTML it answers.
async function startForeignServer(page = () => '<title>elsewhere</title><p>not Penwold</p>') {
  const asked = [];
  const { server, origin } = await startServer((request, response) => {
    asked.push(request.url);
    response.setHeader('Content-Type', 'text/html; charset=utf-8');
    response.end(page(origin));
  });
  return { server, origin, asked };
}

describe('the window stays on its own origin', () => {
  let session;
  let foreign;
  let home;
  before(async () => {
    forgetWindowState();
    foreign = await startForeignServer();
    session = await Session.start(testHost);
    home = `http://127.0.0.1:${session.pagePort}/`;
  });
  after(async () => {
    await session?.end();
    foreign?.server.close();
  });

  // Each one puts a link (or nothing) on the page and tries to leave it for
  // the other server; the address must reach the browser and never the window.
  const addLink = (target) => `
    const link = document.createElement('a');
    link.id = 'penwold-test-link';
    link.href = arguments[0];
    link.textContent = 'elsewhere';
    ${target ? `link.target = '${target}';` : ''}
    link.style.cssText = 'position:fixed;top:40px;left:40px;z-index:2147483647;padding:20px;background:#fff;font-size:20px';
    document.getElementById('penwold-test-link')?.remove();
    document.body.append(link);
    return true;`;
  const leaveBy = [
    { name: 'a link clicked', path: '/link', go: async (s, url) => { await s.execute(addLink(), [url]); await s.click('#penwold-test-link'); } },
    { name: 'a target=_blank link clicked', path: '/blank', go: async (s, url) => { await s.execute(addLink('_blank'), [url]); await s.click('#penwold-test-link'); } },
    {
      name: 'a link clicked with the middle button',
      path: '/middle',
      go: async (s, url) => {
        await s.execute(addLink(), [url]);
        const link = await s.element('#penwold-test-link');
        await s.command('POST', '/actions', {
          actions: [{
            type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
            actions: [
              { type: 'pointerMove', origin: { 'element-6066-11e4-a52e-4f735466cecf': link }, x: 0, y: 0 },
              { type: 'pointerDown', button: 1 },
              { type: 'pointerUp', button: 1 },
            ],
          }],
        });
        await s.command('DELETE', '/actions');
      },
    },
    { name: 'window.location set by a script', path: '/location', go: (s, url) => s.execute('window.location.href = arguments[0]; return true;', [url]) },
    { name: 'window.open', path: '/open', go: (s, url) => s.execute('return window.open(arguments[0]) === null;', [url]) },
  ];
  for (const entry of leaveBy) {
    test(`${entry.name}: the other server is never loaded and the browser gets the address`, async () => {
      rmSync(process.env.PENWOLD_OPENED_LOG, { force: true });
      const url = `${foreign.origin}${entry.path}`;
      await entry.go(session, url);
      await waitFor(() => openedUrls().some((opened) => opened.startsWith(url)), `the opener to get ${url}`);
      assert.deepEqual(openedUrls().filter((opened) => opened.startsWith(url)).length, 1, openedUrls().join('\n'));
      assert.equal(await session.url(), home);
      assert.deepEqual(foreign.asked.filter((asked) => asked.startsWith(entry.path)), []);
      // The page is still the host's and its commands still answer.
      const info = await session.invoke('test_window_info');
      assert.equal(info.ok?.label, 'main', JSON.stringify(info));
      assert.equal((await session.invoke('test_toplevel_titles')).ok.length, 1, 'a second window opened');
    });
  }

  test('a frame from the other server is not loaded in the page, and nothing is opened for it', async () => {
    rmSync(process.env.PENWOLD_OPENED_LOG, { force: true });
    const url = `${foreign.origin}/frame`;
    const state = await session.executeAsync(
      `const frame = document.createElement('iframe');
       frame.src = arguments[0];
       frame.addEventListener('load', () => setTimeout(() => {
         let readable;
         try { readable = frame.contentDocument ? frame.contentDocument.URL : 'no document'; } catch (error) { readable = 'cross-origin'; }
         done({ loaded: true, readable });
       }, 300), { once: true });
       document.body.append(frame);
       setTimeout(() => done({ loaded: false }), 3000);`,
      [url],
    );
    assert.ok(state.readable !== 'cross-origin', `the frame loaded the other origin: ${JSON.stringify(state)}`);
    assert.deepEqual(foreign.asked.filter((asked) => asked.startsWith('/frame')), []);
    assert.deepEqual(openedUrls(), []);
    assert.equal(await session.url(), home);
  });
});

describe('the bridge from a frame of another origin', () => {
  // The development page is the one the test writes: its policy lets inline
  // scripts run, so a frame of another origin inside it can try everything a
  // hostile frame would. The shipped binary runs without a driver; the pages
  // report to their own servers.
  test('a frame cannot run a command, the page itself still can', async () => {
    rmSync(process.env.PENWOLD_OPENED_LOG, { force: true });
    const marker = `frame-${process.pid}-${Date.now()}`;
    // What the frame tries: the shim of the page above it, and the message
    // handler itself without the key, with the shim's placeholder and with a
    // made-up one. Each attempt asks to open an address and to log a line.
    const attempts = (fromOrigin) => `
      const marker = ${JSON.stringify(marker)};
      const out = { parentShim: null, ownShim: typeof window.__PENWOLD__, handler: false, replies: [] };
      try { out.parentShim = typeof window.parent.__PENWOLD__.invoke; } catch (error) { out.parentShim = 'refused: ' + error.name; }
      const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.penwold;
      out.handler = !!handler;
      const messages = [];
      for (const key of [undefined, '@@PENWOLD_FRAME_KEY@@', '0123456789abcdef0123456789abcdef']) {
        messages.push(JSON.stringify({ cmd: 'open_url', args: { url: ${JSON.stringify(fromOrigin)} + '/from-frame' }, key }));
        messages.push(JSON.stringify({ cmd: 'log_line', args: { level: 3, message: marker }, key }));
      }
      (handler ? Promise.all(messages.map((m) => Promise.resolve(handler.postMessage(m)).then((r) => String(r), (e) => 'rejected: ' + e)))
               : Promise.resolve([])).then((replies) => {
        out.replies = replies;
        window.parent.postMessage(out, '*');
      });`;
    // The frame the other server would serve tries the same.
    const foreign = await startForeignServer((own) => `<script>${attempts(own)}</script>`);
    let resolveReports;
    const reports = new Promise((resolve) => { resolveReports = resolve; });
    const { server, origin } = await startServer(async (request, response) => {
      if (request.url === '/report' && request.method === 'POST') {
        let body = '';
        for await (const chunk of request) body += chunk;
        resolveReports(JSON.parse(body));
        response.end();
        return;
      }
      response.setHeader('Content-Type', 'text/html; charset=utf-8');
      response.end(`<!doctype html><title>page</title><script>
        const foreign = ${JSON.stringify(foreign.origin)};
        const seen = {};
        const finish = () => fetch('/report', { method: 'POST', body: JSON.stringify(seen) });
        // A frame of another origin: an opaque one made here, which can run scripts.
        window.addEventListener('message', (event) => { seen.frame = event.data; seen.frameOrigin = event.origin; step(); });
        // One the other server would serve.
        let pending = 3;
        const step = () => { pending -= 1; if (pending === 0) finish(); };
        window.__PENWOLD__.invoke('open_url', { url: foreign + '/from-page' }).then(
          (ok) => { seen.page = { ok }; step(); }, (err) => { seen.page = { err }; step(); });
        addEventListener('DOMContentLoaded', () => {
          const sandboxed = document.createElement('iframe');
          sandboxed.sandbox = 'allow-scripts';
          sandboxed.srcdoc = '<script>' + ${JSON.stringify(attempts(foreign.origin))} + '<\\/script>';
          document.body.append(sandboxed);
          const other = document.createElement('iframe');
          other.src = foreign + '/frame';
          document.body.append(other);
          // Give the other server's frame the time it would need to load and try.
          setTimeout(step, 1500);
        });
      </script>`);
    });
    const logBefore = existsSync(logFile) ? readFileSync(logFile, 'utf8').length : 0;
    const child = spawn(shippedHost, [], { env: { ...process.env, PENWOLD_DEV_URL: `${origin}/` }, stdio: 'ignore' });
    const exited = once(child, 'exit');
    try {
      const seen = await Promise.race([
        reports,
        new Promise((_, reject) => setTimeout(() => reject(new Error('the page never reported')), 15_000)),
      ]);
      // The page's own command ran.
      assert.deepEqual(seen.page, { ok: null });
      assert.ok(openedUrls().includes(`${foreign.origin}/from-page`), openedUrls().join('\n'));
      // The opaque frame could neither reach the page's shim nor get an answer from the host.
      assert.equal(seen.frameOrigin, 'null');
      assert.match(seen.frame.parentShim, /^refused: /);
      assert.equal(seen.frame.ownShim, 'undefined');
      assert.equal(seen.frame.handler, true, 'the frame sees the message handler, so the host must refuse it');
      assert.equal(seen.frame.replies.length, 6);
      for (const reply of seen.frame.replies) {
        assert.match(reply, /is not allowed from this frame/, JSON.stringify(seen.frame.replies));
      }
      // The other server's frame never loaded, and was not handed to the browser.
      assert.deepEqual(foreign.asked, []);
      assert.deepEqual(openedUrls().filter((url) => !url.endsWith('/from-page')), []);
    } finally {
      child.kill('SIGTERM');
      await exited;
      server.close();
      foreign.server.close();
    }
    assert.doesNotMatch(readFileSync(logFile, 'utf8').slice(logBefore), new RegExp(marker));
  });
});

// True once the process is gone or only a zombie its parent has not reaped.
function hasExited(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').startsWith('Z');
  } catch {
    return true;
  }
}

describe('the way out', () => {
  // Far above what the way out takes, far below the sign-in's 300 s wait.
  const EXIT_BOUND_MS = 5000;
  const stops = [
    ['Quit from the menu', (host) => host.invoke('test_activate_menu_item', { identifier: 'Quit Penwold' })],
    ['SIGTERM', (_host, pid) => process.kill(pid, 'SIGTERM')],
  ];
  for (const [name, stop] of stops) {
    test(`${name} while a sign-in waits for its browser ends the process and frees its ports`, async () => {
      session = await Session.start(testHost);
      const pid = (await session.invoke('test_process_id')).ok;
      const begun = await session.invoke('begin_sign_in');
      assert.equal(typeof begun.ok, 'number', JSON.stringify(begun));
      // The wait the page starts after opening the browser; nobody ever completes it.
      await session.execute(`window.__PENWOLD__.invoke('await_sign_in').catch(() => undefined); return true;`);
      assert.ok(listeningPortsOf(pid).includes(begun.ok), 'the sign-in listener is open');
      const stopped = Date.now();
      await Promise.resolve().then(() => stop(session, pid)).catch(() => undefined);
      while (!hasExited(pid) && Date.now() - stopped < EXIT_BOUND_MS) await new Promise((resolve) => setTimeout(resolve, 50));
      assert.ok(hasExited(pid), `the host still runs ${EXIT_BOUND_MS} ms after ${name}`);
      assert.equal(await portAnswers(session.pagePort), false);
      assert.equal(await portAnswers(begun.ok), false);
    });
  }
});

describe('the development page URL', () => {
  // Started directly: these launches need their own environment.
  function launch(binary, environment, args = []) {
    const child = spawn(binary, args, { env: { ...process.env, ...environment }, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (data) => { output += data; });
    child.stderr.on('data', (data) => { output += data; });
    const exited = once(child, 'exit');
    return { child, exited, output: () => output };
  }

  test('a valid URL is loaded and no page server starts', async () => {
    let resolveLoaded;
    const loaded = new Promise((resolve) => { resolveLoaded = resolve; });
    const { server, origin } = await startServer((request, response) => {
      if (request.url.startsWith('/loaded')) {
        resolveLoaded(Object.fromEntries(new URL(request.url, origin).searchParams));
        response.end();
        return;
      }
      response.setHeader('Content-Type', 'text/html; charset=utf-8');
      // The development policy allows inline scripts but never eval. The
      // shipped binary knows no test command.
      response.end(`<!doctype html><title>dev</title><script>
        let evalRuns = true;
        try { eval('1'); } catch (error) { evalRuns = false; }
        window.__PENWOLD__.invoke('test_binary_reply', {}).then(() => 'answered', (error) => error).then((testCommand) =>
          fetch('/loaded?' + new URLSearchParams({ bridge: typeof window.__PENWOLD__, evalRuns, testCommand })));
      </script>`);
    });
    const logBefore = existsSync(logFile) ? readFileSync(logFile, 'utf8').length : 0;
    const host = launch(shippedHost, { PENWOLD_DEV_URL: `${origin}/` });
    try {
      assert.deepEqual(await loaded, { bridge: 'object', evalRuns: 'false', testCommand: 'unknown command `test_binary_reply`' });
      // Other programs on this machine may use the preferred ports, so look
      // at this process's own listening sockets.
      assert.deepEqual(listeningPortsOf(host.child.pid), []);
    } finally {
      host.child.kill('SIGTERM');
      await host.exited;
      server.close();
    }
    const logged = readFileSync(logFile, 'utf8').slice(logBefore);
    assert.match(logged, new RegExp(`loading the development page ${origin}/`));
    assert.doesNotMatch(logged, /serving on/);
  });

  test('restart_process starts the program again', async () => {
    let loads = 0;
    let resolveSecondLoad;
    const secondLoad = new Promise((resolve) => { resolveSecondLoad = resolve; });
    const { server, origin } = await startServer((request, response) => {
      if (request.url !== '/') {
        response.end();
        return;
      }
      loads += 1;
      response.setHeader('Content-Type', 'text/html; charset=utf-8');
      if (loads === 1) {
        response.end(`<script>window.__PENWOLD__.invoke('restart_process', {});</script>`);
      } else {
        response.end('<title>again</title>');
        resolveSecondLoad();
      }
    });
    const host = launch(shippedHost, { PENWOLD_DEV_URL: `${origin}/` });
    try {
      await secondLoad;
      assert.equal(host.child.exitCode, null, 'the process ended instead of restarting');
      assert.equal(loads, 2);
    } finally {
      host.child.kill('SIGTERM');
      await host.exited;
      server.close();
    }
  });

  test('a second start brings the first window forward with its arguments and ends', async () => {
    let resolveLoaded;
    const loaded = new Promise((resolve) => { resolveLoaded = resolve; });
    const { server, origin } = await startServer((request, response) => {
      if (request.url === '/') resolveLoaded();
      response.setHeader('Content-Type', 'text/html; charset=utf-8');
      response.end('<title>first</title>');
    });
    const first = launch(shippedHost, { PENWOLD_DEV_URL: `${origin}/` });
    try {
      await loaded;
      const logBefore = readFileSync(logFile, 'utf8').length;
      const second = launch(shippedHost, { PENWOLD_DEV_URL: `${origin}/` }, ['--from-second', 'a file.md']);
      const [code] = await second.exited;
      assert.equal(code, 0, second.output());
      assert.match(second.output(), /Penwold is already running; its window was brought to the front\./);
      await waitFor(() => readFileSync(logFile, 'utf8').slice(logBefore).includes('another start came to this window with: --from-second a file.md'),
        'the first window to hear of the second start');
      assert.equal(first.child.exitCode, null, 'the first window ended');
    } finally {
      first.child.kill('SIGTERM');
      await first.exited;
      server.close();
    }
    // With the first gone, the next start is a window again.
    const { server: again, origin: againOrigin } = await startServer((request, response) => response.end('<title>next</title>'));
    const next = launch(shippedHost, { PENWOLD_DEV_URL: `${againOrigin}/` });
    try {
      await waitFor(() => readFileSync(logFile, 'utf8').includes(`loading the development page ${againOrigin}/`), 'the next start to open its window');
      assert.equal(next.child.exitCode, null, next.output());
    } finally {
      next.child.kill('SIGTERM');
      await next.exited;
      again.close();
    }
  });

  for (const value of ['not a url', 'localhost:5273', 'file:///tmp/index.html']) {
    test(`"${value}" aborts start-up before any window`, async () => {
      const host = launch(shippedHost, { PENWOLD_DEV_URL: value });
      const [code] = await host.exited;
      assert.equal(code, 1);
      assert.match(host.output(), /PENWOLD_DEV_URL is not a valid http or https URL/);
      assert.doesNotMatch(host.output(), /serving on/);
    });
  }
});
