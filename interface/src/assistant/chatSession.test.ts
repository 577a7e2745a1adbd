import { describe, expect, it, vi } from "vitest";
import { createChatSession, isEmptyReply, messageId, wordChatError, type ChatMessage, type DefaultFields } from "./chatSession";

const DEFAULTS: DefaultFields = {
  projectId: "p1",
  documentId: "d1",
  threadId: "t1",
  newThread: false,
  config: { provider: "openai", apiKey: "sk-secret-123", model: "gpt-5.4", reasoningEffort: "default" },
  researchConfig: null,
  language: "auto",
  usePenwoldRouter: true,
};

/** A reply stream made of the given chunks, as the service sends it. */
function streamReply(chunks: object[], status = 200): Response {
  const text = chunks.map((chunk) => `data: ${JSON.stringify(chunk)}\n\n`).join("") + "data: [DONE]\n\n";
  return new Response(text, { status, headers: { "Content-Type": "text/event-stream" } });
}

const textReply = (id: string, text: string, threadId = "t9") => [
  { type: "start", messageId: id, messageMetadata: { threadId } },
  { type: "start-step" },
  { type: "text-start", id: "x" },
  { type: "text-delta", id: "x", delta: text },
  { type: "text-end", id: "x" },
  { type: "finish-step" },
  { type: "finish", finishReason: "stop", messageMetadata: { usage: { totalTokens: 900 } } },
];

function session(replies: Response[]) {
  const bodies: Record<string, unknown>[] = [];
  const settled = vi.fn();
  const threadIds: string[] = [];
  const chat = createChatSession({
    messages: [],
    defaults: () => DEFAULTS,
    send: async (body) => {
      bodies.push(JSON.parse(JSON.stringify(body)));
      const reply = replies.shift();
      if (!reply) throw new Error("no scripted reply left");
      return reply;
    },
    onSettled: settled,
    onThreadId: (id) => threadIds.push(id),
    secrets: () => ["sk-secret-123"],
  });
  const idle = async () => {
    for (let i = 0; i < 50 && (chat.status === "submitted" || chat.status === "streaming" || replies.length > 0 || bodies.length === 0); i += 1)
      await new Promise((resolve) => setTimeout(resolve, 5));
    await new Promise((resolve) => setTimeout(resolve, 20));
  };
  return { chat, bodies, settled, threadIds, idle };
}

const userText = (text: string): ChatMessage => ({ id: messageId(), role: "user", parts: [{ type: "text", text }] });

describe("a turn", () => {
  it("posts the conversation with the default fields and the turn's own, and streams the reply in", async () => {
    const { chat, bodies, settled, threadIds, idle } = session([streamReply(textReply("r1", "It is about **a harbour**."))]);
    await chat.sendMessage(userText("What is this chapter about?"), { body: { selectedText: "the quay", boundedTurn: true } });
    await idle();
    expect(bodies).toHaveLength(1);
    expect(bodies[0]).toMatchObject({ ...DEFAULTS, selectedText: "the quay", boundedTurn: true });
    expect((bodies[0]!.messages as ChatMessage[]).map((m) => m.role)).toEqual(["user"]);
    const reply = chat.messages.at(-1)!;
    expect(reply.id).toBe("r1");
    expect(reply.parts.filter((p) => p.type === "text").map((p) => (p as { text: string }).text)).toEqual(["It is about **a harbour**."]);
    // Metadata from start and finish is merged.
    expect(reply.metadata).toMatchObject({ threadId: "t9", usage: { totalTokens: 900 } });
    expect(threadIds).toEqual(["t9"]);
    expect(settled).toHaveBeenCalledTimes(1);
    expect(chat.status).toBe("ready");
  });

  it("retries an empty reply once with retryVariation and the default fields only; a second empty reply stays", async () => {
    const empty = [{ type: "start", messageId: "e1" }, { type: "start-step" }, { type: "finish" }];
    const { chat, bodies, idle } = session([streamReply(empty), streamReply([{ ...empty[0], messageId: "e2" }, ...empty.slice(1)])]);
    await chat.sendMessage(userText("Hello"), { body: { boundedTurn: true } });
    await idle();
    expect(bodies).toHaveLength(2);
    expect(bodies[1]).toMatchObject({ retryVariation: true, selectedText: null });
    expect(bodies[1]).not.toHaveProperty("boundedTurn");
    // The empty reply was not sent back.
    expect((bodies[1]!.messages as ChatMessage[]).map((m) => m.role)).toEqual(["user"]);
    expect(chat.messages.map((m) => m.id).at(-1)).toBe("e2");
    expect(isEmptyReply(chat.messages.at(-1)!)).toBe(true);
  });

  it("waits on an approval without retry or reload, and resends the answered message by itself", async () => {
    const asking = [
      { type: "start", messageId: "a1" },
      { type: "start-step" },
      { type: "tool-input-start", toolCallId: "c1", toolName: "read_document" },
      { type: "tool-input-available", toolCallId: "c1", toolName: "read_document", input: { title: "Chapter 2", documentId: "d2" } },
      { type: "tool-approval-request", approvalId: "ap1", toolCallId: "c1" },
      { type: "finish-step" },
      { type: "finish", finishReason: "tool-calls" },
    ];
    const { chat, bodies, settled, idle } = session([streamReply(asking), streamReply(textReply("a1", "Chapter 2 is set at sea."))]);
    await chat.sendMessage(userText("Compare with chapter 2"));
    await idle();
    expect(bodies).toHaveLength(1);
    expect(settled).not.toHaveBeenCalled();
    const part = chat.messages.at(-1)!.parts.find((p) => p.type === "tool-read_document") as { state: string; approval: { id: string } };
    expect(part.state).toBe("approval-requested");
    expect(part.approval.id).toBe("ap1");

    await chat.addToolApprovalResponse({ id: "ap1", approved: true });
    await idle();
    expect(bodies).toHaveLength(2);
    const sent = bodies[1]!.messages as ChatMessage[];
    const answered = sent.at(-1)!.parts.find((p) => p.type === "tool-read_document") as { state: string; approval: { approved: boolean } };
    expect(answered).toMatchObject({ state: "approval-responded", approval: { approved: true } });
    expect(settled).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a delta for a text never started", [{ type: "start", messageId: "b1" }, { type: "text-delta", id: "nope", delta: "x" }], /missing text part/],
    ["an error event", [{ type: "start", messageId: "b2" }, { type: "error", errorText: "penwold-chat-error:" + JSON.stringify({ code: "context_window", model: "gpt-5.4" }) }], /longer than gpt-5.4 can hold/],
  ])("fails the turn on %s", async (_name, chunks, wording) => {
    const { chat, settled, idle } = session([streamReply(chunks)]);
    await chat.sendMessage(userText("Hi"));
    await idle();
    expect(chat.status).toBe("error");
    expect(wordChatError(chat.error!.message).text).toMatch(wording);
    expect(settled).not.toHaveBeenCalled();
  });

  it("takes a refused request's body as the error, without the key in it", async () => {
    const { chat, idle } = session([new Response("bad key sk-secret-123 for openai", { status: 401 })]);
    await chat.sendMessage(userText("Hi"));
    await idle();
    expect(chat.status).toBe("error");
    expect(chat.error!.message).toBe("bad key [key] for openai");
  });
});

describe("chat error wording", () => {
  const prefixed = (payload: unknown) => "penwold-chat-error:" + JSON.stringify(payload);
  it.each([
    [prefixed({ code: "context_window", model: "claude-opus-5" }), "This request was longer than claude-opus-5 can hold. Try a model with a larger context window."],
    [prefixed({ code: "tokens_per_minute", provider: "Groq", limit: 6000, requested: 12500 }), "Groq allows 6,000 tokens per minute on this key, and this request needed 12,500. The model is fine; the key's plan is the limit."],
    [prefixed({ code: "tokens_per_minute", provider: "Groq", model: "llama-3.1-8b-instant" }), "Groq refused the request: it was larger than this key allows per minute for llama-3.1-8b-instant."],
    [prefixed({ code: "quota", fallback: "The key has run out of credit." }), "The key has run out of credit."],
    [prefixed({ model: "x" }), prefixed({ model: "x" })],
    ["penwold-chat-error:not json", "penwold-chat-error:not json"],
    ["Plain failure", "Plain failure"],
  ])("%s", (input, expected) => {
    expect(wordChatError(input).text).toBe(expected);
  });

  it("keeps the detail apart", () => {
    expect(wordChatError(prefixed({ code: "context_window", model: "m", detail: "413 from upstream" })).detail).toBe("413 from upstream");
  });
});
