// A few W3C WebDriver calls over plain fetch, enough to drive the host: the
// one client of the desktop test suites and of the desktop benchmarks. Node
// built-ins only, so that any package (tests/e2e, bench) can import it.

import net from 'node:net';

// The driver new sessions go to: PENWOLD_WEBDRIVER_URL (the suites' run.sh
// starts one), or another given to useDriver or Session.start.
let base = process.env.PENWOLD_WEBDRIVER_URL;

// Points the calls at another driver (a test that starts its own).
export function useDriver(url) {
  const previous = base;
  base = url;
  return previous;
}

// A driver that stops answering fails the caller instead of hanging it.
const DEFAULT_TIMEOUT_MS = 60_000;

async function call(driver, method, path, body, timeout = DEFAULT_TIMEOUT_MS) {
  if (!driver) throw new Error('no WebDriver to talk to: PENWOLD_WEBDRIVER_URL is not set');
  const response = await fetch(driver + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeout),
  });
  const json = await response.json();
  if (!response.ok) {
    const error = new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
    error.webdriver = json.value;
    throw error;
  }
  return json.value;
}

/**
 * Polls `condition` every 100 ms until it answers something truthy, and
 * answers that. A WebDriver call that fails inside it counts as "not yet":
 * the page may be between two loads, or WebKit may drop a script's result
 * while the web process is busy. Other errors (assertions) end the wait.
 */
export async function waitFor(condition, what, attempts = 300) {
  let lastError = null;
  for (let attempt = 0; attempt < attempts; attempt += 1) {
    try {
      const value = await condition();
      if (value) return value;
    } catch (error) {
      if (!error?.webdriver) throw error;
      lastError = error;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`gave up waiting for ${what}${lastError ? ` (last WebDriver error: ${lastError.message})` : ""}`);
}

export class Session {
  /**
   * Launches `binary` through the driver and answers the session on its
   * window. Options: `driver` (its URL; default the current one), `bridge`
   * (wait for the host bridge on the first page; default true), `timeout`
   * (ms per WebDriver call).
   */
  static async start(binary, args = [], { driver = base, bridge = true, timeout = DEFAULT_TIMEOUT_MS } = {}) {
    // The driver starts the binary as given; --automation tells the host to
    // accept the automation session.
    args = ['--automation', ...args];
    const value = await call(driver, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    }, timeout);
    const session = new Session(value.sessionId, driver, timeout);
    if (bridge) {
      await session.waitForBridge();
      session.pagePort = Number(new URL(await session.url()).port);
    }
    return session;
  }

  constructor(id, driver = base, timeout = DEFAULT_TIMEOUT_MS) {
    this.id = id;
    this.driver = driver;
    this.timeout = timeout;
    this.ended = false;
  }

  call(method, path, body) {
    return call(this.driver, method, path, body, this.timeout);
  }

  path(rest) {
    return `/session/${this.id}${rest}`;
  }

  url() {
    return this.call('GET', this.path('/url'));
  }

  rect() {
    return this.call('GET', this.path('/window/rect'));
  }

  setRect(rect) {
    return this.call('POST', this.path('/window/rect'), rect);
  }

  execute(script, args = []) {
    return this.call('POST', this.path('/execute/sync'), { script, args });
  }

  /** Runs `fn` (a function's source) in the page with `args`; answers its value. */
  run(fn, ...args) {
    return this.execute(`return (${fn})(...arguments);`, args);
  }

  // `script` ends by calling `done(value)`.
  executeAsync(script, args = []) {
    return this.call('POST', this.path('/execute/async'), {
      script: `const done = arguments[arguments.length - 1]; ${script}`,
      args,
    });
  }

  // Runs a host command from the page. Answers { ok } or { err }; binary
  // replies come back described, since WebDriver carries JSON only.
  invoke(command, args = {}) {
    return this.executeAsync(
      `window.__PENWOLD__.invoke(arguments[0], arguments[1]).then(
        (value) => done(value instanceof ArrayBuffer
          ? { ok: { arrayBuffer: true, bytes: Array.from(new Uint8Array(value)) } }
          : { ok: value }),
        (error) => done({ err: error, errType: typeof error }));`,
      [command, args],
    );
  }

  async waitForBridge() {
    // The page may still be loading when the session starts.
    for (let attempt = 0; attempt < 100; attempt += 1) {
      const ready = await this.execute(
        'return document.readyState === "complete" && typeof window.__PENWOLD__ === "object";',
      ).catch(() => false);
      if (ready) return;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error('the page never showed the host bridge');
  }

  // Any other W3C call on this session: `rest` is the path after the session's.
  command(method, rest, body) {
    return this.call(method, this.path(rest), body);
  }

  // The first element matching a CSS selector, waited for.
  async element(selector) {
    const found = await waitFor(
      () => this.command('POST', '/element', { using: 'css selector', value: selector }).catch(() => null),
      `an element matching ${selector}`,
    );
    return Object.values(found)[0];
  }

  // A real click through WebDriver.
  async click(selector) {
    await this.command('POST', `/element/${await this.element(selector)}/click`, {});
  }

  // Real key presses into an element; `clear` empties a field first.
  async type(selector, text, { clear = false } = {}) {
    const id = await this.element(selector);
    if (clear) await this.command('POST', `/element/${id}/clear`, {});
    await this.command('POST', `/element/${id}/value`, { text });
  }

  /** Types `text` into whatever has focus: one key down and up per character, `pause` ms apart. */
  keys(text, pause = 0) {
    const actions = [];
    for (const char of text) {
      actions.push({ type: 'keyDown', value: char }, { type: 'keyUp', value: char });
      if (pause) actions.push({ type: 'pause', duration: pause });
    }
    return this.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  // The window as PNG bytes.
  async screenshot() {
    return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
  }

  closeWindow() {
    return this.call('DELETE', this.path('/window'));
  }

  // Ends the session and waits until the host has let its page port go, so
  // the next launch finds the port free again.
  async end() {
    if (this.ended) return;
    this.ended = true;
    await this.call('DELETE', this.path('')).catch(() => undefined);
    for (let attempt = 0; this.pagePort && attempt < 100; attempt += 1) {
      if (!(await portAnswers(this.pagePort))) return;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}

export function portAnswers(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}
