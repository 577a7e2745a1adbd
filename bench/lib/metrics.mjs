// Every row of the report, in its order, with its goal. The benchmarks take
// their rows from here, and the report lists a row that a benchmark never
// wrote as failed, so a benchmark that dies early still shows in the table.
//   goalRatio: ours / peer must be at most (better "lower") or at least
//   (better "higher") this; goalAbsolute: ours itself, in the row's unit.

const typing = (surface) => {
  const group = `Typing latency (P1), ${surface}`;
  return {
    small: { group, metric: "keystroke to frame p95, 10,000 characters", goalRatio: 1.2, goalAbsolute: 16.7, goalUnit: " ms", better: "lower" },
    large: { group, metric: "keystroke to frame p95, 600,000 characters", goalRatio: 1.2, goalAbsolute: 16.7, goalUnit: " ms", better: "lower" },
    growth: { group, metric: "p95 growth from 10,000 to 600,000 characters", goalAbsolute: 1.1, goalUnit: " ×", better: "lower" },
  };
};

export const METRICS = {
  typing: {
    chromium: typing("formatted view, Chromium"),
    desktop: typing("formatted view, desktop window"),
    hybridChromium: typing("hybrid view, Chromium"),
    hybridDesktop: typing("hybrid view, desktop window"),
  },
  startup: {
    time: { group: "Cold start (P2)", metric: "process start to first load finished", goalRatio: 0.7, better: "lower" },
    rss: { group: "Cold start (P2)", metric: "idle RSS of the process tree, 5 s after load", goalRatio: 0.5, better: "lower" },
  },
  pageserver: {
    index: { group: "Page server (P4a)", metric: "index.html, requests/s", goalRatio: 0.8, better: "higher" },
    script: { group: "Page server (P4a)", metric: "main script, requests/s", goalRatio: 0.8, better: "higher" },
    style: { group: "Page server (P4a)", metric: "stylesheet, requests/s", goalRatio: 0.8, better: "higher" },
  },
  service: {
    load: { group: "Service (P4b, P4c)", metric: "chapter content load, requests/s", goalRatio: 0.5, better: "higher" },
    save: { group: "Service (P4b, P4c)", metric: "content saves/s on one connection", goalRatio: 0.8, better: "higher" },
    workspace: { group: "Service (P4b, P4c)", metric: "workspace load (lean) p99", goalAbsolute: 100, goalUnit: " ms", better: "lower" },
  },
  assistant: {
    first: { group: "Assistant stream", metric: "time to first chunk p95, through the service vs the provider directly", goalRatio: 1.1, better: "lower" },
    last: { group: "Assistant stream", metric: "time to last chunk p95, through the service vs the provider directly", goalRatio: 1.1, better: "lower" },
    added: { group: "Assistant stream", metric: "added time to last chunk, p95", goalAbsolute: 5, goalUnit: " ms", better: "lower" },
    concurrent: { group: "Assistant stream", metric: "200 concurrent streaming turns: service RSS growth", better: "lower" },
  },
  codec: {
    roundTrip: { group: "Codec (P3)", metric: "Markdown round trip, 600,000 characters", goalRatio: 2, better: "lower" },
    write: { group: "Codec (P3)", metric: "tree to Markdown", better: "lower" },
    read: { group: "Codec (P3)", metric: "Markdown to tree", better: "lower" },
  },
  import: {
    docx: { group: "Import", metric: "100,000-word DOCX to the planned tree", goalRatio: 1, better: "lower" },
    markdown: { group: "Import", metric: "the same text as Markdown to the planned tree", goalRatio: 1, better: "lower" },
  },
  export: {
    pdf: { group: "Export", metric: "PDF of a 100,000-word manuscript (vs WeasyPrint on the HTML export)", goalRatio: 0.5, better: "lower" },
    epub: { group: "Export", metric: "EPUB of the same manuscript (vs pandoc on the Markdown export)", goalRatio: 0.5, better: "lower" },
    docx: { group: "Export", metric: "DOCX of the same manuscript (vs pandoc on the Markdown export)", goalRatio: 0.5, better: "lower" },
    pdfMemory: { group: "Export", metric: "peak memory, PDF", better: "lower" },
    epubMemory: { group: "Export", metric: "peak memory, EPUB", better: "lower" },
    docxMemory: { group: "Export", metric: "peak memory, DOCX", better: "lower" },
  },
  stats: {
    chapter: { group: "Statistics", metric: "interface count of a 10,000-word chapter on each change, p95", goalAbsolute: 2, goalUnit: " ms", better: "lower" },
    project: { group: "Statistics", metric: "service project statistics, 2,000 documents, p95", goalAbsolute: 20, goalUnit: " ms", better: "lower" },
  },
  views: {
    switch: { group: "Editor views", metric: "view switch of a 600,000-character chapter, formatted to hybrid and back", goalAbsolute: 150, goalUnit: " ms", better: "lower" },
    compare: { group: "Editor views", metric: "comparing two versions of a 600,000-character chapter, 5 % of paragraphs changed, to first paint", goalAbsolute: 150, goalUnit: " ms", better: "lower" },
  },
  find: {
    project: { group: "Find and replace", metric: "project-wide find, 2,000 documents / 1,000,000 words, p95", goalRatio: 2, better: "lower" },
  },
  panel: {
    streaming: { group: "Assistant panel", metric: "keystroke to frame p95 while the panel streams 20,000 characters in 2,000 chunks (peer: panel closed)", goalRatio: 1.2, better: "lower" },
  },
  scan: {
    perTenThousand: {
      group: "Scan",
      metric: "service time outside the provider per 10,000 words, 100,000-word manuscript (peer: 10,000 words)",
      goalRatio: 1.25,
      goalAbsolute: 50,
      goalUnit: " ms",
      better: "lower",
    },
  },
  offline: {
    replay: { group: "Offline replay", metric: "1,000 parked saves of 10 KB replayed, against the same saves sent straight", goalRatio: 1.5, better: "lower" },
  },
  bundle: {
    initial: { group: "Bundle (P6)", metric: "initial JS + CSS, gzip", goalRatio: 0.6, better: "lower" },
    total: { group: "Bundle (P6)", metric: "all chunks JS + CSS, gzip", better: "lower" },
  },
};

/** Every row in report order. */
export function allMetrics() {
  const out = [];
  const walk = (value) => {
    if (value && typeof value.metric === "string") out.push(value);
    else if (value && typeof value === "object") Object.values(value).forEach(walk);
  };
  walk(METRICS);
  return out;
}
