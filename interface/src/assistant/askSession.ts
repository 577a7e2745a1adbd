// One question over the ask route: the request body, the event stream read
// event by event (the data lines of an event joined with line breaks and read
// as one JSON object), the phases and the partial answer handed out as they
// arrive, and every way it can end worded for the writer.

import type { ProviderConfig } from "./activeConfig";
import { redact } from "./keyStore";

export const ASK_PHASES = ["reading-document", "updating-memory", "loading-context", "asking-model", "saving-answer"] as const;
export type AskPhase = (typeof ASK_PHASES)[number];

export interface AskSuggestion {
  title: string;
  description?: string;
  category?: string;
  content?: string;
  evidence?: string;
}

export interface AskResult {
  ok: true;
  threadId: string | null;
  answer: string;
  basis: string[];
  limits: string[];
  confidence: string;
  checklistSuggestion?: AskSuggestion;
  researchRequest?: Record<string, unknown>;
  charterSuggestion?: AskSuggestion;
  usage?: { inputTokens?: number; outputTokens?: number; totalTokens?: number; [key: string]: unknown };
  provider?: string;
  model?: string;
}

export interface AskError {
  provider?: string;
  model?: string;
  type: string;
  message: string;
  detail?: string;
}

export type AskOutcome = { kind: "result"; result: AskResult } | { kind: "error"; error: AskError } | { kind: "stopped" };

export interface AskInput {
  projectId: string;
  documentId: string | null;
  threadId: string | null;
  question: string;
  displayQuestion: string;
  selectedText: string | null;
  contextLevel: string;
  researchProvider: { provider: string; configured: boolean };
}

export function askBody(input: AskInput, config: ProviderConfig | null): { input: AskInput; config: ProviderConfig | null; reviewWithMemory: false } {
  return { input, config, reviewWithMemory: false };
}

/** The writer's words for the ways a stream can fail. */
export interface AskFailureWords {
  openFailed: string;
  closedEarly: string;
  notCompleted: string;
  unexpected: string;
}

/** Reads an event stream into JSON objects, one per event; an event that is not JSON is skipped. */
export async function* readAskEvents(body: ReadableStream<Uint8Array>): AsyncGenerator<Record<string, unknown>> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let buffer = "";
  const take = (block: string): Record<string, unknown> | null => {
    const data = block
      .split("\n")
      .filter((line) => line.startsWith("data:"))
      .map((line) => line.slice(5).replace(/^ /, ""));
    if (data.length === 0) return null;
    try {
      const parsed: unknown = JSON.parse(data.join("\n"));
      return parsed !== null && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : null;
    } catch {
      return null;
    }
  };
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      buffer += decoder.decode(value, { stream: true }).replace(/\r\n?/g, "\n");
      for (let end = buffer.indexOf("\n\n"); end !== -1; end = buffer.indexOf("\n\n")) {
        const event = take(buffer.slice(0, end));
        buffer = buffer.slice(end + 2);
        if (event) yield event;
      }
    }
    const last = take(buffer);
    if (last) yield last;
  } finally {
    reader.releaseLock();
  }
}

const texts = (value: unknown) => (Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === "string" && entry.trim() !== "") : []);
const str = (value: unknown) => (typeof value === "string" ? value : undefined);
const record = (value: unknown) => (value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined);

function readSuggestion(value: unknown): AskSuggestion | undefined {
  const body = record(value);
  const title = str(body?.title);
  if (!body || !title) return undefined;
  const out: AskSuggestion = { title };
  for (const key of ["description", "category", "content", "evidence"] as const) {
    const field = str(body[key]);
    if (field) out[key] = field;
  }
  return out;
}

function readError(value: unknown, words: AskFailureWords): AskError {
  const body = record(value) ?? {};
  const out: AskError = { type: str(body.type) || "unknown", message: str(body.message) || words.notCompleted };
  for (const key of ["provider", "model", "detail"] as const) {
    const field = str(body[key]);
    if (field) out[key] = field;
  }
  return out;
}

/** An AskResult or AskError as the stream's `result` event carries it. */
export function readAskResponse(value: unknown, words: AskFailureWords): AskOutcome {
  const body = record(value);
  if (!body || body.ok !== true) return { kind: "error", error: readError(body?.error, words) };
  const result: AskResult = {
    ok: true,
    threadId: str(body.threadId) || null,
    answer: str(body.answer) ?? "",
    basis: texts(body.basis),
    limits: texts(body.limits),
    confidence: str(body.confidence) ?? "",
  };
  const checklist = readSuggestion(body.checklistSuggestion);
  if (checklist) result.checklistSuggestion = checklist;
  const charter = readSuggestion(body.charterSuggestion);
  if (charter) result.charterSuggestion = charter;
  const research = record(body.researchRequest);
  if (research) result.researchRequest = research;
  const usage = record(body.usage);
  if (usage) result.usage = usage;
  const provider = str(body.provider);
  if (provider) result.provider = provider;
  const model = str(body.model);
  if (model) result.model = model;
  return { kind: "result", result };
}

export interface AskRun {
  send(body: unknown, signal: AbortSignal): Promise<Response>;
  body: unknown;
  signal: AbortSignal;
  words: AskFailureWords;
  onPhase(phase: AskPhase): void;
  onPartial(answer: string): void;
  /** Keys to keep out of error texts. */
  secrets?: string[];
}

/** Posts the question and follows its stream to the end. */
export async function runAsk(run: AskRun): Promise<AskOutcome> {
  const scrub = (error: AskError): AskError => ({
    ...error,
    message: redact(error.message, ...(run.secrets ?? [])),
    ...(error.detail ? { detail: redact(error.detail, ...(run.secrets ?? [])) } : {}),
  });
  const failed = (message: string, detail?: string): AskOutcome => ({ kind: "error", error: scrub({ type: "unknown", message, ...(detail ? { detail } : {}) }) });
  let reply: Response;
  try {
    reply = await run.send(run.body, run.signal);
  } catch (error) {
    if (run.signal.aborted) return { kind: "stopped" };
    return failed(run.words.notCompleted, error instanceof Error && error.message ? error.message : run.words.unexpected);
  }
  if (!reply.ok || !reply.body) return failed(run.words.openFailed);
  try {
    for await (const event of readAskEvents(reply.body)) {
      if (run.signal.aborted) return { kind: "stopped" };
      switch (event.type) {
        case "phase":
          if ((ASK_PHASES as readonly string[]).includes(event.phase as string)) run.onPhase(event.phase as AskPhase);
          break;
        case "partial":
          if (typeof event.answer === "string") run.onPartial(event.answer);
          break;
        case "result": {
          const outcome = readAskResponse(event.response, run.words);
          return outcome.kind === "error" ? { kind: "error", error: scrub(outcome.error) } : outcome;
        }
        case "error":
          return { kind: "error", error: scrub(readError(event.error, run.words)) };
      }
    }
  } catch (error) {
    if (run.signal.aborted) return { kind: "stopped" };
    return failed(run.words.notCompleted, error instanceof Error && error.message ? error.message : run.words.unexpected);
  }
  if (run.signal.aborted) return { kind: "stopped" };
  return failed(run.words.closedEarly);
}
