// The scan's work outside the provider (cutting, schema check, evidence
// match, storage) per 10,000 words on a 100,000-word manuscript, against the
// same work on a 10,000-word one in the same run: the ratio is the growth
// (1 when linear), the goal also holds the time itself under 50 ms. Each
// size runs a few times in a fresh database; the best run counts.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { METRICS } from "../lib/metrics.mjs";
import { bin, done, guarded, quick, row, scratch } from "../lib/common.mjs";

const metrics = METRICS.scan;
const RUNS = quick ? 1 : 5;

function perTenThousand(words, dir) {
  let best = Infinity;
  let last;
  for (let i = 0; i < RUNS; i++) {
    last = JSON.parse(execFileSync(bin("penwold_scan_bench"), [String(words), join(dir, `${words}-${i}`)], { encoding: "utf8" }));
    best = Math.min(best, last.ms);
  }
  return { ms: (best * 10_000) / words, pieces: last.pieces, dropped: last.droppedQuotes };
}

await guarded(Object.values(metrics), async () => {
  const dir = scratch("scan");
  const small = perTenThousand(10_000, dir);
  const large = perTenThousand(100_000, dir);
  row({
    ...metrics.perTenThousand,
    unit: "ms",
    ours: large.ms,
    peer: small.ms,
    note: `${large.pieces} pieces, ${large.dropped} invented quotes dropped; the 10,000-word scan (peer) took ${small.ms.toFixed(1)} ms`,
  });
});
done();
