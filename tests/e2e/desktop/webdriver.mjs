// A few W3C WebDriver calls over plain fetch, enough to drive the host.

import net from 'node:net';

let base = process.env.PENWOLD_WEBDRIVER_URL;

// Points the calls at another driver (a test that starts its own).
export function useDriver(url) {
  const previous = base;
  base = url;
  return previous;
}

async function call(method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    // A driver that stops answering fails the test instead of hanging it.
    signal: AbortSignal.timeout(60_000),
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
  static async start(binary, args = []) {
    // The driver starts the binary as given; --automation tells the host to
    // accept the automation session.
    args = ['--automation', ...args];
    const value = await call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    const session = new Session(value.sessionId);
    await session.waitForBridge();
    session.pagePort = Number(new URL(await session.url()).port);
    return session;
  }

  constructor(id) {
    this.id = id;
    this.ended = false;
  }

  path(rest) {
    return `/session/${this.id}${rest}`;
  }

  url() {
    return call('GET', this.path('/url'));
  }

  rect() {
    return call('GET', this.path('/window/rect'));
  }

  setRect(rect) {
    return call('POST', this.path('/window/rect'), rect);
  }

  execute(script, args = []) {
    return call('POST', this.path('/execute/sync'), { script, args });
  }

  // `script` ends by calling `done(value)`.
  executeAsync(script, args = []) {
    return call('POST', this.path('/execute/async'), {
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
    return call(method, this.path(rest), body);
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

  // The window as PNG bytes.
  async screenshot() {
    return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
  }

  closeWindow() {
    return call('DELETE', this.path('/window'));
  }

  // Ends the session and waits until the host has let its page port go, so
  // the next launch finds the port free again.
  async end() {
    if (this.ended) return;
    this.ended = true;
    await call('DELETE', this.path('')).catch(() => undefined);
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
