// An import from start to finish: which kind of import the files ask for,
// reading them, planning folders and documents, creating them through the
// tree's batch creation, and every dialog, status and log line on the way.
// An import is one operation: while it runs, another one is refused.

import { t } from "@lingui/core/macro";
import type { Api } from "../workspace/client/api";
import { createOperationGate, type OperationGate } from "../workspace/state/operationGate";
import type { SaveScope, SaveStatusStore } from "../workspace/state/saveStatus";
import type { TreeOperations } from "../workspace/state/treeOperations";
import type { WorkspaceStore } from "../workspace/state/workspaceStore";
import { isSystemFolder, nodeById } from "../workspace/tree/nodes";
import { comparePaths, isJunkPath, normalizePath, parentPath, stripCommonRoot, titleBase } from "./paths";
import { readArchiveEntry, readImportFile, type ReadResult } from "./readFile";
import { splitDocument } from "./split";
import type { ImportedDocument } from "./textImport";
import { ArchiveError, openZip, type ZipArchive } from "./zip";

/** A file to import with its path (relative path, drop path or name). */
export interface ImportFile {
  path: string;
  file: Blob;
}

export interface ImportDialog {
  title: string;
  message: string;
  detail?: string;
}

export interface ImportDeps {
  store: WorkspaceStore;
  ops: Pick<TreeOperations, "createNodeInBatch"> & Partial<Pick<TreeOperations, "gate">>;
  status: SaveStatusStore;
  api: Pick<Api, "importProjectArchive">;
  log(line: string, error?: unknown): void;
  showError(dialog: ImportDialog): void;
}

export interface Importer {
  /** The tree's operation gate: an import, or an export, under way. */
  gate: OperationGate;
  /** Runs one import; ignored while another import or an export runs. */
  run(files: ImportFile[]): Promise<void>;
}

/** A document to create: where it goes and what it holds. */
export interface PlannedDocument extends ImportedDocument {
  path: string;
  parentPath: string | null;
}

/** Normalised, without empty and junk paths; the shared first folder goes unless the roots stay (folders, which are sorted). */
export function prepareFiles(files: ImportFile[], keepRoots: boolean): ImportFile[] {
  const kept = files.map((file) => ({ ...file, path: normalizePath(file.path) })).filter((file) => file.path !== "" && !isJunkPath(file.path));
  // A folder's files come in whatever order the file system lists them: they
  // are imported in natural path order, so "2 Arrival" comes before "10 Harbour".
  if (keepRoots) return kept.sort((a, b) => comparePaths(a.path, b.path));
  const paths = stripCommonRoot(kept.map((file) => file.path));
  return kept.map((file, index) => ({ ...file, path: paths[index]! }));
}

/** Single files placed: long ones split into a folder named after the file. */
export function planFiles(results: ReadResult[]): PlannedDocument[] {
  const planned: PlannedDocument[] = [];
  for (const result of results) {
    if (!result.ok) continue;
    const parts = splitDocument(result.document);
    if (!parts) {
      planned.push({ ...result.document, path: result.path, parentPath: parentPath(result.path) });
      continue;
    }
    const folder = result.path.replace(/\.(md|markdown|txt|docx)$/i, "");
    for (const part of parts) {
      planned.push({ title: part.title, contentJson: part.contentJson, contentText: part.contentText, path: `${folder}/${part.number} ${part.title}`, parentPath: folder });
    }
  }
  return planned;
}

/** Every folder the planned documents need, parents first. */
export function plannedFolders(documents: PlannedDocument[]): string[] {
  const folders = new Set<string>();
  for (const document of documents) {
    let folder = document.parentPath;
    while (folder !== null) {
      folders.add(folder);
      folder = parentPath(folder);
    }
  }
  return [...folders].sort(comparePaths);
}

export function skipLines(results: ReadResult[], most: number): string {
  return results
    .filter((result) => !result.ok)
    .slice(0, most)
    .map((result) => `${result.path}: ${(result as { reason: string }).reason}`)
    .join("\n");
}

/** The status after documents were created. */
export function importedStatus(created: number, skipped: number, several: boolean): string {
  if (skipped > 0) return `Imported ${created}, skipped ${skipped}`;
  return created === 1 && !several ? "Imported document" : `Imported ${created} documents`;
}

/** The text of a refused project archive: the reply's `error`, else a fixed sentence. */
export function archiveErrorText(error: unknown): string {
  const status = typeof error === "object" && error !== null ? (error as { status?: unknown }).status : undefined;
  const message = error instanceof Error ? error.message : "";
  if (typeof status === "number") {
    try {
      const reply = JSON.parse(message) as { error?: unknown };
      if (typeof reply?.error === "string" && reply.error.trim() !== "") return reply.error;
    } catch {
      // not a JSON reply
    }
    return "Archive import failed";
  }
  return message || "Unknown error";
}

/** Whether the archive carries the project's own manifest. */
export function isProjectArchive(archive: ZipArchive | null): boolean {
  if (!archive) return false;
  return archive.entries.some((entry) => {
    const path = normalizePath(entry.path);
    return path === "project.json" || path.endsWith("/project.json");
  });
}

const bytesOf = async (file: Blob) => new Uint8Array(await file.arrayBuffer());

export function createImporter(deps: ImportDeps): Importer {
  const { store, ops, status, api, log, showError } = deps;
  const gate = ops.gate ?? createOperationGate();

  const report = (state: "saving" | "saved" | "error", scope: SaveScope, message: string) => status.report(state, scope, message);

  const systemFolderSelected = () => {
    const project = store.currentProject();
    const folder = nodeById(project, store.selection.get().folderId);
    return folder !== undefined && isSystemFolder(folder);
  };

  /** Folders first (parents before children), then the documents; the first document's id. */
  async function place(projectId: string, baseFolderId: string | null, documents: PlannedDocument[]): Promise<string | null> {
    const folderIds = new Map<string, string>();
    for (const folder of plannedFolders(documents)) {
      const parent = parentPath(folder);
      const parentId = parent === null ? baseFolderId : (folderIds.get(parent) ?? baseFolderId);
      folderIds.set(folder, await ops.createNodeInBatch(projectId, parentId, "folder", titleBase(folder)));
    }
    let first: string | null = null;
    for (const document of documents) {
      const parentId = document.parentPath === null ? baseFolderId : (folderIds.get(document.parentPath) ?? baseFolderId);
      const id = await ops.createNodeInBatch(projectId, parentId, "document", document.title, { contentJson: document.contentJson, contentText: document.contentText });
      first ??= id;
    }
    return first;
  }

  async function importFiles(files: ImportFile[]) {
    const project = store.currentProject();
    if (!project) {
      report("error", "document", "Select a project to import documents");
      showError({
        title: t`Select a project first`,
        message: t`Markdown and text files need a destination project.`,
        detail: t`Select a project or import a Penwold archive, which can create its own project.`,
      });
      return;
    }
    const folderId = nodeById(project, store.selection.get().folderId)?.id ?? null;
    report("saving", "document", "Importing documents...");
    let results: ReadResult[];
    try {
      results = await Promise.all(files.map(async (file) => readImportFile(file.path, await bytesOf(file.file))));
    } catch (error) {
      log("Could not read import files", error);
      report("error", "document", "Could not read import files");
      showError({ title: t`Could not read files`, message: t`Penwold could not read the selected files.`, detail: messageOf(error) });
      return;
    }
    const documents = planFiles(results);
    const skipped = results.filter((result) => !result.ok).length;
    if (documents.length === 0) {
      report("error", "document", "No readable text found");
      showError({ title: t`No readable text found`, message: t`Penwold could not find Markdown or plain text in the selected file(s).`, detail: skipLines(results, 6) });
      return;
    }
    try {
      const first = await place(project.id, folderId, documents);
      await store.reloadAndSelect(first, project.id, folderId);
      report("saved", "document", importedStatus(documents.length, skipped, false));
    } catch (error) {
      log("Could not import documents", error);
      report("error", "document", "Could not import documents");
      showError({ title: t`Could not import documents`, message: t`Penwold could not create the imported documents.`, detail: messageOf(error) });
      await store.refreshQuietly().catch(() => undefined);
    }
  }

  /** A folder archive; false when the archive cannot be read at all. */
  async function importFolderArchive(archive: ZipArchive | null, serviceError: string): Promise<boolean> {
    const project = store.currentProject();
    if (!project) {
      report("error", "project", "Select a project to import ZIP");
      showError({
        title: t`Select a project first`,
        message: t`Generic ZIP imports need a destination project.`,
        detail: t`A Penwold archive can create its own project, but a folder ZIP is imported into the selected project.`,
      });
      return true;
    }
    if (systemFolderSelected()) {
      report("error", "project", "Create profile documents from cards");
      showError({
        title: t`Use the card action`,
        message: t`System folders receive documents from their project cards.`,
        detail: t`Choose a normal folder, or create profile documents from the matching cards.`,
      });
      return true;
    }
    if (!archive) return false;
    const files = archive.entries.filter((entry) => !entry.isDirectory).map((entry) => ({ entry, path: normalizePath(entry.path) }));
    const kept = files.filter((file) => file.path !== "" && !isJunkPath(file.path));
    const paths = stripCommonRoot(kept.map((file) => file.path));
    const results: ReadResult[] = [];
    for (const [index, file] of kept.entries()) {
      // A defence tripped by any entry refuses the whole archive (thrown on).
      const result = readArchiveEntry(paths[index]!, () => archive.read(file.entry));
      if (result) results.push(result);
    }
    const documents: PlannedDocument[] = results
      .flatMap((result) => (result.ok ? [{ ...result.document, path: result.path, parentPath: parentPath(result.path) }] : []))
      .sort((a, b) => comparePaths(a.path, b.path));
    const skipped = results.length - documents.length;
    if (documents.length === 0) {
      report("error", "project", "No readable text found");
      showError({
        title: t`No readable text found`,
        message: t`Penwold could not find Markdown or plain text inside this ZIP.`,
        detail: skipped > 0 ? skipLines(results, 8) : serviceError,
      });
      return true;
    }
    const folderId = nodeById(project, store.selection.get().folderId)?.id ?? null;
    report("saving", "project", "Importing folder archive...");
    try {
      const first = await place(project.id, folderId, documents);
      await store.reloadAndSelect(first, project.id, folderId);
      report("saved", "project", importedStatus(documents.length, skipped, true));
    } catch (error) {
      log("Could not import folder archive", error);
      report("error", "project", "Could not import ZIP");
      showError({ title: t`Could not import ZIP`, message: t`Penwold could not create the imported folders and documents.`, detail: messageOf(error) });
      await store.refreshQuietly().catch(() => undefined);
    }
    return true;
  }

  async function importZip(file: ImportFile) {
    report("saving", "project", "Reading archive...");
    let serviceError: string;
    try {
      const reply = await api.importProjectArchive(file.file, titleBase(file.path));
      await store.reloadAndSelect(reply.firstDocumentId, reply.projectId, null);
      report("saved", "project", "Imported Penwold archive");
      return;
    } catch (error) {
      serviceError = archiveErrorText(error);
    }
    let archive: ZipArchive | null = null;
    let refusal: string | null = null;
    try {
      archive = openZip(await bytesOf(file.file));
    } catch (error) {
      refusal = messageOf(error);
    }
    if (!isProjectArchive(archive)) {
      try {
        if (await importFolderArchive(archive, serviceError)) return;
      } catch (error) {
        if (!(error instanceof ArchiveError)) throw error;
        refusal = error.message;
      }
    }
    log("Could not import Penwold archive");
    report("saved", "project", "Ready");
    showError({ title: t`Archive import failed`, message: t`Penwold could not import this archive.`, detail: refusal ?? serviceError });
  }

  async function dispatch(files: ImportFile[]) {
    if (files.length === 0) return;
    const zips = files.filter((file) => /\.zip$/i.test(file.path));
    if (zips.length > 1 || (zips.length === 1 && files.length > 1)) {
      report("error", "document", "Import one archive at a time");
      showError({
        title: t`Import needs one archive`,
        message: t`Drop or choose one archive at a time.`,
        detail: t`Markdown and text files can be imported together, but ZIP imports must run alone.`,
      });
      return;
    }
    if (zips.length === 1) return importZip(zips[0]!);
    if (systemFolderSelected()) {
      report("error", "document", "Create profile documents from cards");
      showError({
        title: t`Use the card action`,
        message: t`System folders receive documents from their project cards.`,
        detail: t`Open a character, location, Charter item, or source card and create its profile document from there.`,
      });
      return;
    }
    return importFiles(files);
  }

  return {
    gate,
    async run(files) {
      await gate.run("import", () => dispatch(files));
    },
  };
}

function messageOf(error: unknown): string {
  return error instanceof Error && error.message ? error.message : "Unknown error";
}
