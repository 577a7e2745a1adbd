// The files of a picker or a drop, each with the path it is imported under.

import type { ImportFile } from "./importFlow";

/** The file picker and the folder picker: the relative path, or the name. */
export function pickedFiles(list: FileList | readonly File[] | null): ImportFile[] {
  return Array.from(list ?? []).map((file) => ({ path: file.webkitRelativePath || file.name, file }));
}

function readBatch(reader: FileSystemDirectoryReader): Promise<FileSystemEntry[]> {
  return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
}

function fileOf(entry: FileSystemFileEntry): Promise<File> {
  return new Promise((resolve, reject) => entry.file(resolve, reject));
}

async function walk(entry: FileSystemEntry, into: ImportFile[]): Promise<void> {
  if (entry.isFile) {
    into.push({ path: entry.fullPath, file: await fileOf(entry as FileSystemFileEntry) });
    return;
  }
  if (!entry.isDirectory) return;
  const reader = (entry as FileSystemDirectoryEntry).createReader();
  // A directory hands its entries over in batches until an empty one.
  for (let batch = await readBatch(reader); batch.length > 0; batch = await readBatch(reader)) {
    for (const child of batch) await walk(child, into);
  }
}

/** A drop: directories walked when the drop carries entries, else its files as from the picker. */
export async function droppedFiles(transfer: DataTransfer): Promise<{ files: ImportFile[]; keepRoots: boolean }> {
  // Entries must be taken before the first await: the drop's data goes away after the event.
  const entries = Array.from(transfer.items ?? [])
    .filter((item) => item.kind === "file")
    .map((item) => item.webkitGetAsEntry?.() ?? null)
    .filter((entry): entry is FileSystemEntry => entry !== null);
  if (entries.length === 0) return { files: pickedFiles(transfer.files), keepRoots: false };
  const files: ImportFile[] = [];
  for (const entry of entries) await walk(entry, files);
  return { files, keepRoots: true };
}

/** Whether a drag carries files (not text or a node of the tree). */
export function dragHasFiles(transfer: DataTransfer | null): boolean {
  return transfer !== null && Array.from(transfer.types ?? []).includes("Files");
}
