import { describe, expect, it, vi } from "vitest";
import { runAsk, type AskOutcome } from "./askSession";

const words = { openFailed: "open failed", closedEarly: "closed early", notCompleted: "not completed", unexpected: "unexpected" };

/** An event stream cut into arbitrary pieces, as a network would deliver it. */
function stream(text: string, pieces = 7): Response {
  const bytes = new TextEncoder().encode(text);
  const size = Math.ceil(bytes.length / pieces);
  return new Response(
    new ReadableStream({
      start(controller) {
        for (let at = 0; at < bytes.length; at += size) controller.enqueue(bytes.slice(at, at + size));
        controller.close();
      },
    }),
  );
}
const event = (value: unknown) => `data: ${JSON.stringify(value)}\n\n`;

async function ask(reply: Response | Error, signal = new AbortController().signal) {
  const phases: string[] = [];
  const partials: string[] = [];
  const outcome = await runAsk({
    send: async () => {
      if (reply instanceof Error) throw reply;
      return reply;
    },
    body: {},
    signal,
    words,
    onPhase: (phase) => phases.push(phase),
    onPartial: (answer) => partials.push(answer),
    secrets: ["sk-secret"],
  });
  return { outcome, phases, partials };
}

describe("the ask stream", () => {
  it("hands out phases and partial answers, joins an event's data lines, and ends with the result", async () => {
    const result = { ok: true, threadId: "r1", answer: "It is about the sea.", basis: ["Chapter 1"], limits: [], confidence: "high", usage: { totalTokens: 12 } };
    const multiLine = `data: {"type": "result",\ndata:  "response": ${JSON.stringify(result)}}\n\n`;
    const { outcome, phases, partials } = await ask(stream(event({ type: "phase", phase: "loading-context" }) + event({ type: "partial", answer: "It is" }) + "data: not json\n\n" + event({ type: "phase", phase: "saving-answer" }) + multiLine));
    expect(phases).toEqual(["loading-context", "saving-answer"]);
    expect(partials).toEqual(["It is"]);
    expect(outcome).toEqual({ kind: "result", result: { ok: true, threadId: "r1", answer: "It is about the sea.", basis: ["Chapter 1"], limits: [], confidence: "high", usage: { totalTokens: 12 } } });
  });

  it.each<[string, Response | Error, AskOutcome]>([
    ["a refused request", new Response("nope", { status: 500 }), { kind: "error", error: { type: "unknown", message: "open failed" } }],
    ["a stream that ends without a result", stream(event({ type: "phase", phase: "asking-model" })), { kind: "error", error: { type: "unknown", message: "closed early" } }],
    ["an error event", stream(event({ type: "error", error: { type: "timeout", message: "slow", provider: "openai" } })), { kind: "error", error: { type: "timeout", message: "slow", provider: "openai" } }],
    ["a failed result", stream(event({ type: "result", response: { ok: false, error: { type: "fiction", message: "Key sk-secret refused" } } })), { kind: "error", error: { type: "fiction", message: "Key [key] refused" } }],
    ["a network failure", new TypeError("Failed to fetch"), { kind: "error", error: { type: "unknown", message: "not completed", detail: "Failed to fetch" } }],
  ])("%s", async (_case, reply, expected) => {
    const { outcome } = await ask(reply);
    expect(outcome).toEqual(expected);
  });

  it("a stopped request is dropped, whatever arrived", async () => {
    const abort = new AbortController();
    const onPartial = vi.fn();
    let push: (text: string) => void = () => {};
    const body = new ReadableStream<Uint8Array>({ start: (controller) => void (push = (text) => controller.enqueue(new TextEncoder().encode(text))) });
    const running = runAsk({ send: async () => new Response(body), body: {}, signal: abort.signal, words, onPhase: () => {}, onPartial });
    push(event({ type: "partial", answer: "Half" }));
    await new Promise((resolve) => setTimeout(resolve, 10));
    abort.abort();
    push(event({ type: "result", response: { ok: true, answer: "Whole" } }));
    expect(await running).toEqual({ kind: "stopped" });
  });
});
