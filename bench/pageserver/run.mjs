// The host's page server (`penwold --serve-only`, the same Beast server and
// built-in files the window loads) against nginx serving the same bytes from
// disk, with wrk: 2 threads, 10 connections, 10 s each (3 s with BENCH_QUICK=1).
// nginx runs one worker: the page server is one thread by design, and one
// nginx worker is one thread too.
import { METRICS } from "../lib/metrics.mjs";
import { done, guarded, quick, mirrorPages, row, scratch, startNginx, startPageServer, stop, wrk } from "../lib/common.mjs";

const targets = [
  { ...METRICS.pageserver.index, path: () => "/index.html" },
  { ...METRICS.pageserver.script, path: (assets) => assets.find((p) => p.endsWith(".js")) },
  { ...METRICS.pageserver.style, path: (assets) => assets.find((p) => p.endsWith(".css")) },
];

await guarded(
  targets,
  async () => {
    const ours = await startPageServer();
    const root = scratch("pages");
    const { assets } = await mirrorPages(ours.origin, root);
    const nginx = await startNginx(root);
    for (const target of targets) {
      const path = target.path(assets);
      if (!path) throw new Error(`index.html loads no such file (${target.metric})`);
      // Alternating rounds, the peer first: each side's figure is the mean
      // of its rounds, which evens out a machine that warms up or slows down.
      const peerRuns = [];
      const ourRuns = [];
      for (let round = 0; round < (quick ? 1 : 2); round += 1) {
        peerRuns.push(wrk(nginx.origin + path));
        ourRuns.push(wrk(ours.origin + path));
      }
      const mean = (runs, pick) => runs.reduce((sum, run) => sum + pick(run), 0) / runs.length;
      const peer = mean(peerRuns, (run) => run.rps);
      const mine = { rps: mean(ourRuns, (run) => run.rps), latency: { p99: mean(ourRuns, (run) => run.latency.p99) } };
      const peerA = { latency: { p99: mean(peerRuns, (run) => run.latency.p99) } };
      row({
        ...target,
        path: undefined,
        unit: "req/s",
        ours: mine.rps,
        peer,
        note: `${path}; p99 ${mine.latency.p99?.toFixed(2)} ms vs ${peerA.latency.p99?.toFixed(2)} ms`,
      });
    }
    await stop(nginx.child);
    await stop(ours.child);
  },
);
done();
