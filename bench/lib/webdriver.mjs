// Just enough W3C WebDriver over fetch to drive the desktop window: a
// WebKitWebDriver of our own, a session on the host binary, scripts and key
// actions.
import { bin, freePort, sleep, start, stop } from "./common.mjs";

export async function startDriver(env) {
  const port = await freePort();
  const child = start("WebKitWebDriver", [`--port=${port}`], { env });
  const url = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 200; i += 1) {
    try {
      if ((await fetch(`${url}/status`)).ok) return { child, url };
    } catch {
      // Not listening yet.
    }
    await sleep(50);
  }
  await stop(child);
  throw new Error("WebKitWebDriver never answered");
}

async function call(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(120_000),
  });
  const json = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
  return json.value;
}

export class Session {
  static async start(driver, binary = bin("penwold")) {
    const value = await call(driver.url, "POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } } },
    });
    return new Session(driver.url, value.sessionId);
  }

  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  call(method, rest, body) {
    return call(this.base, method, `/session/${this.id}${rest}`, body);
  }

  /** Runs `fn` (source of a function) in the page with `args`; answers its value. */
  run(fn, ...args) {
    return this.call("POST", "/execute/sync", { script: `return (${fn})(...arguments);`, args });
  }

  async waitFor(fn, what, ms = 30_000, ...args) {
    const until = Date.now() + ms;
    for (;;) {
      const value = await this.run(fn, ...args).catch(() => null);
      if (value) return value;
      if (Date.now() > until) throw new Error(`gave up waiting for ${what}`);
      await sleep(100);
    }
  }

  async click(selector) {
    const found = await this.call("POST", "/element", { using: "css selector", value: selector });
    await this.call("POST", `/element/${Object.values(found)[0]}/click`, {});
  }

  /** Types `text`, one key down and up per character, `pause` ms apart. */
  type(text, pause) {
    const actions = [];
    for (const char of text) {
      actions.push({ type: "keyDown", value: char }, { type: "keyUp", value: char });
      if (pause) actions.push({ type: "pause", duration: pause });
    }
    return this.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  }

  async end() {
    await this.call("DELETE", "").catch(() => undefined);
  }
}
