// Paths of imported files: one spelling for every source (pickers, drops,
// archive entries), the junk that operating systems leave behind, and the
// order in which folders and documents are created.

/** Backslashes become "/", leading slashes go, runs of "/" become one, trimmed. */
export function normalizePath(path: string): string {
  return path.replace(/\\/g, "/").replace(/^\/+/, "").replace(/\/{2,}/g, "/").trim();
}

const JUNK_NAMES = new Set([".DS_Store", "Thumbs.db"]);

/** Files that operating systems and archivers add on their own. */
export function isJunkPath(path: string): boolean {
  if (path.startsWith("__MACOSX/")) return true;
  const segments = path.split("/");
  if (segments.some((segment) => segment.startsWith("._"))) return true;
  return JUNK_NAMES.has(segments[segments.length - 1] ?? "");
}

export function segmentsOf(path: string): string[] {
  return path.split("/").filter((segment) => segment !== "");
}

/** All segments but the last; null for a single segment. */
export function parentPath(path: string): string | null {
  const segments = segmentsOf(path);
  return segments.length > 1 ? segments.slice(0, -1).join("/") : null;
}

/** The last segment without a text extension, or "Imported". */
export function titleBase(path: string): string {
  const last = segmentsOf(path).pop() ?? "Imported";
  const base = last.replace(/\.(md|markdown|mdown|mkdn|txt)$/i, "").trim();
  return base === "" ? "Imported" : base;
}

/** Every ancestor folder path of the given paths, each once. */
export function folderPaths(paths: Iterable<string | null>): string[] {
  const folders = new Set<string>();
  for (const path of paths) {
    if (path === null) continue;
    const segments = segmentsOf(path);
    for (let length = 1; length < segments.length; length += 1) folders.add(segments.slice(0, length).join("/"));
  }
  return [...folders];
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/** Fewer segments first, then a natural comparison that ignores case and accents. */
export function comparePaths(a: string, b: string): number {
  const depth = segmentsOf(a).length - segmentsOf(b).length;
  return depth !== 0 ? depth : collator.compare(a, b);
}

/** Drops the first segment when every path has at least two and all share it. */
export function stripCommonRoot(paths: string[]): string[] {
  if (paths.length === 0) return paths;
  const split = paths.map(segmentsOf);
  const first = split[0]![0];
  if (split.every((segments) => segments.length >= 2 && segments[0] === first)) return split.map((segments) => segments.slice(1).join("/"));
  return paths;
}

/** The path's last extension, lower-cased with its dot; "" without one. */
export function extensionOf(path: string): string {
  const last = segmentsOf(path).pop() ?? "";
  const dot = last.lastIndexOf(".");
  return dot > 0 ? last.slice(dot).toLowerCase() : "";
}
