// Inside the host, the web version's export addresses (/api/export...) are
// turned into the service's export call of the project, and export links are
// downloaded and handed to the host's save panel instead of navigating.

const EXPORT_PREFIX = "/api/export";

export interface ExportRouterOptions {
  /** Where the "[export] ..." lines go (the host log at Info level). */
  log(line: string): void;
}

function urlOf(input: RequestInfo | URL, base: string): URL | null {
  try {
    if (input instanceof Request) return new URL(input.url);
    return new URL(String(input), base);
  } catch {
    return null;
  }
}

function copyForm(form: FormData): FormData {
  const copy = new FormData();
  form.forEach((value, name) => copy.append(name, value));
  return copy;
}

function notAvailable(path: string): Error {
  return new Error(`${path} is not available in the desktop app yet.`);
}

/** Wraps a fetch; the result sends export paths of the page's origin to the project's export call. */
export function routeExportRequests(next: typeof fetch, pageUrl: () => string, options: ExportRouterOptions): typeof fetch {
  return async function exportFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
    const page = new URL(pageUrl());
    const url = urlOf(input, page.href);
    if (!url || url.origin !== page.origin || !url.pathname.startsWith(EXPORT_PREFIX)) return next(input, init);
    const source = input instanceof Request ? input : null;
    const method = (init?.method ?? source?.method ?? "GET").toUpperCase();

    if (method === "POST") {
      // A FormData body is taken as it is (its files keep their names); anything else is read as form data.
      const given = init?.body;
      const form =
        given instanceof FormData
          ? copyForm(given)
          : await new Request(url.href, { method, body: given ?? (source ? await source.clone().blob() : null), headers: init?.headers ?? source?.headers ?? {} }).formData();
      const projectId = form.get("projectId");
      if (typeof projectId !== "string" || projectId === "") throw new Error("This export has no project.");
      form.delete("projectId");
      form.set("format", "epub");
      const path = `/api/v1/projects/${encodeURIComponent(projectId)}/export`;
      options.log(`[export] asking ${path.slice(0, 140)}`);
      const routed: RequestInit = { method: "POST", body: form };
      const signal = init?.signal ?? source?.signal;
      if (signal) routed.signal = signal;
      return next(new URL(path, page.origin).href, routed);
    }

    const query = new URLSearchParams(url.search);
    const projectId = query.get("projectId");
    if (!projectId) throw notAvailable(url.pathname);
    query.delete("projectId");
    if (url.pathname === "/api/export/pdf") query.set("format", "pdf");
    else if (url.pathname !== "/api/export" || !query.get("format")) throw notAvailable(url.pathname);
    const path = `/api/v1/projects/${encodeURIComponent(projectId)}/export?${query.toString()}`;
    options.log(`[export] asking ${path.slice(0, 140)}`);
    const routed: RequestInit = { method };
    const signal = init?.signal ?? source?.signal;
    if (signal) routed.signal = signal;
    return next(new URL(path, page.origin).href, routed);
  };
}

/**
 * The file name of a Content-Disposition header: the first `filename` (or
 * `filename*`) parameter, without a UTF-8'' prefix or quotes, percent-decoded.
 */
export function contentDispositionName(header: string | null): string | null {
  if (!header) return null;
  const match = /filename\*?=(?:UTF-8'')?"?([^";]*)/i.exec(header);
  if (!match) return null;
  try {
    return decodeURIComponent(match[1]!);
  } catch {
    return match[1]!;
  }
}

export interface DownloadOptions {
  /** The fetch the download goes through (the page's, with the routers in place). */
  fetch: typeof fetch;
  /** The host's save step: the path written, or null when the panel was cancelled. */
  save(name: string, bytes: Uint8Array): Promise<string | null>;
  log(line: string): void;
  /** Where "Could not export" goes. */
  consoleError(message: string, error: unknown): void;
}

/** Downloads a URL and saves it through the host; true when saved. Never throws. */
export async function downloadExport(url: string, name: string | undefined, options: DownloadOptions): Promise<boolean> {
  try {
    options.log(`[export] caught ${url.slice(0, 120)}`);
    const reply = await options.fetch(url);
    if (!reply.ok) throw new Error(`The export failed (${reply.status}).`);
    const fileName = name || contentDispositionName(reply.headers.get("Content-Disposition")) || "penwold-export";
    const bytes = new Uint8Array(await reply.arrayBuffer());
    const path = await options.save(fileName, bytes);
    if (path === null) {
      options.log("[export] cancelled at the save panel");
      return false;
    }
    options.log(`[export] saved ${path}`);
    return true;
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    options.log(`[export] failed: ${message}`);
    options.consoleError("Could not export", error);
    return false;
  }
}

/** Whether an anchor is an export link: an export address, or a blob or data link with a download name. */
export function isExportLink(anchor: HTMLAnchorElement): boolean {
  const href = anchor.getAttribute("href") ?? "";
  if (href.startsWith(EXPORT_PREFIX)) return true;
  return anchor.hasAttribute("download") && (href.startsWith("blob:") || href.startsWith("data:"));
}

declare global {
  interface Window {
    __penwoldDownload?: (url: string, name?: string) => Promise<boolean>;
    __penwoldExports?: string;
  }
}

/**
 * Installs the export router over the page's fetch, the download function
 * `__penwoldDownload`, and the catching of export links (clicks, and
 * programmatic clicks on links not in the document). Returns the uninstall.
 */
export function installExportRouting(
  options: Omit<DownloadOptions, "fetch"> & ExportRouterOptions,
  win: Window & typeof globalThis = window,
): () => void {
  const before = win.fetch;
  const routed = routeExportRequests(before.bind(win), () => win.location.href, options);
  win.fetch = routed;
  const download = (url: string, name?: string) =>
    downloadExport(url, name, { fetch: (input, init) => win.fetch(input, init), save: options.save, log: options.log, consoleError: options.consoleError });
  win.__penwoldDownload = download;

  const nameOf = (anchor: HTMLAnchorElement) => anchor.getAttribute("download") || undefined;
  const onClick = (event: MouseEvent) => {
    const target = event.target;
    const start = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
    const anchor = start?.closest("a[href]");
    if (!(anchor instanceof win.HTMLAnchorElement) || !isExportLink(anchor)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    void download(anchor.href, nameOf(anchor));
  };
  win.document.addEventListener("click", onClick, true);

  const proto = win.HTMLAnchorElement.prototype;
  const builtInClick = proto.click;
  proto.click = function (this: HTMLAnchorElement) {
    if (!this.isConnected && isExportLink(this)) {
      void download(this.href, nameOf(this));
      return;
    }
    builtInClick.call(this);
  };

  win.__penwoldExports = "installed";
  options.log("[export] routing installed");
  console.info("[export] routing installed");
  return () => {
    if (win.fetch === routed) win.fetch = before;
    win.document.removeEventListener("click", onClick, true);
    proto.click = builtInClick;
    delete win.__penwoldDownload;
    delete win.__penwoldExports;
  };
}
