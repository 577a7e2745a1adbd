import { afterEach, describe, expect, it, vi } from "vitest";
import { contentDispositionName, downloadExport, installExportRouting, routeExportRequests } from "./exportRouter";

const PAGE = "http://127.0.0.1:5274/workspace";

function harness() {
  const next = vi.fn(async (_input: RequestInfo | URL, _init?: RequestInit) => new Response("routed"));
  const log = vi.fn();
  const routed = routeExportRequests(next as typeof fetch, () => PAGE, { log });
  return { routed, next, log };
}

describe("the export router", () => {
  it.each([
    {
      name: "a DOCX export keeps only the format",
      input: "/api/export?projectId=p%201&format=docx",
      expected: "http://127.0.0.1:5274/api/v1/projects/p%201/export?format=docx",
    },
    {
      name: "a PDF export keeps its fields and appends the format",
      input: "/api/export/pdf?projectId=p1&style=paperback-draft&pageNumbers=footer-outer",
      expected: "http://127.0.0.1:5274/api/v1/projects/p1/export?style=paperback-draft&pageNumbers=footer-outer&format=pdf",
    },
  ])("$name", async ({ input, expected }) => {
    const { routed, next, log } = harness();
    expect(await (await routed(input)).text()).toBe("routed");
    expect(next.mock.calls[0]![0]).toBe(expected);
    expect(log).toHaveBeenCalledWith(`[export] asking ${expected.slice("http://127.0.0.1:5274".length).slice(0, 140)}`);
  });

  it.each([
    { input: "/api/export/archive?projectId=p1", path: "/api/export/archive" },
    { input: "/api/export?format=docx", path: "/api/export" },
    { input: "/api/export?projectId=p1", path: "/api/export" },
    { input: "/api/exports?projectId=p1&format=docx", path: "/api/exports" },
  ])("refuses $input as not available, naming the path", async ({ input, path }) => {
    const { routed, next } = harness();
    await expect(routed(input)).rejects.toThrow(`${path} is not available in the desktop app yet.`);
    expect(next).not.toHaveBeenCalled();
  });

  it("posts the EPUB form to the project's export call, without the project and with the format", async () => {
    const { routed, next } = harness();
    const form = new FormData();
    form.set("projectId", "p1");
    form.set("title", "Spring");
    form.set("cover", new Blob([new Uint8Array([0x89, 0x50])], { type: "image/png" }), "cover.png");
    await routed("/api/export", { method: "POST", body: form });
    const [url, init] = next.mock.calls[0]!;
    expect(url).toBe("http://127.0.0.1:5274/api/v1/projects/p1/export");
    const sent = init!.body as FormData;
    expect(sent.get("projectId")).toBeNull();
    expect(sent.get("format")).toBe("epub");
    expect(sent.get("title")).toBe("Spring");
    expect((sent.get("cover") as File).name).toBe("cover.png");

    const bare = new FormData();
    bare.set("title", "Spring");
    await expect(routed("/api/export", { method: "POST", body: bare })).rejects.toThrow("This export has no project.");
  });

  it("leaves other requests to the next fetch untouched", async () => {
    const { routed, next } = harness();
    await routed("https://elsewhere.test/api/export?projectId=p1&format=docx");
    await routed("/api/v1/projects");
    expect(next.mock.calls.map((call) => call[0])).toEqual(["https://elsewhere.test/api/export?projectId=p1&format=docx", "/api/v1/projects"]);
  });
});

describe("content disposition names", () => {
  it.each([
    { header: "attachment; filename*=UTF-8''Spring%20Book.epub", name: "Spring Book.epub" },
    { header: 'attachment; filename="Spring.pdf"; filename*=UTF-8\'\'Other.pdf', name: "Spring.pdf" },
    { header: "attachment; FILENAME=plain.md", name: "plain.md" },
    { header: "inline", name: null },
    { header: null, name: null },
  ])("$header gives $name", ({ header, name }) => {
    expect(contentDispositionName(header)).toBe(name);
  });
});

describe("downloads", () => {
  function options(reply: Response, saved: string | null = "/home/w/Downloads/x") {
    return {
      fetch: vi.fn(async () => reply) as unknown as typeof fetch,
      save: vi.fn(async (_name: string, _bytes: Uint8Array) => saved),
      log: vi.fn(),
      consoleError: vi.fn(),
    };
  }

  it("saves under the given name, else the reply's, else penwold-export", async () => {
    const cases = [
      { given: "Spring.epub", header: "attachment; filename=Other.epub", name: "Spring.epub" },
      { given: undefined, header: "attachment; filename*=UTF-8''The%20Book.pdf", name: "The Book.pdf" },
      { given: undefined, header: null, name: "penwold-export" },
    ];
    for (const c of cases) {
      const headers = new Headers(c.header ? { "Content-Disposition": c.header } : {});
      const o = options(new Response(new Uint8Array([1, 2, 3]), { headers }));
      expect(await downloadExport("/api/export?projectId=p&format=docx", c.given, o)).toBe(true);
      expect(o.save).toHaveBeenCalledWith(c.name, new Uint8Array([1, 2, 3]));
      expect(o.log).toHaveBeenCalledWith("[export] saved /home/w/Downloads/x");
    }
  });

  it("resolves false, never throwing, when the export fails or the panel is cancelled", async () => {
    const failed = options(new Response("no", { status: 500 }));
    expect(await downloadExport("/api/export?x", undefined, failed)).toBe(false);
    expect(failed.log).toHaveBeenCalledWith("[export] failed: The export failed (500).");
    expect(failed.consoleError).toHaveBeenCalledWith("Could not export", expect.any(Error));
    expect(failed.save).not.toHaveBeenCalled();

    const cancelled = options(new Response("x"), null);
    expect(await downloadExport("/api/export?x", undefined, cancelled)).toBe(false);
    expect(cancelled.log).toHaveBeenCalledWith("[export] cancelled at the save panel");
  });
});

describe("installed routing", () => {
  let uninstall: (() => void) | null = null;
  afterEach(() => {
    uninstall?.();
    uninstall = null;
  });

  it("downloads export links, clicked or clicked from code while detached, and leaves other links alone", async () => {
    const save = vi.fn(async () => "/tmp/saved");
    const pageFetch = vi.fn(async (_input: RequestInfo | URL, _init?: RequestInit) => new Response("file"));
    window.fetch = pageFetch as unknown as typeof fetch;
    uninstall = installExportRouting({ save, log: vi.fn(), consoleError: vi.fn() });
    expect(window.__penwoldExports).toBe("installed");

    const link = document.createElement("a");
    link.href = "/api/export/pdf?projectId=p1&style=manuscript";
    document.body.append(link);
    const clicked = new MouseEvent("click", { bubbles: true, cancelable: true });
    link.dispatchEvent(clicked);
    expect(clicked.defaultPrevented).toBe(true);

    const blob = document.createElement("a");
    blob.href = "blob:http://localhost/abc";
    blob.download = "Spring.epub";
    blob.click();
    await vi.waitFor(() => expect(save).toHaveBeenCalledTimes(2));
    expect(save).toHaveBeenCalledWith("Spring.epub", expect.any(Uint8Array));
    expect(String(pageFetch.mock.calls[0]![0])).toContain("/api/v1/projects/p1/export?style=manuscript&format=pdf");

    const plain = document.createElement("a");
    plain.href = "#section";
    document.body.append(plain);
    const other = new MouseEvent("click", { bubbles: true, cancelable: true });
    plain.dispatchEvent(other);
    expect(save).toHaveBeenCalledTimes(2);
    link.remove();
    plain.remove();
  });
});
