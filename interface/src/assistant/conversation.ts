// A loaded conversation as the service sends it, and the status line of a
// reply that has no text yet.

import type { ChatMessage } from "./chatSession";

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
