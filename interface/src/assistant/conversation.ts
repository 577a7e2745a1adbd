// A loaded conversation as the service sends it, and the status line of a
// reply that has no text yet.

import type { ChatMessage, ReplyMetadata } from "./chatSession";

export interface LoadedConversation {
  threadId: string | null;
  title: string;
  messages: ChatMessage[];
}

export function readConversation(reply: unknown, defaultTitle: string): LoadedConversation {
  const body = reply !== null && typeof reply === "object" ? (reply as Record<string, unknown>) : {};
  const messages = Array.isArray(body.messages) ? (body.messages as unknown[]) : [];
  return {
    threadId: typeof body.threadId === "string" && body.threadId !== "" ? body.threadId : null,
    title: typeof body.title === "string" && body.title !== "" ? body.title : defaultTitle,
    messages: messages.filter(
      (message): message is ChatMessage =>
        message !== null && typeof message === "object" && typeof (message as ChatMessage).id === "string" && Array.isArray((message as ChatMessage).parts),
    ),
  };
}

export function messageText(message: ChatMessage): string {
  return message.parts.map((part) => (part.type === "text" ? part.text : "")).join("");
}

/** The catalog's words for the status line (progress per tool, and the fallbacks by question). */
export interface StatusWords {
  tools: Record<string, string>;
  working: string;
  fullProject: string;
  activeDocument: string;
  projectMemory: string;
  selectedText: string;
  thinking: string;
}

const NOT_PROGRESS = new Set(["suggest_checklist_item", "suggest_research", "suggest_document", "offer_document_scan"]);

const fold = (text: string) => text.normalize("NFD").replace(/\p{Diacritic}/gu, "").toLowerCase().trim();

/** The line shown while a reply has no text: its last tool call, else its status data, else by the question. */
export function statusLine(reply: ChatMessage | null, lastUserText: string, words: StatusWords): string {
  if (reply) {
    for (let i = reply.parts.length - 1; i >= 0; i -= 1) {
      const part = reply.parts[i]!;
      if (!part.type.startsWith("tool-")) continue;
      const name = part.type.slice(5);
      const tool = part as { state?: string; input?: Record<string, unknown> };
      if (NOT_PROGRESS.has(name) || tool.state === "approval-requested") continue;
      const word = words.tools[name] ?? words.working;
      const input = tool.input ?? {};
      const quoted = (value: unknown) => (typeof value === "string" && value !== "" ? `: “${value}”` : "");
      if (name === "search_project" || name === "search_sources") return word + quoted(input.query);
      if (name === "read_document" || name === "save_source") return word + quoted(input.title);
      if (name === "get_project_memory" && typeof input.kind === "string") return `${word}: ${input.kind}`;
      return word;
    }
    for (let i = reply.parts.length - 1; i >= 0; i -= 1) {
      const part = reply.parts[i]! as { type: string; data?: { text?: unknown } };
      if (part.type === "data-status" && typeof part.data?.text === "string") return part.data.text;
    }
  }
  switch (fold(lastUserText)) {
    case "use full project":
      return words.fullProject;
    case "use active document":
      return words.activeDocument;
    case "use project memory":
      return words.projectMemory;
    case "use selected text":
      return words.selectedText;
    default:
      return words.thinking;
  }
}

/** Lower case without diacritics: how choices and questions are compared. */
export const foldText = fold;

export type CostTier = "cheap" | "light" | "medium" | "heavy" | "confirm";

/** The reply's tier: the one sent, else derived from its estimated cost, else from its tokens. */
export function costTier(usage: ReplyMetadata["usage"] | undefined): CostTier | null {
  if (!usage) return null;
  const sent = usage.costTier;
  if (sent === "cheap" || sent === "light" || sent === "medium" || sent === "heavy" || sent === "confirm") return sent;
  const cost = usage.estimatedCostUsd;
  if (typeof cost === "number" && Number.isFinite(cost)) {
    if (cost >= 0.05) return "heavy";
    if (cost >= 0.01) return "medium";
    if (cost >= 0.001) return "light";
  }
  const tokens = usage.totalTokens;
  if (typeof tokens === "number" && tokens > 0) {
    if (tokens >= 9000) return "heavy";
    if (tokens >= 2500) return "medium";
    if (tokens >= 700) return "light";
    return "cheap";
  }
  return null;
}

export interface ConfirmationChoice {
  label: string;
  value: string;
  scope: "selected_text" | "active_document" | "project_memory" | "full_project";
  primary: boolean;
}

/** The catalog's words for the confirmation choices. */
export interface ChoiceWords {
  useSelectedText: string;
  activeDocument: string;
  useActiveDocument: string;
  projectMemory: string;
  useProjectMemory: string;
  fullProject: string;
  useFullProject: string;
}

const contextLabelsOf = (reply: ChatMessage) => [...(reply.metadata?.usage?.contextLabels ?? []), ...(reply.metadata?.usedContext ?? [])].filter((label): label is string => typeof label === "string");

/** The choices a `confirm` reply offers: only the selected text when it is about the passage, else the three scopes. */
export function confirmationChoices(reply: ChatMessage, words: ChoiceWords): ConfirmationChoice[] {
  const aboutPassage = contextLabelsOf(reply).some((label) => fold(label).includes("selected text")) && /selected|selezion|passaggio/.test(fold(messageText(reply)));
  if (aboutPassage) return [{ label: words.useSelectedText, value: words.useSelectedText, scope: "selected_text", primary: true }];
  return [
    { label: words.activeDocument, value: words.useActiveDocument, scope: "active_document", primary: true },
    { label: words.projectMemory, value: words.useProjectMemory, scope: "project_memory", primary: false },
    { label: words.fullProject, value: words.useFullProject, scope: "full_project", primary: false },
  ];
}

/** The choice already made for a confirmation: the recorded one, else the one the next question repeats. */
export function confirmationMade(reply: ChatMessage, nextUser: ChatMessage | undefined, choices: ConfirmationChoice[]): string | null {
  const recorded = reply.metadata?.confirmationChoice;
  if (typeof recorded === "string" && recorded !== "") return recorded;
  if (!nextUser) return null;
  const asked = fold(messageText(nextUser));
  return choices.find((choice) => fold(choice.value) === asked)?.label ?? null;
}

/** The text of the nearest earlier non-empty question before `index`. */
export function originalRequest(messages: ChatMessage[], index: number): string | null {
  for (let i = index - 1; i >= 0; i -= 1) {
    const message = messages[i]!;
    if (message.role === "user" && messageText(message).trim() !== "") return messageText(message).trim();
  }
  return null;
}

export interface FooterLabel {
  /** "Read", "Scan" or "Offered scan" before a document name, else empty. */
  word: string;
  /** The label's text, or the document's name (shown in the accent colour). */
  text: string;
  document: boolean;
}

/** The context labels of a reply's footer, de-duplicated, with document names picked out. */
export function footerLabels(labels: readonly string[], currentDocument: string): FooterLabel[] {
  const seen = new Set<string>();
  const out: FooterLabel[] = [];
  for (const raw of labels) {
    const label = raw.trim();
    if (label === "" || seen.has(label)) continue;
    seen.add(label);
    const verb = /^(Read|Scan|Offered scan): (.+)$/.exec(label);
    if (verb) out.push({ word: verb[1]!, text: verb[2]!, document: true });
    else if (label === "Current document") out.push({ word: "", text: currentDocument, document: true });
    else if (label.startsWith("Document:") && label.slice(9).trim() !== "") out.push({ word: "", text: label.slice(9).trim(), document: true });
    else out.push({ word: "", text: label, document: false });
  }
  return out;
}

/** A snippet cut into plain and marked runs: every case-insensitive occurrence of the query is marked. */
export function markMatches(snippet: string, query: string): { text: string; marked: boolean }[] {
  const needle = query.trim().toLowerCase();
  if (needle === "") return snippet === "" ? [] : [{ text: snippet, marked: false }];
  const haystack = snippet.toLowerCase();
  const runs: { text: string; marked: boolean }[] = [];
  let from = 0;
  for (let at = haystack.indexOf(needle); at !== -1; at = haystack.indexOf(needle, at + needle.length)) {
    if (at > from) runs.push({ text: snippet.slice(from, at), marked: false });
    runs.push({ text: snippet.slice(at, at + needle.length), marked: true });
    from = at + needle.length;
  }
  if (from < snippet.length) runs.push({ text: snippet.slice(from), marked: false });
  return runs;
}

export interface ConversationThread {
  id: string;
  title: string;
  updatedAt: string;
  messageCount: number;
}

export interface ThreadSearchHit {
  threadId: string;
  title: string;
  snippet: string;
  updatedAt: string;
  matchCount: number;
  matchMessageId?: string;
}

const record = (value: unknown): Record<string, unknown> => (value !== null && typeof value === "object" ? (value as Record<string, unknown>) : {});
const str = (value: unknown) => (typeof value === "string" ? value : "");
const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function readThreads(reply: unknown): ConversationThread[] {
  const threads = record(reply).threads;
  return (Array.isArray(threads) ? threads : [])
    .map(record)
    .filter((thread) => str(thread.id) !== "")
    .map((thread) => ({ id: str(thread.id), title: str(thread.title), updatedAt: str(thread.updatedAt), messageCount: num(thread.messageCount) }));
}

export function readHits(reply: unknown): ThreadSearchHit[] {
  const results = record(reply).results;
  return (Array.isArray(results) ? results : [])
    .map(record)
    .filter((hit) => str(hit.threadId) !== "")
    .map((hit) => ({
      threadId: str(hit.threadId),
      title: str(hit.title),
      snippet: str(hit.snippet),
      updatedAt: str(hit.updatedAt),
      matchCount: num(hit.matchCount),
      ...(str(hit.matchMessageId) !== "" ? { matchMessageId: str(hit.matchMessageId) } : {}),
    }));
}

/** A list date: hour and minute when it is today, else day and short month. */
export function listDate(iso: string, now: Date = new Date(), locale?: string): string {
  const when = new Date(iso);
  if (Number.isNaN(when.getTime())) return "";
  const today = when.getFullYear() === now.getFullYear() && when.getMonth() === now.getMonth() && when.getDate() === now.getDate();
  return today
    ? when.toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" })
    : when.toLocaleDateString(locale, { day: "numeric", month: "short" });
}

const CHECK_CATEGORIES = new Set(["structure", "source", "continuity", "style", "decision", "risk"]);

/** A checklist proposal's category, `risk` when it is not one of the known ones. */
export function checkCategory(category: unknown): string {
  return typeof category === "string" && CHECK_CATEGORIES.has(category) ? category : "risk";
}
