// Reading ZIP packages (folder archives and DOCX files) that may come from
// anywhere. The central directory gives the entries; an entry's bytes are
// inflated only when asked for, in small steps, and the size, total and
// ratio limits are checked on the bytes actually produced, never on what the
// headers claim. Nothing is ever written to disk.

import { t } from "@lingui/core/macro";
import { Inflate } from "fflate";

export interface ZipLimits {
  /** Entries in the central directory. */
  maxEntries: number;
  /** Inflated bytes of one entry. */
  maxEntryBytes: number;
  /** Inflated bytes of all entries read from one archive. */
  maxTotalBytes: number;
  /** Inflated bytes to the compressed bytes read so far, once an entry has passed `ratioFloor`. */
  maxRatio: number;
  ratioFloor: number;
}

export const ZIP_LIMITS: ZipLimits = {
  maxEntries: 5000,
  maxEntryBytes: 32 * 1024 * 1024,
  maxTotalBytes: 48 * 1024 * 1024,
  maxRatio: 200,
  ratioFloor: 1024 * 1024,
};

/** An archive that is refused, with the reason for the writer. */
export class ArchiveError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "ArchiveError";
  }
}

export interface ZipEntry {
  /** The name as stored, with "/" for "\\". */
  path: string;
  isDirectory: boolean;
  compressedSize: number;
}

export interface ZipArchive {
  entries: ZipEntry[];
  /** The inflated bytes of an entry; throws `ArchiveError` past a limit or on damage. */
  read(entry: ZipEntry): Uint8Array;
}

const EOCD = 0x06054b50;
const CENTRAL = 0x02014b50;
const LOCAL = 0x04034b50;
/** Compressed bytes handed to the inflater at a time: bounds one step's output to a few MB. */
const STEP = 4096;

const notAZip = () => t`The file is not a readable ZIP archive.`;
const damaged = () => t`The ZIP archive is damaged or cut short.`;

interface Located extends ZipEntry {
  method: number;
  crc: number;
  size: number;
  offset: number;
}

function findEnd(view: DataView): number {
  const last = view.byteLength - 22;
  const first = Math.max(0, last - 0xffff);
  for (let at = last; at >= first; at -= 1) if (view.getUint32(at, true) === EOCD) return at;
  return -1;
}

/** Whether a stored name would leave the archive's folder or name a place on disk. */
export function unsafeEntryName(name: string): boolean {
  const path = name.replace(/\\/g, "/");
  if (path.startsWith("/") || /^[A-Za-z]:/.test(path)) return true;
  if (/[\u0000-\u001f]/.test(path)) return true;
  return path.split("/").some((segment) => segment.trim() === "..");
}

export function openZip(bytes: Uint8Array, limits: ZipLimits = ZIP_LIMITS): ZipArchive {
  if (bytes.length < 22) throw new ArchiveError(notAZip());
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const end = findEnd(view);
  if (end < 0) throw new ArchiveError(bytes.length > 4 && view.getUint32(0, true) === LOCAL ? damaged() : notAZip());
  const count = view.getUint16(end + 10, true);
  const directorySize = view.getUint32(end + 12, true);
  const directoryOffset = view.getUint32(end + 16, true);
  if (count === 0xffff || directoryOffset === 0xffffffff) throw new ArchiveError(t`ZIP64 archives are not supported.`);
  const most = limits.maxEntries;
  if (count > most) throw new ArchiveError(t`The archive holds more than ${most} entries.`);
  if (directoryOffset + directorySize > end) throw new ArchiveError(damaged());

  const names = new TextDecoder("utf-8");
  const seen = new Set<string>();
  const entries: Located[] = [];
  let at = directoryOffset;
  for (let index = 0; index < count; index += 1) {
    if (at + 46 > end || view.getUint32(at, true) !== CENTRAL) throw new ArchiveError(damaged());
    const flags = view.getUint16(at + 8, true);
    const method = view.getUint16(at + 10, true);
    const crc = view.getUint32(at + 16, true);
    const compressedSize = view.getUint32(at + 20, true);
    const size = view.getUint32(at + 24, true);
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    const offset = view.getUint32(at + 42, true);
    if (at + 46 + nameLength > end) throw new ArchiveError(damaged());
    const stored = names.decode(bytes.subarray(at + 46, at + 46 + nameLength));
    at += 46 + nameLength + extraLength + commentLength;
    if (unsafeEntryName(stored)) {
      const name = stored.slice(0, 120);
      throw new ArchiveError(t`The archive holds a path that leaves its folder: ${name}`);
    }
    const path = stored.replace(/\\/g, "/");
    const key = path.replace(/\/+$/, "").replace(/\/{2,}/g, "/");
    if (seen.has(key)) {
      const name = key.slice(0, 120);
      throw new ArchiveError(t`The archive holds ${name} twice.`);
    }
    seen.add(key);
    if (flags & 1) throw new ArchiveError(t`Encrypted ZIP archives are not supported.`);
    entries.push({ path, isDirectory: path.endsWith("/"), compressedSize, method, crc, size, offset });
  }

  let total = 0;
  const read = (entry: ZipEntry): Uint8Array => {
    const located = entry as Located;
    if (!entries.includes(located)) throw new ArchiveError(notAZip());
    const { offset, compressedSize } = located;
    if (offset + 30 > bytes.length || view.getUint32(offset, true) !== LOCAL) throw new ArchiveError(damaged());
    const start = offset + 30 + view.getUint16(offset + 26, true) + view.getUint16(offset + 28, true);
    if (start + compressedSize > directoryOffset) throw new ArchiveError(damaged());
    const data = bytes.subarray(start, start + compressedSize);

    const chunks: Uint8Array[] = [];
    let produced = 0;
    // Compressed bytes handed over so far: the ratio is of what came out to what went in.
    let consumed = 0;
    const name = entry.path.slice(0, 120);
    const take = (chunk: Uint8Array) => {
      produced += chunk.length;
      total += chunk.length;
      if (produced > limits.maxEntryBytes) {
        const megabytes = limits.maxEntryBytes / 1048576;
        throw new ArchiveError(t`${name} expands beyond ${megabytes} MB.`);
      }
      if (total > limits.maxTotalBytes) {
        const megabytes = limits.maxTotalBytes / 1048576;
        throw new ArchiveError(t`The archive expands beyond ${megabytes} MB.`);
      }
      if (produced > limits.ratioFloor && produced / Math.max(1, consumed) > limits.maxRatio) {
        const ratio = limits.maxRatio;
        throw new ArchiveError(t`${name} expands more than ${ratio} times: it looks like a ZIP bomb.`);
      }
      if (chunk.length > 0) chunks.push(chunk);
    };
    if (located.method === 0) {
      for (let step = 0; step < data.length; step += STEP) {
        consumed = Math.min(data.length, step + STEP);
        take(data.slice(step, step + STEP));
      }
    } else if (located.method === 8) {
      let finished = false;
      const inflater = new Inflate((chunk, final) => {
        take(chunk);
        if (final) finished = true;
      });
      try {
        for (let step = 0; step < data.length || step === 0; step += STEP) {
          consumed = Math.min(data.length, step + STEP);
          inflater.push(data.subarray(step, step + STEP), step + STEP >= data.length);
        }
      } catch (error) {
        if (error instanceof ArchiveError) throw error;
        throw new ArchiveError(damaged());
      }
      if (!finished) throw new ArchiveError(damaged());
    } else {
      throw new ArchiveError(t`${name} uses a compression method Penwold cannot read.`);
    }
    const out = new Uint8Array(produced);
    let position = 0;
    for (const chunk of chunks) {
      out.set(chunk, position);
      position += chunk.length;
    }
    if (produced !== located.size || crc32(out) !== located.crc) throw new ArchiveError(damaged());
    return out;
  };
  return { entries, read };
}

let table: Uint32Array | null = null;

export function crc32(bytes: Uint8Array): number {
  if (!table) {
    table = new Uint32Array(256);
    for (let n = 0; n < 256; n += 1) {
      let c = n;
      for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
  }
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; i += 1) crc = table[(crc ^ bytes[i]!) & 0xff]! ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}
