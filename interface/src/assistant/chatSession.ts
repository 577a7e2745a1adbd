// One conversation's turn logic over the AI SDK's chat state: each turn posts
// the whole conversation to the chat route and the reply stream is read by
// the SDK's UI message stream reader (which also fails the turn on a chunk
// that names a part never started, and merges metadata key by key). On top of
// it: the default fields of every request, the single retry after an empty
// reply, the automatic resend once every approval of the last step is
// answered, and the wording of failures.

import { Chat } from "@ai-sdk/react";
import { lastAssistantMessageIsCompleteWithApprovalResponses, parseJsonEventStream, uiMessageChunkSchema, type ChatTransport, type UIMessage, type UIMessageChunk } from "ai";
import type { ProviderConfig, ResearchConfig } from "./activeConfig";
import { redact } from "./keyStore";

export type ChatMessage = UIMessage<ReplyMetadata>;

export interface ReplyMetadata {
  threadId?: string;
  usedContext?: string[];
  usage?: { costTier?: string; contextLabels?: string[]; estimatedCostUsd?: number; totalTokens?: number; modelRole?: string };
  provider?: string;
  model?: string;
  confirmationChoice?: string;
  [key: string]: unknown;
}

/** The fields every request carries, read at the moment of sending. */
export interface DefaultFields {
  /** Null only for the welcome chat, before there is a project. */
  projectId: string | null;
  documentId: string | null;
  threadId: string | null;
  newThread: boolean;
  config: ProviderConfig | null;
  researchConfig: ResearchConfig | null;
  language: string;
  usePenwoldRouter: boolean;
}

/** What a turn the writer sends adds to the default fields. */
export interface TurnFields {
  selectedText?: string | null;
  language?: string;
  boundedTurn?: boolean;
  useAdvancedGift?: boolean;
  confirmedContext?: { scope: string; originalRequest: string } | null;
  scan?: { documentId: string; prompt: string } | null;
}

export interface ChatSessionOptions {
  messages: ChatMessage[];
  defaults(): DefaultFields;
  /** Posts the body; resolves with the reply, whatever its status. */
  send(body: unknown, signal: AbortSignal): Promise<Response>;
  /** The reply ended normally and needs nothing of the writer: reload the project and the conversation. */
  onSettled(message: ChatMessage): void;
  /** The conversation id the service gave the reply. */
  onThreadId?(threadId: string): void;
  /** Keys to keep out of error texts. */
  secrets?(): string[];
  /** The longest wait between two redraws while text arrives (40 ms). */
  throttleMs?: number;
}

const ALPHANUMERIC = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

/** A 16-character id of letters and digits. */
export function messageId(random: () => number = Math.random): string {
  let id = "";
  for (let i = 0; i < 16; i += 1) id += ALPHANUMERIC[Math.floor(random() * ALPHANUMERIC.length)];
  return id;
}

const isToolPart = (part: ChatMessage["parts"][number]): part is Extract<ChatMessage["parts"][number], { toolCallId: string }> => part.type.startsWith("tool-");

/** A reply made only of step starts and blank text. */
export function isEmptyReply(message: ChatMessage): boolean {
  return message.parts.every((part) => part.type === "step-start" || (part.type === "text" && part.text.trim() === ""));
}

/** The reply waits on the writer: an approval, or a checklist proposal to answer. */
export function waitsOnWriter(message: ChatMessage): boolean {
  return message.parts.some((part) => isToolPart(part) && (part.state === "approval-requested" || part.type === "tool-suggest_checklist_item"));
}

export interface ChatErrorWording {
  text: string;
  detail: string | null;
}

const thousands = new Intl.NumberFormat("en");

/** The writer's wording of a failed turn's error text. */
export function wordChatError(errorText: string): ChatErrorWording {
  const prefix = "penwold-chat-error:";
  if (!errorText.startsWith(prefix)) return { text: errorText, detail: null };
  let payload: Record<string, unknown>;
  try {
    const parsed: unknown = JSON.parse(errorText.slice(prefix.length));
    if (parsed === null || typeof parsed !== "object" || typeof (parsed as { code?: unknown }).code !== "string") return { text: errorText, detail: null };
    payload = parsed as Record<string, unknown>;
  } catch {
    return { text: errorText, detail: null };
  }
  const text = (key: string) => (typeof payload[key] === "string" ? (payload[key] as string) : "");
  const provider = text("provider") || "The provider";
  const model = text("model") || "this model";
  const detail = text("detail") || null;
  const fallback = text("fallback") || errorText;
  switch (payload.code) {
    case "tokens_per_minute":
      if (typeof payload.limit === "number" && typeof payload.requested === "number")
        return {
          text: `${provider} allows ${thousands.format(payload.limit)} tokens per minute on this key, and this request needed ${thousands.format(payload.requested)}. The model is fine; the key's plan is the limit.`,
          detail,
        };
      return { text: `${provider} refused the request: it was larger than this key allows per minute for ${model}.`, detail };
    case "context_window":
      return { text: `This request was longer than ${model} can hold. Try a model with a larger context window.`, detail };
    default:
      return { text: fallback, detail };
  }
}

/** Reads the reply stream into UI message chunks; a chunk that is not JSON or does not match its type fails the turn. */
export function readReplyStream(body: ReadableStream<Uint8Array>): ReadableStream<UIMessageChunk> {
  return parseJsonEventStream({ stream: body, schema: uiMessageChunkSchema }).pipeThrough(
    new TransformStream({
      transform(chunk, controller) {
        if (!chunk.success) throw chunk.error;
        controller.enqueue(chunk.value as UIMessageChunk);
      },
    }),
  );
}

export function createChatSession(options: ChatSessionOptions): Chat<ChatMessage> {
  let retried = false;
  const scrub = (text: string) => redact(text, ...(options.secrets?.() ?? []));
  const transport: ChatTransport<ChatMessage> = {
    async sendMessages({ messages, abortSignal, body }) {
      const extras = (body ?? {}) as TurnFields & { retryVariation?: boolean };
      const request = { messages, ...options.defaults(), selectedText: null, ...extras };
      const reply = await options.send(request, abortSignal ?? new AbortController().signal);
      if (!reply.ok) throw new Error(scrub((await reply.text().catch(() => "")) || `The service answered ${reply.status}.`));
      if (!reply.body) throw new Error("The service sent no reply.");
      return readReplyStream(reply.body);
    },
    reconnectToStream: async () => null,
  };
  const chat: Chat<ChatMessage> = new Chat<ChatMessage>({
    messages: options.messages,
    generateId: () => messageId(),
    transport,
    sendAutomaticallyWhen: ({ messages }) => lastAssistantMessageIsCompleteWithApprovalResponses({ messages }),
    onData: () => {},
    onFinish: ({ message, isAbort, isError }) => {
      const threadId = message.metadata?.threadId;
      if (typeof threadId === "string" && threadId !== "") options.onThreadId?.(threadId);
      if (isAbort || isError || message.role !== "assistant") {
        retried = false;
        return;
      }
      if (waitsOnWriter(message)) return;
      if (isEmptyReply(message) && !retried) {
        retried = true;
        // Once the SDK has finished with this request.
        setTimeout(() => void chat.regenerate({ body: { retryVariation: true } }), 0);
        return;
      }
      retried = false;
      options.onSettled(message);
    },
  });
  return chat;
}

/** Marks a reply's approval answered; the SDK resends once every approval of the step is answered. */
export async function answerApproval(chat: Chat<ChatMessage>, approvalId: string, approved: boolean): Promise<void> {
  await chat.addToolApprovalResponse({ id: approvalId, approved });
}

/** The writer's wording of whatever stopped a turn. */
export function turnErrorText(error: Error | undefined, secrets: string[] = []): ChatErrorWording | null {
  if (!error) return null;
  const wording = wordChatError(error.message);
  return { text: redact(wording.text, ...secrets), detail: wording.detail === null ? null : redact(wording.detail, ...secrets) };
}
