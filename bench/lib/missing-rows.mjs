// Prints failed rows (JSON lines) for every row of one benchmark, with the
// reason; the report keeps a row a benchmark did write over these.
//   node bench/lib/missing-rows.mjs NAME REASON
import { METRICS } from "./metrics.mjs";

const [name, reason] = process.argv.slice(2);
const rows = [];
const walk = (value) => {
  if (value && typeof value.metric === "string") rows.push(value);
  else if (value && typeof value === "object") Object.values(value).forEach(walk);
};
walk(METRICS[name]);
for (const metric of rows) console.log(JSON.stringify({ group: metric.group, metric: metric.metric, failed: reason, fallback: true }));
