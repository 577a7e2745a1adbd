// The export dialog's remembered PDF choices.

import { aTextOrNull, createPersistedStore, type FieldReader, type PersistedStore } from "./persisted";
import type { KeyValueStorage } from "./storage";

export interface ExportPreferences {
  /** The writer's own PDF styles, as the export dialog keeps them. */
  pdfStyles: unknown[];
  pdfStyleId: string | null;
  pdfPageSize: string | null;
}

export const EXPORT_KEY = "penwold-export-preferences";
export const DEFAULT_EXPORT: ExportPreferences = { pdfStyles: [], pdfStyleId: null, pdfPageSize: null };

const aList: FieldReader<unknown[]> = (value) => (Array.isArray(value) ? value : undefined);

export type ExportPreferencesStore = PersistedStore<ExportPreferences>;

export function createExportStore(storage: KeyValueStorage | null, warn?: (line: string) => void): ExportPreferencesStore {
  return createPersistedStore<ExportPreferences>({
    key: EXPORT_KEY,
    version: 0,
    defaults: DEFAULT_EXPORT,
    storage,
    ...(warn ? { warn } : {}),
    fields: { pdfStyles: aList, pdfStyleId: aTextOrNull, pdfPageSize: aTextOrNull },
  });
}
