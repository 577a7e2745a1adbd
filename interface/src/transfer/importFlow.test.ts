import { describe, expect, it, vi } from "vitest";
import "../catalog/i18n";
import { ApiError } from "../session/apiError";
import { createSaveStatus } from "../workspace/state/saveStatus";
import type { WorkspaceStore } from "../workspace/state/workspaceStore";
import { EMPTY_SELECTION } from "../workspace/tree/selection";
import { folder, project } from "../workspace/testSupport";
import { observable } from "../lib/observable";
import { createImporter, prepareFiles, type ImportDialog, type ImportFile } from "./importFlow";
import { importFixture } from "./testFixtures";

interface Created {
  id: string;
  parentId: string | null;
  kind: "document" | "folder";
  title: string;
  text?: string;
}

/** An importer over a project "p" (with a normal folder "f" and a system folder "sys") that records what it creates. */
function harness(options: { folderId?: string | null; noProject?: boolean; archive?: () => Promise<{ projectId: string; firstDocumentId: string | null }>; failAt?: number } = {}) {
  const created: Created[] = [];
  const dialogs: ImportDialog[] = [];
  const logs: string[] = [];
  const statuses: string[] = [];
  const projects = options.noProject ? [] : [project([folder("f"), folder("sys", { systemRole: "characters" })])];
  const selection = observable({ ...EMPTY_SELECTION, projectId: options.noProject ? null : "p", folderId: options.folderId ?? null });
  const reloadAndSelect = vi.fn(async () => "fresh" as const);
  const store = {
    selection,
    currentProject: () => projects[0],
    project: (id: string | null | undefined) => projects.find((p) => p.id === id),
    reloadAndSelect,
    refreshQuietly: vi.fn(async () => "fresh" as const),
  } as unknown as WorkspaceStore;
  const status = createSaveStatus();
  status.subscribe(() => statuses.push(`${status.get().status}:${status.get().message}`));
  const importer = createImporter({
    store,
    status,
    ops: {
      async createNodeInBatch(_projectId, parentId, kind, title, content) {
        if (options.failAt !== undefined && created.length === options.failAt) throw new Error("service down");
        const id = `n${created.length + 1}`;
        created.push({ id, parentId, kind, title, ...(content ? { text: content.contentText } : {}) });
        return id;
      },
    },
    api: { importProjectArchive: options.archive ?? (async () => Promise.reject(new ApiError(422, '{"error":"Not a Penwold archive"}'))) },
    log: (line) => logs.push(line),
    showError: (dialog) => dialogs.push(dialog),
  });
  return { importer, created, dialogs, logs, statuses, reloadAndSelect };
}

const file = (path: string, text: string): ImportFile => ({ path, file: new Blob([text]) });
const tree = (created: Created[]) => created.map((node) => `${node.kind === "folder" ? "+" : "-"}${node.title}<${node.parentId ?? "root"}`);

describe("importing files and folders", () => {
  it("keeps the chosen folder and its subfolders, and opens the first document", async () => {
    const { importer, created, reloadAndSelect, statuses } = harness({ folderId: "f" });
    const picked = [file("Novel/chapters/10.md", "# Ten\n\nTenth."), file("Novel/chapters/2.md", "# Two\n\nSecond."), file("Novel/.DS_Store", "x")];
    await importer.run(prepareFiles(picked, true));
    expect(tree(created)).toEqual(["+Novel<f", "+chapters<n1", "-Two<n2", "-Ten<n2"]);
    expect(created[2]!.text).toBe("Two\n\nSecond.");
    expect(reloadAndSelect).toHaveBeenLastCalledWith("n3", "p", "f");
    expect(statuses.at(-1)).toBe("saved:Imported 2 documents");
  });

  it("puts two chosen files straight under the selected folder", async () => {
    const { importer, created } = harness({ folderId: "f" });
    await importer.run(prepareFiles([file("Drafts/b.txt", "B."), file("Drafts/a.md", "# A")], false));
    expect(tree(created)).toEqual(["-B.<f", "-A<f"]);
  });

  it("imports the Markdown beside a .pages file and counts the skip", async () => {
    const { importer, created, statuses, dialogs } = harness();
    await importer.run(prepareFiles([file("a.pages", "x"), file("a.md", "# A")], false));
    expect(tree(created)).toEqual(["-A<root"]);
    expect(statuses).toEqual(["saving:Importing documents...", "saved:Imported 1, skipped 1"]);
    expect(dialogs).toEqual([]);
  });

  it("places a long file's parts in a folder named after it", async () => {
    const chapters = Array.from({ length: 3 }, (_, i) => `## Part ${i + 1}\n\n${"Words and more words. ".repeat(400)}`).join("\n\n");
    const { importer, created } = harness();
    await importer.run([file("Book/novel.md", chapters)]);
    expect(tree(created)).toEqual(["+Book<root", "+novel<n1", "-Part 1<n2", "-Part 2<n2", "-Part 3<n2"]);
  });

  it.each([
    ["nothing readable", { }, [file("a.pdf", "x"), file("b.txt", "")], "No readable text found", "a.pdf: PDF import is not supported yet.\nb.txt: The file is empty."],
    ["no project", { noProject: true }, [file("a.md", "# A")], "Select a project first", "Select a project or import a Penwold archive, which can create its own project."],
    ["a system folder", { folderId: "sys" }, [file("a.md", "# A")], "Use the card action", "Open a character, location, Charter item, or source card and create its profile document from there."],
    ["two archives", {}, [file("a.zip", "x"), file("b.zip", "y")], "Import needs one archive", "Markdown and text files can be imported together, but ZIP imports must run alone."],
    ["an archive with a file", {}, [file("a.zip", "x"), file("b.md", "# B")], "Import needs one archive", "Markdown and text files can be imported together, but ZIP imports must run alone."],
  ])("refuses %s with its dialog and creates nothing", async (_name, options, files, title, detail) => {
    const { importer, created, dialogs } = harness(options);
    await importer.run(files);
    expect(created).toEqual([]);
    expect(dialogs).toMatchObject([{ title, detail }]);
  });

  it("tells the writer when creation fails halfway, keeping what was made", async () => {
    const { importer, created, dialogs, logs, statuses } = harness({ failAt: 1 });
    await importer.run([file("a.md", "# A"), file("b.md", "# B")]);
    expect(tree(created)).toEqual(["-A<root"]);
    expect(dialogs).toEqual([{ title: "Could not import documents", message: "Penwold could not create the imported documents.", detail: "service down" }]);
    expect(logs).toEqual(["Could not import documents"]);
    expect(statuses.at(-1)).toBe("error:Could not import documents");
  });

  it("runs one import at a time", async () => {
    const { importer, created } = harness();
    await Promise.all([importer.run([file("a.md", "# A")]), importer.run([file("b.md", "# B")])]);
    expect(tree(created)).toEqual(["-A<root"]);
  });
});

describe("importing a ZIP", () => {
  const zip = (name: string) => ({ path: name, file: new Blob([importFixture(name) as Uint8Array<ArrayBuffer>]) });

  it("opens a project archive the service accepted", async () => {
    const { importer, reloadAndSelect, statuses } = harness({ archive: async () => ({ projectId: "q", firstDocumentId: "d1" }) });
    await importer.run([zip("project-archive.zip")]);
    expect(reloadAndSelect).toHaveBeenCalledWith("d1", "q", null);
    expect(statuses).toEqual(["saving:Reading archive...", "saved:Imported Penwold archive"]);
  });

  it("imports a refused folder archive itself, without its top folder, its junk, or unsupported files", async () => {
    const { importer, created, statuses } = harness();
    await importer.run([zip("folder.zip")]);
    expect(tree(created)).toEqual(["+chapters<root", "-A plain note.<root", "-Two<n1", "-Ten<n1"]);
    expect(statuses.at(-1)).toBe("saved:Imported 3, skipped 2");
  });

  it("shows the service's refusal of its own archive", async () => {
    const { importer, created, dialogs, logs, statuses } = harness();
    await importer.run([zip("project-archive.zip")]);
    expect(created).toEqual([]);
    expect(dialogs).toEqual([{ title: "Archive import failed", message: "Penwold could not import this archive.", detail: "Not a Penwold archive" }]);
    expect(logs).toEqual(["Could not import Penwold archive"]);
    expect(statuses.at(-1)).toBe("saved:Ready");
  });

  it.each([
    ["bomb.zip", /expands/],
    ["traversal.zip", /leaves its folder/],
    ["duplicate.zip", /twice/],
    ["truncated.zip", /damaged/],
    ["many.zip", /5000 entries/],
  ])("refuses %s with the reason, creating nothing", async (name, reason) => {
    const { importer, created, dialogs } = harness();
    await importer.run([zip(name)]);
    expect(created).toEqual([]);
    expect(dialogs).toHaveLength(1);
    expect(dialogs[0]!.title).toBe("Archive import failed");
    expect(dialogs[0]!.detail).toMatch(reason);
  });

  it.each([
    ["a system folder", { folderId: "sys" }, "Use the card action", "Choose a normal folder, or create profile documents from the matching cards."],
    ["no project", { noProject: true }, "Select a project first", "A Penwold archive can create its own project, but a folder ZIP is imported into the selected project."],
  ])("with %s, refuses a folder archive", async (_name, options, title, detail) => {
    const { importer, created, dialogs } = harness(options);
    await importer.run([zip("folder.zip")]);
    expect(created).toEqual([]);
    expect(dialogs).toMatchObject([{ title, detail }]);
  });

  it("reports the transport's failure when the service cannot be reached", async () => {
    const { importer, dialogs } = harness({ archive: async () => Promise.reject(new TypeError("Failed to fetch")) });
    await importer.run([zip("project-archive.zip")]);
    expect(dialogs[0]!.detail).toBe("Failed to fetch");
  });
});
