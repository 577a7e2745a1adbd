// Links that leave the page, and window.open, go to the system browser.

export interface LinkInterceptionOptions {
  /** Opens a URL in the system browser; rejects with the opener's message. */
  openUrl(url: string): Promise<void>;
  /** The web version's origin: same-origin links with target _blank open there. */
  serviceOrigin: string;
  /** Where the "could not open" line goes. */
  warn(line: string): void;
}

function isWebUrl(url: URL): boolean {
  return url.protocol === "http:" || url.protocol === "https:";
}

function resolve(href: string, base: string): URL | null {
  try {
    return new URL(href, base);
  } catch {
    return null;
  }
}

/** Installs link interception and the window.open override; returns the uninstall. */
export function installLinkInterception(options: LinkInterceptionOptions, win: Window = window): () => void {
  const doc = win.document;
  const open = (url: string) => {
    options.openUrl(url).catch((error: unknown) => {
      const message = error instanceof Error ? error.message : String(error);
      options.warn(`could not open ${url} — ${message}`);
    });
  };

  const onClick = (event: MouseEvent) => {
    if (event.defaultPrevented || event.button !== 0) return;
    if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
    const target = event.target;
    const start = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
    const anchor = start?.closest("a[href]");
    if (!anchor) return;
    const href = anchor.getAttribute("href") ?? "";
    if (href === "" || href.startsWith("#")) return;
    const url = resolve(href, doc.baseURI);
    if (!url || !isWebUrl(url)) return;
    const pageOrigin = win.location.origin;
    const blank = anchor.getAttribute("target") === "_blank";
    if (url.origin === pageOrigin && !blank) return;
    event.preventDefault();
    event.stopPropagation();
    open(url.origin === pageOrigin ? `${options.serviceOrigin}${url.pathname}${url.search}${url.hash}` : url.href);
  };

  const builtInOpen = win.open;
  const replacement = function (this: unknown, url?: string | URL, target?: string, features?: string): Window | null {
    if (typeof url === "string" || url instanceof URL) {
      const resolved = resolve(String(url), doc.baseURI);
      if (resolved && isWebUrl(resolved)) {
        open(resolved.href);
        return null;
      }
    }
    return builtInOpen.call(win, url, target, features);
  };

  doc.addEventListener("click", onClick, true);
  win.open = replacement as typeof win.open;
  return () => {
    doc.removeEventListener("click", onClick, true);
    if (win.open === replacement) win.open = builtInOpen;
  };
}
