// Filling in what a reply left out, so that the rest of the interface can read
// every record without guards: absent lists are empty, absent optionals null.

import type { DocumentNode, Project, ProjectKind, ProjectLanguage, WorkspacePayload } from "./types";

const KINDS = new Set(["fiction", "nonfiction", "script", "comic", "game", "other"]);
const LANGUAGES = new Set(["auto", "it", "en", "fr", "es", "de", "pt"]);
const list = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

export function normalizeNode(raw: Partial<DocumentNode> & Record<string, unknown>): DocumentNode {
  return {
    ...raw,
    id: String(raw.id ?? ""),
    projectId: String(raw.projectId ?? ""),
    parentId: raw.parentId ?? null,
    nodeKind: raw.nodeKind === "folder" ? "folder" : "document",
    systemRole: raw.systemRole ?? null,
    title: typeof raw.title === "string" ? raw.title : "",
    status: raw.status === "canon" || raw.status === "material" ? raw.status : "draft",
    sortOrder: typeof raw.sortOrder === "number" ? raw.sortOrder : 0,
    createdAt: raw.createdAt ?? "",
    updatedAt: raw.updatedAt ?? "",
    scanState: raw.scanState ?? "never_scanned",
    connectorActivity: raw.connectorActivity ?? null,
    writingGoals: list(raw.writingGoals),
    intakes: list(raw.intakes),
    versionCount: typeof raw.versionCount === "number" ? raw.versionCount : 0,
    preview: typeof raw.preview === "string" ? raw.preview : "",
  } as DocumentNode;
}

export function normalizeProject(raw: Partial<Project> & Record<string, unknown>): Project {
  return {
    ...raw,
    id: String(raw.id ?? ""),
    name: typeof raw.name === "string" ? raw.name : "",
    kind: (KINDS.has(String(raw.kind)) ? raw.kind : "other") as ProjectKind,
    language: (LANGUAGES.has(String(raw.language)) ? raw.language : "auto") as ProjectLanguage,
    isSample: raw.isSample === true,
    publishingJson: typeof raw.publishingJson === "string" ? raw.publishingJson : "{}",
    documents: list<Record<string, unknown>>(raw.documents).map((node) => normalizeNode(node)),
    characters: list(raw.characters),
    locations: list(raw.locations),
    periods: list(raw.periods),
    charterItems: list(raw.charterItems),
    bibliographyItems: list(raw.bibliographyItems),
    annotations: list(raw.annotations),
    checklistItems: list(raw.checklistItems),
    writingGoals: list(raw.writingGoals),
  };
}

export function normalizePayload(raw: unknown): WorkspacePayload {
  const value = (typeof raw === "object" && raw !== null ? raw : {}) as Record<string, unknown>;
  return {
    projects: list<Record<string, unknown>>(value.projects).map((p) => normalizeProject(p)),
    userSettings: (value.userSettings ?? null) as WorkspacePayload["userSettings"],
    announcements: list(value.announcements),
    ownerId: typeof value.ownerId === "string" ? value.ownerId : "",
  };
}
