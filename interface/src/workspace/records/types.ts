// The records the interface exchanges with the service and keeps in memory.
// Field names are the JSON keys on the wire.

import type { TextStats } from "../../lib/text";

/** A timestamp: a Date after a workspace load or a document pulse, ISO-8601 text elsewhere. */
export type Timestamp = Date | string;

export type ProjectKind = "fiction" | "nonfiction" | "script" | "comic" | "game" | "other";
export type ProjectLanguage = "auto" | "it" | "en" | "fr" | "es" | "de" | "pt";
export type NodeKind = "folder" | "document";
export type SystemRole = "characters" | "locations" | "periods" | "charter" | "sources";
export type DocumentStatus = "draft" | "canon" | "material";
export type ScanState = "fresh" | "outdated" | "never_scanned" | "empty" | "unread";
export type CardType = "character" | "location" | "period" | "charter" | "source";
export type CardStatus = "to_verify" | "canon" | "unused";

export interface ConnectorActivity {
  client?: string | null;
  lastReadAt?: Timestamp | null;
  lastWriteAt?: Timestamp | null;
}

export interface TextMetrics {
  characters: number;
  characters_without_spaces: number;
  words: number;
  sentences: number;
  paragraphs: number;
  lines: number;
  pages: number;
}
export type MetricName = keyof TextMetrics;

export type { TextStats };

export interface WritingGoal {
  id: string;
  scope: "project" | "document";
  state: string;
  metric: MetricName;
  targetValue: number;
  baselineValue: number;
  scheduleKind: "none" | "duration" | "deadline";
  durationValue?: number | null;
  durationUnit?: "hours" | "days" | "weeks" | null;
  deadlineAt?: Timestamp | null;
  periodStartedAt?: Timestamp | null;
  documentId?: string | null;
}

export interface Intake {
  contentKind: string;
  synopsis: string;
  fictionJson: string;
  nonfictionJson: string;
  evidenceJson: string;
  createdAt: Timestamp;
}

export interface DocumentNode {
  id: string;
  projectId: string;
  parentId: string | null;
  nodeKind: NodeKind;
  systemRole: SystemRole | null;
  title: string;
  status: DocumentStatus;
  sortOrder: number;
  createdAt: Timestamp;
  updatedAt: Timestamp;
  deletedAt?: Timestamp | null;
  scanState: ScanState;
  connectorActivity?: ConnectorActivity | null;
  writingGoals: WritingGoal[];
  intakes: Intake[];
  versionCount: number;
  preview: string;
  metrics?: TextMetrics;
  stats?: TextStats;
  contentJson?: string;
  contentText?: string;
}

export interface CardBase {
  id: string;
  sortOrder: number;
  profileDocument?: { id: string; parentId: string | null } | null;
}

export interface CharacterCard extends CardBase {
  name: string;
  aliasesJson: string;
  summary: string;
  characteristics: string;
  role: "protagonist" | "narrator" | "antagonist" | "supporting" | "mentioned" | "unknown";
  pov: "viewpoint" | "secondary_viewpoint" | "mentioned_only" | "not_pov" | "unknown";
  status: CardStatus;
  evidenceJson: string;
  sourceDocumentsJson: string;
}

export interface LocationCard extends CardBase {
  name: string;
  aliasesJson: string;
  summary: string;
  status: CardStatus;
  evidenceJson: string;
  sourceDocumentsJson: string;
}

export interface Period extends CardBase {
  name: string;
  status: CardStatus;
  summary: string;
  evidenceJson: string;
  sourceDocumentsJson: string;
}

export interface CharterItem extends CardBase {
  title: string;
  content: string;
  evidence: string;
  category: "narrative_mode" | "tone" | "style" | "reader" | "watchlist";
  state: "open" | "accepted" | "resolved" | "dismissed";
  /** When the rule was last changed (the rules in force are the newest). */
  updatedAt?: Timestamp | null;
  /** The document the rule was proposed from; null for a project-level rule. */
  document?: { id?: string; title: string } | null;
}

export interface BibliographyItem extends CardBase {
  title: string;
  type: "web" | "book" | "article" | "archive" | "note" | "other";
  author: string;
  year: string;
  url: string;
  publisher: string;
  summary: string;
  relevance: string;
  reliability: "low" | "medium" | "high";
  quote: string;
  documentId: string | null;
  createdBy?: string | null;
}

export interface Evidence {
  id: string;
  excerpt: string;
  documentId: string | null;
  documentTitle: string | null;
  textHash: string | null;
  createdAt: string | null;
  source: string | null;
  status: "verified" | "missing" | "needs_check";
  verifiedAt: string | null;
  documentUpdatedAt: string | null;
}

export interface Annotation {
  id: string;
  documentId: string;
  rangeFrom: number;
  rangeTo: number;
  quote: string;
  body: string;
  state: string;
}

export interface ChecklistItem {
  id: string;
  documentId: string | null;
  title: string;
  description: string;
  category: "structure" | "source" | "continuity" | "style" | "decision" | "risk";
  state: "open" | "accepted" | "resolved" | "dismissed";
  /** The document the item belongs to, as the service names it; null for a project-level item. */
  document?: { id?: string; title: string } | null;
}

export interface Project {
  id: string;
  name: string;
  kind: ProjectKind;
  language: ProjectLanguage;
  isSample: boolean;
  publishingJson: string;
  documents: DocumentNode[];
  characters: CharacterCard[];
  locations: LocationCard[];
  periods: Period[];
  charterItems: CharterItem[];
  bibliographyItems: BibliographyItem[];
  annotations: Annotation[];
  checklistItems: ChecklistItem[];
  writingGoals: WritingGoal[];
}

export interface UserSettings {
  version: number;
  [section: string]: unknown;
}

export interface Announcement {
  id: string;
  title: string;
  body: string;
  severity: "info" | "warning" | "critical";
  startsAt: Timestamp;
  active: boolean;
  read: boolean;
  dismissed: boolean;
}

export interface WorkspacePayload {
  projects: Project[];
  userSettings: UserSettings | null;
  announcements: Announcement[];
  ownerId: string;
}

export interface DocumentContent {
  id: string;
  contentJson: string;
  contentText: string;
  intakes: Intake[];
  synopsis: string | null;
  updatedAt: Timestamp;
}

export type SaveResult =
  | { ok: true; updatedAt: Date; title?: string; scanState?: ScanState; autoVersionCreated?: boolean }
  | { ok: false; reason: "conflict"; writtenBy: string | null };

export interface DocumentVersion {
  id: string;
  kind: string;
  summary: string;
  createdAt: Timestamp;
  wordCount: number;
  contentJson?: string;
  contentText?: string;
}

export interface ProjectPulse {
  revision?: string | null;
  rows: number;
}

export interface DocumentPulse {
  documentId: string;
  updatedAt: Timestamp;
  connectorActivity?: ConnectorActivity | null;
}

export interface TrashedProject {
  id: string;
  name: string;
  deletedAt: Timestamp;
}

export interface TrashedDocument {
  id: string;
  title: string;
  nodeKind: NodeKind;
  projectName: string;
  itemsInside: number;
  deletedAt: Timestamp;
}

export interface TrashListing {
  projects: TrashedProject[];
  documents: TrashedDocument[];
}
