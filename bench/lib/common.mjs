// Shared pieces of the benchmarks: paths, free ports, started processes that
// are always stopped, the service, nginx on a loopback port, wrk, process-tree
// memory, Xvfb, and the rows every benchmark writes for the report.
import { spawn, execFileSync } from "node:child_process";
import { appendFileSync, chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const benchDir = resolve(dirname(fileURLToPath(import.meta.url)), "..");
export const repo = resolve(benchDir, "..");
const buildDir = process.env.BUILD_DIR ? resolve(repo, process.env.BUILD_DIR) : join(repo, "build");
export const bin = (name) => join(buildDir, "bin", name);
export const quick = process.env.BENCH_QUICK === "1";
export const CHROMIUM = process.env.PENWOLD_CHROMIUM ?? "/usr/bin/chromium";
export const isRoot = typeof process.getuid === "function" && process.getuid() === 0;

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** A scratch folder removed when the process ends. */
export function scratch(tag) {
  const dir = mkdtempSync(join(process.env.TMPDIR ?? tmpdir(), `penwold-bench-${tag}-`));
  // Readable by peers that drop their privileges (nginx workers run as nobody under root).
  chmodSync(dir, 0o755);
  cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

const cleanups = [];
let cleaned = false;
export function cleanupAll() {
  if (cleaned) return;
  cleaned = true;
  for (const fn of cleanups.reverse()) {
    try {
      fn();
    } catch {
      // Already gone.
    }
  }
}
process.on("exit", cleanupAll);
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => process.exit(130));

/** Stops one process we started, by its id, politely first. */
export async function stop(child, ms = 5000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((done) => child.once("exit", done));
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), ms);
  await exited;
  clearTimeout(timer);
}

/** Starts a process that is killed when this one exits, whatever happens. */
export function start(command, args, options = {}) {
  const child = spawn(command, args, { stdio: ["ignore", "pipe", "pipe"], ...options });
  // SIGTERM: it cannot be waited for at exit, and a SIGKILLed nginx master
  // leaves its workers behind, while SIGTERM makes it stop them.
  cleanups.push(() => {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
  });
  child.output = "";
  const keep = (chunk) => {
    child.output += chunk;
    if (child.output.length > 200_000) child.output = child.output.slice(-100_000);
  };
  child.stdout?.setEncoding("utf8").on("data", keep);
  child.stderr?.setEncoding("utf8").on("data", keep);
  return child;
}

/** A WebKitWebDriver of our own on a free port, for the desktop window; answers { child, url }. */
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

/** Waits until a line of the child's output matches; answers the match. */
export function waitForLine(child, pattern, ms = 20_000) {
  return new Promise((resolvePromise, reject) => {
    let seen = "";
    const timer = setTimeout(() => finish(new Error(`timed out waiting for ${pattern} from ${child.spawnfile}; output: ${seen.slice(-500)}`)), ms);
    const check = (chunk) => {
      seen += chunk;
      const match = pattern.exec(seen);
      if (match) finish(null, match);
    };
    const exit = (code, signal) => finish(new Error(`${child.spawnfile} ended (${code ?? signal}) before ${pattern}; output: ${seen.slice(-500)}`));
    function finish(error, match) {
      clearTimeout(timer);
      child.stdout?.off("data", check);
      child.stderr?.off("data", check);
      child.off("exit", exit);
      if (error) reject(error);
      else resolvePromise(match);
    }
    child.stdout?.on("data", check);
    child.stderr?.on("data", check);
    child.on("exit", exit);
    check(child.output);
  });
}

export function freePort() {
  return new Promise((resolvePromise, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePromise(port));
    });
  });
}

export async function waitForHttp(url, ms = 20_000) {
  const until = Date.now() + ms;
  for (;;) {
    try {
      const response = await fetch(url, { signal: AbortSignal.timeout(2000) });
      await response.arrayBuffer();
      return;
    } catch (error) {
      if (Date.now() > until) throw new Error(`${url} never answered: ${error.message}`);
      await sleep(50);
    }
  }
}

/** The Penwold service on a free loopback port with its own data folder. */
export async function startService(extraEnv = {}, listen = "127.0.0.1:0") {
  const service = bin("penwold-service");
  if (!existsSync(service)) throw new Error(`${service} is not built`);
  const data = scratch("service");
  const child = start(service, ["--listen", listen, "--data", join(data, "data")], {
    env: {
      ...process.env,
      PENWOLD_SERVICE_PASSWORD_HASHING: "minimal",
      PENWOLD_SERVICE_ACCESS_TOKEN_LIFETIME: "7200",
      ...extraEnv,
    },
  });
  const [, address] = await waitForLine(child, /listening on (\S+)/);
  return { child, origin: `http://${address}`, data: join(data, "data") };
}

/**
 * nginx, unprivileged, on a loopback port, serving `root`, with a temporary
 * prefix so that it touches nothing of the system's. Tuned like a production
 * static server: sendfile, keep-alive, one worker per core used by the peer.
 */
export async function startNginx(root, { workers = 1 } = {}) {
  const prefix = scratch("nginx");
  const port = await freePort();
  for (const dir of ["logs", "tmp"]) mkdirSync(join(prefix, dir), { recursive: true });
  const conf = join(prefix, "nginx.conf");
  writeFileSync(
    conf,
    `worker_processes ${workers};
daemon off;
master_process on;
pid ${prefix}/nginx.pid;
error_log ${prefix}/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path ${prefix}/tmp/body;
  proxy_temp_path ${prefix}/tmp/proxy;
  fastcgi_temp_path ${prefix}/tmp/fastcgi;
  uwsgi_temp_path ${prefix}/tmp/uwsgi;
  scgi_temp_path ${prefix}/tmp/scgi;
  types {
    text/html html;
    text/javascript js mjs;
    text/css css;
    application/json json;
    image/svg+xml svg;
    image/png png;
    font/woff2 woff2;
  }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:${port};
    root ${root};
    location / { try_files $uri /index.html; }
  }
}
`,
  );
  const child = start("/usr/sbin/nginx", ["-p", prefix, "-c", conf]);
  await waitForHttp(`http://127.0.0.1:${port}/`);
  return { child, port, origin: `http://127.0.0.1:${port}` };
}

/**
 * wrk against `url`; answers requests per second and the latency
 * percentiles in milliseconds. `script` is a Lua file (POSTs, headers).
 */
export function wrk(url, { threads = 2, connections = 10, seconds = quick ? 3 : 10, script, env = {} } = {}) {
  // A long time-out: a slow reply must show in the latency, not vanish as an error.
  const args = [`-t${threads}`, `-c${connections}`, `-d${seconds}s`, "--timeout", "60s", "--latency"];
  if (script) args.push("-s", script);
  args.push(url);
  const out = execFileSync("wrk", args, { encoding: "utf8", env: { ...process.env, ...env }, timeout: (seconds + 90) * 1000 });
  const rps = Number(/Requests\/sec:\s+([\d.]+)/.exec(out)?.[1]);
  if (!Number.isFinite(rps)) throw new Error(`wrk printed no rate: ${out.slice(0, 400)}`);
  const errors = /Non-2xx or 3xx responses:\s+(\d+)/.exec(out);
  if (errors) throw new Error(`wrk saw ${errors[1]} error responses from ${url}`);
  const socketErrors = /Socket errors: (.*)/.exec(out);
  const latency = {};
  for (const [, p, value, unit] of out.matchAll(/^\s+(50|75|90|99)%\s+([\d.]+)(us|ms|s)\s*$/gm)) {
    latency[`p${p}`] = Number(value) * (unit === "us" ? 0.001 : unit === "s" ? 1000 : 1);
  }
  const requests = Number(/(\d+) requests in/.exec(out)?.[1]);
  return { rps, latency, requests, socketErrors: socketErrors?.[1], raw: out };
}

/** The ids of a process and all its descendants, from /proc. */
export function processTree(rootPid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // The process ended meanwhile.
    }
  }
  const out = [];
  const queue = [rootPid];
  while (queue.length) {
    const pid = queue.shift();
    out.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return out;
}

/** Resident and proportional memory of a process tree, in MiB, with the names. */
export function treeMemory(rootPid) {
  let rss = 0;
  let pss = 0;
  const names = [];
  for (const pid of processTree(rootPid)) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, "utf8");
      const kb = Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
      rss += kb;
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      pss += Number(/Pss:\s+(\d+)/.exec(rollup)?.[1] ?? 0);
      names.push(`${/Name:\s+(\S+)/.exec(status)?.[1]}:${Math.round(kb / 1024)}`);
    } catch {
      // Gone, or a kernel thread without memory.
    }
  }
  return { rssMiB: rss / 1024, pssMiB: pss / 1024, processes: names };
}

/** A private Xvfb display; answers its name (":N"). */
export async function startXvfb() {
  for (let n = 120; n < 200; n += 1) {
    if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue;
    const child = start("Xvfb", [`:${n}`, "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"]);
    for (let i = 0; i < 100 && !existsSync(`/tmp/.X11-unix/X${n}`); i += 1) {
      if (child.exitCode !== null) break;
      await sleep(50);
    }
    if (existsSync(`/tmp/.X11-unix/X${n}`) && child.exitCode === null) return { child, display: `:${n}` };
    await stop(child);
  }
  throw new Error("no free X display for Xvfb");
}

export function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  if (!sorted.length) return NaN;
  const index = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
  return sorted[index];
}

export const median = (values) => percentile(values, 50);

// ---- rows for the report ---------------------------------------------------

const rowsFile = process.env.BENCH_ROWS_FILE;

/**
 * One row of the table. `ours` and `peer` are numbers in `unit`; `better`
 * says which way is good ("lower" or "higher"); `goal` is the ratio goal
 * ours/peer (or, without a peer, an absolute goal on ours).
 */
export function row({ group, metric, unit, ours, peer, better = "lower", goalRatio, goalAbsolute, note }) {
  if (!Number.isFinite(ours)) throw new Error(`${metric}: no figure of ours was measured`);
  const ratio = peer !== undefined && peer !== null && Number.isFinite(ours) && Number.isFinite(peer) && peer !== 0 ? ours / peer : undefined;
  let met;
  if (goalRatio !== undefined && ratio !== undefined) met = better === "lower" ? ratio <= goalRatio : ratio >= goalRatio;
  if (goalAbsolute !== undefined && Number.isFinite(ours)) {
    const absoluteMet = better === "lower" ? ours <= goalAbsolute : ours >= goalAbsolute;
    met = met === undefined ? absoluteMet : met && absoluteMet;
  }
  const entry = { group, metric, unit, ours, peer, ratio, better, goalRatio, goalAbsolute, met, note };
  emit(entry);
  return entry;
}

/** A row that could not be measured, with the reason in place of the numbers. */
export function failedRow({ group, metric, reason, goalRatio, goalAbsolute, better = "lower", status = "failed" }) {
  const entry = { group, metric, failed: `${status}: ${String(reason).split("\n")[0].slice(0, 200)}`, goalRatio, goalAbsolute, better };
  emit(entry);
  return entry;
}

const emitted = new Set();
function emit(entry) {
  emitted.add(`${entry.group}|${entry.metric}`);
  const line = JSON.stringify(entry);
  if (rowsFile) appendFileSync(rowsFile, line + "\n");
  const shown = entry.failed ?? `${fmt(entry.ours)} vs ${fmt(entry.peer)} ${entry.unit ?? ""} ratio ${fmt(entry.ratio)}`;
  console.log(`[${entry.group}] ${entry.metric}: ${shown}${entry.note ? ` (${entry.note})` : ""}`);
}

export function fmt(value, digits = 3) {
  if (value === undefined || value === null || !Number.isFinite(value)) return "–";
  if (Math.abs(value) >= 1000) return Math.round(value).toLocaleString("en-US");
  return Number(value.toPrecision(digits)).toString();
}

/** Ends a benchmark: stops everything it started and exits. */
export function done(code = 0) {
  cleanupAll();
  process.exit(code);
}

/** Runs one benchmark's body; any error becomes failed rows for its metrics. */
export async function guarded(metrics, body) {
  try {
    await body();
  } catch (error) {
    console.error(error?.stack ?? error);
    for (const metric of metrics) {
      if (!emitted.has(`${metric.group}|${metric.metric}`)) failedRow({ ...metric, reason: error?.message ?? error });
    }
  }
}

// ---- the host's page server -------------------------------------------------

/** `penwold --serve-only`: the host's page server alone, on a free port. */
export async function startPageServer() {
  const host = bin("penwold");
  if (!existsSync(host)) throw new Error(`${host} is not built`);
  const child = start(host, ["--serve-only"]);
  const [, port] = await waitForLine(child, /serving on 127\.0\.0\.1:(\d+)/);
  return { child, port: Number(port), origin: `http://127.0.0.1:${port}` };
}

/** The files index.html loads up front, as URL paths ("/assets/..."), from its text. */
export function initialAssets(indexHtml) {
  const paths = [];
  for (const [, path] of indexHtml.matchAll(/(?:src|href)="([^"]+\.(?:js|mjs|css))"/g)) paths.push(path);
  return paths;
}

/**
 * Copies the page and what it loads up front from a running page server into
 * `dest`, so that a peer serves exactly the bytes the host has built in.
 */
export async function mirrorPages(origin, dest) {
  const index = await (await fetch(`${origin}/`)).text();
  writeFileSync(join(dest, "index.html"), index);
  const assets = initialAssets(index);
  for (const path of assets) {
    const bytes = Buffer.from(await (await fetch(origin + path)).arrayBuffer());
    mkdirSync(dirname(join(dest, path)), { recursive: true });
    writeFileSync(join(dest, path), bytes);
  }
  return { index, assets };
}
