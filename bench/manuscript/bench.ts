import { JSDOM } from "jsdom";
import { runSuite } from "./suite";

const { window } = new JSDOM("<!doctype html><html><body></body></html>");
runSuite({
  document: window.document,
  domName: "jsdom",
  runs: Number(process.env.BENCH_RUNS ?? 10),
  only: process.env.BENCH_ONLY,
  print: (line) => console.log(line),
});
