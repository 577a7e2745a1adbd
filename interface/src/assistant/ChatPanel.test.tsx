import { I18nProvider } from "@lingui/react";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../catalog/i18n";
import { ChatPanel, type DraftPrompt } from "./ChatPanel";
import { AssistantContext, type AssistantServices } from "./context";
import { createProviderKeyStore } from "./keyStore";
import type { AssistantSettings } from "./settingsTypes";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const settle = (ms = 30) => act(async () => new Promise((resolve) => setTimeout(resolve, ms)));

function reply(text: string) {
  const chunks = [
    { type: "start", messageId: `r${Math.random().toString(36).slice(2, 8)}`, messageMetadata: { threadId: "t1" } },
    { type: "start-step" },
    { type: "text-start", id: "a" },
    { type: "text-delta", id: "a", delta: text },
    { type: "text-end", id: "a" },
    { type: "finish" },
  ];
  return new Response(chunks.map((chunk) => `data: ${JSON.stringify(chunk)}\n\n`).join(""), { status: 200 });
}

async function mount(options: { key?: string; draftPrompt?: DraftPrompt; preview?: unknown }) {
  let settings: AssistantSettings = { activeProvider: "gemini", models: {}, reasoningEfforts: {}, contextLevel: "medium", usePenwoldRouter: true, boundedTurns: false, activeResearchProvider: "none" };
  const keys = createProviderKeyStore({ backend: null, log: () => {} });
  await keys.load("w");
  if (options.key) keys.setKey("gemini", options.key);
  const services: AssistantServices = {
    settings: { get: () => settings, subscribe: () => () => {}, patch: (fields) => void (settings = { ...settings, ...fields }) },
    keys,
    api: { previewStatus: vi.fn(async () => options.preview ?? { available: false }), usage: vi.fn() },
    openSettings: vi.fn(),
    log: vi.fn(),
  };
  const bodies: Record<string, unknown>[] = [];
  const requests = {
    chatTurn: vi.fn(async (body: unknown) => {
      bodies.push(body as Record<string, unknown>);
      return reply("It is about the harbour.");
    }),
    chatThread: vi.fn(async () => ({ threadId: "t1", title: "Harbour talk", messages: [] })),
  };
  const consumed = vi.fn();
  const onProjectChanged = vi.fn();
  await act(async () =>
    root.render(
      <I18nProvider i18n={i18n}>
        <AssistantContext.Provider value={services}>
          <ChatPanel
            projectId="p1"
            documentId="d1"
            place="Chapter 1"
            language="en"
            requests={requests}
            onProjectChanged={onProjectChanged}
            onCollapse={() => {}}
            draftPrompt={options.draftPrompt ?? null}
            onDraftConsumed={consumed}
          />
        </AssistantContext.Provider>
      </I18nProvider>,
    ),
  );
  await settle();
  return { bodies, requests, consumed, onProjectChanged, services };
}

const field = () => container.querySelector<HTMLTextAreaElement>("textarea")!;

async function typeAndEnter(text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(field(), text);
    field().dispatchEvent(new Event("input", { bubbles: true }));
  });
  await act(async () => field().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true })));
  await settle(60);
}

describe("the assistant panel", () => {
  it("without a key or a guide shows the key notice and takes no question", async () => {
    const { requests, services } = await mount({});
    expect(container.textContent).toContain("Penwold needs an AI key to reply.");
    expect(field().disabled).toBe(true);
    expect(field().placeholder).toBe("Add an AI key to start...");
    await act(async () => [...container.querySelectorAll("button")].find((b) => b.textContent === "Add a key")!.click());
    expect(services.openSettings).toHaveBeenCalled();
    expect(requests.chatTurn).not.toHaveBeenCalled();
  });

  it("sends a handed-over question once with its passage, which stays attached for the next question", async () => {
    const { bodies, consumed, onProjectChanged } = await mount({
      key: " AIza-1 ",
      draftPrompt: { prompt: "What happens here?", selectedText: "The boats came in at dusk.", autoSend: true },
    });
    await settle(60);
    expect(consumed).toHaveBeenCalledTimes(1);
    expect(bodies).toHaveLength(1);
    expect(bodies[0]).toMatchObject({ projectId: "p1", documentId: "d1", threadId: "t1", selectedText: "The boats came in at dusk.", language: "en", config: { provider: "gemini", apiKey: "AIza-1" } });
    expect(container.querySelector(".penwold-chat-msg.is-assistant")!.textContent).toContain("It is about the harbour.");
    expect(container.textContent).toContain("Selected text included");
    expect(onProjectChanged).toHaveBeenCalledTimes(1);

    await typeAndEnter("And then?");
    expect(bodies).toHaveLength(2);
    expect(bodies[1]).toMatchObject({ selectedText: "The boats came in at dusk." });
    expect((bodies[1]!.messages as unknown[]).length).toBe(3);

    await act(async () => container.querySelector<HTMLButtonElement>("[aria-label='Remove selected text from this question']")!.click());
    await typeAndEnter("Last one");
    expect(bodies[2]).toMatchObject({ selectedText: null });
  });

  it("New conversation twice gives one empty conversation whose first turn starts a new thread", async () => {
    const { bodies } = await mount({ key: "k" });
    await typeAndEnter("Hello");
    const newConversation = () => container.querySelector<HTMLButtonElement>("[aria-label='New conversation']")!;
    await act(async () => newConversation().click());
    const emptyAfterFirst = container.querySelector(".penwold-chat-messages");
    await act(async () => newConversation().click());
    expect(container.querySelector(".penwold-chat-messages")).toBe(emptyAfterFirst);
    expect(container.querySelectorAll(".penwold-chat-msg")).toHaveLength(0);
    await typeAndEnter("Fresh start");
    expect(bodies.at(-1)).toMatchObject({ newThread: true, threadId: null });
  });
});
