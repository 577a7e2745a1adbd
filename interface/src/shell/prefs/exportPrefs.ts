// The export dialog's remembered PDF choices.

import { aTextOrNull, createPersistedStore, type FieldReader, type PersistedStore } from "./persisted";
import type { KeyValueStorage } from "./storage";

export interface ExportPreferences {
  /** The writer's own PDF style of each preset, by preset id (what "Customize style" stored). */
  pdfStyles: Record<string, unknown>;
  pdfStyleId: string | null;
  pdfPageSize: string | null;
}

export const EXPORT_KEY = "penwold-export-preferences";
export const DEFAULT_EXPORT: ExportPreferences = { pdfStyles: {}, pdfStyleId: null, pdfPageSize: null };

const aMap: FieldReader<Record<string, unknown>> = (value) =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;

export type ExportPreferencesStore = PersistedStore<ExportPreferences>;

export function createExportStore(storage: KeyValueStorage | null, warn?: (line: string) => void): ExportPreferencesStore {
  return createPersistedStore<ExportPreferences>({
    key: EXPORT_KEY,
    version: 0,
    defaults: DEFAULT_EXPORT,
    storage,
    ...(warn ? { warn } : {}),
    fields: { pdfStyles: aMap, pdfStyleId: aTextOrNull, pdfPageSize: aTextOrNull },
  });
}
