// A CPU profile of the page while it types, summed by function: where the
// time of a keystroke goes. Chromium only, through the DevTools protocol.
// BENCH_TYPING_PROFILE=1 prints the top functions for each side and size.
export async function profiled(page, body) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  await cdp.send("Profiler.start");
  const result = await body();
  const { profile } = await cdp.send("Profiler.stop");
  await cdp.detach();
  return { result, top: summarise(profile) };
}

function summarise(profile, count = 25) {
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const self = new Map();
  const deltas = profile.timeDeltas;
  let total = 0;
  profile.samples.forEach((id, index) => {
    const node = byId.get(id);
    const frame = node.callFrame;
    const file = frame.url.split("/").pop() || frame.url || "(native)";
    const key = `${frame.functionName || "(anonymous)"} ${file}:${frame.lineNumber + 1}:${frame.columnNumber + 1}`;
    const ms = (deltas[index] ?? 0) / 1000;
    total += ms;
    self.set(key, (self.get(key) ?? 0) + ms);
  });
  const idle = ["(idle)", "(program)", "(garbage collector)"];
  return {
    totalMs: total,
    top: [...self.entries()]
      .sort((a, b) => b[1] - a[1])
      .slice(0, count)
      .map(([key, ms]) => `${ms.toFixed(1).padStart(8)} ms  ${key}${idle.some((name) => key.startsWith(name)) ? "" : ""}`),
  };
}

/**
 * The browser's own work while typing, summed by trace event (style, layout,
 * paint, script...): what "(program)" in the CPU profile is made of.
 */
export async function traced(page, body) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const finished = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", { categories: "devtools.timeline,blink", transferMode: "ReportEvents" });
  const result = await body();
  await cdp.send("Tracing.end");
  await finished;
  await cdp.detach();
  const main = events.find((event) => event.name === "TracingStartedInBrowser" || event.name === "TracingStartedInPage");
  const byName = new Map();
  for (const event of events) {
    if (event.ph !== "X" || !event.dur) continue;
    byName.set(event.name, (byName.get(event.name) ?? 0) + event.dur / 1000);
  }
  const top = [...byName.entries()]
    .sort((a, b) => b[1] - a[1])
    .slice(0, 14)
    .map(([name, ms]) => `${ms.toFixed(1).padStart(8)} ms  ${name}`);
  return { result, top, main: Boolean(main) };
}
