import { runSuite } from "./suite";

// Run by Chromium headless: the lines go into the page, which the runner prints.
const params = new URLSearchParams(location.search);
const output = document.getElementById("out")!;
const lines: string[] = [];
try {
  runSuite({
    document,
    domName: "Chromium",
    runs: Number(params.get("runs") ?? 10),
    print: (line) => lines.push(line),
  });
} catch (error) {
  lines.push(`failed: ${String(error)}`);
}
output.textContent = lines.join("\n");
