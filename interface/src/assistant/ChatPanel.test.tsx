import { I18nProvider } from "@lingui/react";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../catalog/i18n";
import { dialogs } from "../lib/dialogs/dialogService";
import type { AskPrompt } from "./AskExchange";
import { ChatPanel, type ChatPanelRequests, type DraftPrompt } from "./ChatPanel";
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

function reply(text: string, metadata: unknown = { threadId: "t1" }) {
  const chunks = [
    { type: "start", messageId: `r${Math.random().toString(36).slice(2, 8)}`, messageMetadata: metadata },
    { type: "start-step" },
    { type: "text-start", id: "a" },
    { type: "text-delta", id: "a", delta: text },
    { type: "text-end", id: "a" },
    { type: "finish" },
  ];
  return new Response(chunks.map((chunk) => `data: ${JSON.stringify(chunk)}\n\n`).join(""), { status: 200 });
}

async function mount(options: { key?: string; draftPrompt?: DraftPrompt; preview?: unknown; thread?: unknown; requests?: Partial<ChatPanelRequests>; askPrompt?: AskPrompt }) {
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
    chatThread: vi.fn(async (_projectId: string, _threadId?: string | null): Promise<unknown> => options.thread ?? { threadId: "t1", title: "Harbour talk", messages: [] }),
    chatThreads: vi.fn(async (): Promise<unknown> => ({ threads: [] })),
    chatSearch: vi.fn(async (): Promise<unknown> => ({ results: [] })),
    renameThread: vi.fn(async () => {}),
    deleteThread: vi.fn(async () => {}),
    branchThread: vi.fn(async (): Promise<string | undefined> => undefined),
    suggest: vi.fn(async (): Promise<unknown> => undefined),
    research: vi.fn(async () => ({ ok: true, results: [] as unknown })),
    ask: vi.fn(async (): Promise<Response> => new Response("", { status: 200 })),
    ...options.requests,
  };
  const consumed = vi.fn();
  const onProjectChanged = vi.fn();
  const onOpenDocument = vi.fn();
  const render = (askPrompt: AskPrompt | null) =>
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
            onOpenDocument={onOpenDocument}
            askPrompt={askPrompt}
          />
        </AssistantContext.Provider>
      </I18nProvider>,
    );
  await act(async () => render(options.askPrompt ?? null));
  await settle();
  const ask = async (prompt: AskPrompt) => {
    await act(async () => render(prompt));
    await settle();
  };
  return { bodies, requests, consumed, onProjectChanged, onOpenDocument, services, ask };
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

  it("shows the status line again under a streaming text that has not grown for a while", async () => {
    let push: (chunk: unknown) => void = () => {};
    const chatTurn = vi.fn(async () => {
      const body = new ReadableStream<Uint8Array>({ start: (controller) => void (push = (chunk) => controller.enqueue(new TextEncoder().encode(`data: ${JSON.stringify(chunk)}\n\n`))) });
      return new Response(body);
    });
    await mount({ key: "k", requests: { chatTurn } });
    await typeAndEnter("Go on");
    await act(async () => {
      push({ type: "start", messageId: "r1" });
      push({ type: "text-start", id: "a" });
      push({ type: "text-delta", id: "a", delta: "The tide" });
    });
    await settle(100);
    const reply = () => container.querySelector("#chat-msg-r1")!;
    expect(reply().textContent).toContain("The tide");
    expect(reply().querySelector(".penwold-chat-status")).toBeNull();
    await settle(1300);
    expect(reply().querySelector(".penwold-chat-status")?.textContent).toBe("Thinking...");
    await act(async () => push({ type: "text-delta", id: "a", delta: " turned." }));
    await settle(100);
    expect(reply().querySelector(".penwold-chat-status")).toBeNull();
  });

  it("with the guide and no key greets with chips that ask at once", async () => {
    const { bodies } = await mount({ preview: { available: true, pausedToday: false } });
    await settle();
    expect(container.textContent).toContain("Hi, I'm Penwold.");
    await click("What are Charter rules?");
    await settle(60);
    expect(bodies).toHaveLength(1);
    expect(bodies[0]).toMatchObject({ config: null });
    expect((bodies[0]!.messages as { parts: { text: string }[] }[])[0]!.parts[0]!.text).toBe("What are Charter rules?");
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

const button = (label: string, within: ParentNode = container) =>
  [...within.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === label || b.getAttribute("aria-label") === label);
const click = async (label: string, within?: ParentNode) => {
  const target = button(label, within);
  if (!target) throw new Error(`no button ${label}`);
  await act(async () => target.click());
  await settle();
};
const setInput = async (input: HTMLInputElement, value: string) => {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
};

const said = (id: string, role: "user" | "assistant", text: string, metadata?: unknown) => ({ id, role, parts: [{ type: "text", text, state: "done" }], ...(metadata ? { metadata } : {}) });
const harbour = {
  threadId: "t1",
  title: "Harbour talk",
  messages: [said("u1", "user", "Who rows the boats?"), said("a1", "assistant", "The fishermen do.")],
};

describe("the conversation list", () => {
  const rows = { threads: [{ id: "t1", title: "Harbour talk", updatedAt: "2026-03-04T10:00:00Z", messageCount: 2 }, { id: "t2", title: "Old notes", updatedAt: "2026-03-01T10:00:00Z", messageCount: 5 }] };

  it("lists the conversations, renames on Enter, leaves the title on Escape, and opens one", async () => {
    const { requests } = await mount({ key: "k", thread: harbour, requests: { chatThreads: vi.fn(async () => rows) } });
    await click("Conversations");
    expect(container.textContent).toContain("Old notes");
    expect(container.textContent).toContain(" · 5 messages");

    const row = () => [...container.querySelectorAll(".penwold-chat-thread")].find((li) => li.textContent?.includes("Old notes"))!;
    await click("Rename", row());
    let field = container.querySelector<HTMLInputElement>(".penwold-chat-thread-rename")!;
    await setInput(field, "Draft notes");
    await act(async () => field.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(requests.renameThread).not.toHaveBeenCalled();

    await click("Rename", row());
    field = container.querySelector<HTMLInputElement>(".penwold-chat-thread-rename")!;
    await setInput(field, "  Draft notes ");
    await act(async () => field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await settle();
    expect(requests.renameThread).toHaveBeenCalledWith("t2", "Draft notes");
    expect(container.textContent).toContain("Draft notes");

    await act(async () => container.querySelector<HTMLButtonElement>(".penwold-chat-thread-open")!.click());
    await settle();
    expect(requests.chatThread).toHaveBeenLastCalledWith("p1", "t1");
    expect(container.querySelector(".penwold-chat-threads")).toBeNull();
  });

  it("deleting the open conversation after the confirmation leaves an empty new one", async () => {
    const confirm = vi.spyOn(dialogs, "confirm").mockResolvedValue(true);
    const { requests, bodies } = await mount({ key: "k", thread: harbour, requests: { chatThreads: vi.fn(async () => rows) } });
    expect(container.querySelectorAll(".penwold-chat-msg")).toHaveLength(2);
    await click("Conversations");
    await click("Delete", container.querySelector(".penwold-chat-thread")!);
    expect(confirm).toHaveBeenCalledWith(expect.objectContaining({ title: 'Delete "Harbour talk"?', description: "Its messages are removed too.", confirmLabel: "Delete" }));
    expect(requests.deleteThread).toHaveBeenCalledWith("t1");
    expect(container.textContent).not.toContain("Harbour talk");
    expect(container.querySelectorAll(".penwold-chat-msg")).toHaveLength(0);
    await typeAndEnter("Start over");
    expect(bodies.at(-1)).toMatchObject({ newThread: true, threadId: null });
    confirm.mockRestore();
  });

  it("a declined deletion keeps the conversation", async () => {
    const confirm = vi.spyOn(dialogs, "confirm").mockResolvedValue(false);
    const { requests } = await mount({ key: "k", thread: harbour, requests: { chatThreads: vi.fn(async () => rows) } });
    await click("Conversations");
    await click("Delete", container.querySelector(".penwold-chat-thread")!);
    expect(requests.deleteThread).not.toHaveBeenCalled();
    expect(container.querySelectorAll(".penwold-chat-msg")).toHaveLength(2);
    confirm.mockRestore();
  });

  it.each([
    ["loading fails", vi.fn(async () => Promise.reject(new Error("down"))), "Could not load conversations."],
    ["there are none", vi.fn(async () => ({ threads: [] })), "No conversations yet."],
  ])("says so when %s", async (_case, chatThreads, text) => {
    await mount({ key: "k", requests: { chatThreads } });
    await click("Conversations");
    expect(container.querySelector(".penwold-chat-threads")!.textContent).toContain(text);
  });

  it("searches after the typing stops, keeps only the latest query, marks the snippet, and reveals the hit", async () => {
    const signals: AbortSignal[] = [];
    const chatSearch = vi.fn(async (_p: string, q: string, signal?: AbortSignal): Promise<unknown> => {
      signals.push(signal!);
      return {
        results: [
          { threadId: "t2", title: "Old notes", snippet: "Abc then abc", updatedAt: "2026-03-01T10:00:00Z", matchCount: 2, matchMessageId: "a1" },
          { threadId: "t3", title: `${q} plans`, snippet: "", updatedAt: "2026-03-01T10:00:00Z", matchCount: 1 },
        ],
      };
    });
    const { requests } = await mount({ key: "k", requests: { chatThreads: vi.fn(async () => rows), chatSearch } });
    await click("Conversations");
    const search = container.querySelector<HTMLInputElement>("input[type=search]")!;
    await setInput(search, "a");
    await settle(50);
    await setInput(search, "ab");
    expect(container.textContent).toContain("Searching…");
    await settle(300);
    expect(chatSearch).toHaveBeenCalledTimes(1);
    expect(chatSearch).toHaveBeenCalledWith("p1", "ab", expect.anything());
    expect([...container.querySelectorAll(".penwold-chat-threads mark")].map((mark) => mark.textContent)).toEqual(["Ab", "ab"]);
    expect(container.textContent).toContain("Title match");
    expect(container.textContent).toContain(" · 2 matches");

    await setInput(search, "abc");
    await setInput(search, "abcd");
    await settle(300);
    expect(chatSearch.mock.calls.map((call) => call[1])).toEqual(["ab", "abcd"]);

    (requests.chatThread as ReturnType<typeof vi.fn>).mockResolvedValueOnce(harbour);
    await act(async () => container.querySelector<HTMLButtonElement>(".penwold-chat-thread-open")!.click());
    await settle();
    expect(requests.chatThread).toHaveBeenLastCalledWith("p1", "t2");
    expect(document.getElementById("chat-msg-a1")!.classList.contains("is-revealed")).toBe(true);
  });

  it("Escape in the search field clears it back to the list", async () => {
    await mount({ key: "k", requests: { chatThreads: vi.fn(async () => rows) } });
    await click("Conversations");
    const search = container.querySelector<HTMLInputElement>("input[type=search]")!;
    await setInput(search, "zzz");
    await settle(300);
    expect(container.textContent).toContain("No matches.");
    await act(async () => search.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(search.value).toBe("");
    expect(container.textContent).toContain("Old notes");
  });
});

describe("messages of a saved conversation", () => {
  it("branches from a message and opens the new conversation; nothing happens when there is nothing to branch", async () => {
    const branchThread = vi.fn(async (): Promise<string | undefined> => "t9");
    const { requests, onProjectChanged } = await mount({ key: "k", thread: harbour, requests: { branchThread } });
    await click("Branch a new chat from here", document.getElementById("chat-msg-a1")!);
    expect(branchThread).toHaveBeenCalledWith("t1", "a1");
    expect(onProjectChanged).toHaveBeenCalled();
    expect(requests.chatThread).toHaveBeenLastCalledWith("p1", "t9");

    branchThread.mockResolvedValueOnce(undefined);
    const loads = (requests.chatThread as ReturnType<typeof vi.fn>).mock.calls.length;
    await click("Branch a new chat from here", document.getElementById("chat-msg-a1")!);
    expect((requests.chatThread as ReturnType<typeof vi.fn>).mock.calls.length).toBe(loads);
  });

  it("an unsaved conversation offers no branching; copy puts the text on the clipboard", async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await mount({ key: "k", thread: { threadId: null, messages: [] }, requests: { chatTurn: vi.fn(async () => reply("It is about the harbour.", {})) } });
    await typeAndEnter("Hello");
    expect(button("Branch a new chat from here")).toBeUndefined();
    await click("Copy message", container.querySelector(".penwold-chat-msg.is-assistant")!);
    expect(writeText).toHaveBeenCalledWith("It is about the harbour.");
    expect(button("Copied")).toBeDefined();
  });

  const tool = (name: string, input: unknown, state = "input-available") => ({ type: `tool-${name}`, toolCallId: `c-${name}`, state, input });
  const withParts = (...parts: unknown[]) => ({
    threadId: "t1",
    title: "Harbour talk",
    messages: [said("u1", "user", "Plan the next chapter"), { id: "a1", role: "assistant", parts: [{ type: "text", text: "Here is an idea.", state: "done" }, ...parts] }],
  });

  it("shows proposals only once complete and with their fields, one line each", async () => {
    await mount({
      key: "k",
      thread: withParts(
        tool("suggest_checklist_item", { title: "Check the tide" }, "input-streaming"),
        tool("suggest_research", { question: "When was the pier built?" }),
        // The service marks proposals as waiting for the writer: they still show as proposals, not as approvals.
        { ...tool("suggest_document", { kind: "folder", title: "Research" }, "approval-requested"), approval: { id: "ap1" } },
        tool("suggest_checklist_item", { title: "Name the boat", category: "weather" }),
      ),
    });
    const text = container.querySelector("#chat-msg-a1")!.textContent!;
    expect(text).not.toContain("Check the tide");
    expect(text).not.toContain("Source check:");
    expect(text).toContain("Suggested folder: Research");
    expect(container.querySelector(".penwold-chat-approval")).toBeNull();
    await click("Suggested check: Name the boat");
    expect(container.textContent).toContain("Suggested check · Risk");
  });

  it("creates a suggested document, reloads the project and opens the new document", async () => {
    const suggest = vi.fn(async (): Promise<unknown> => ({ id: "d7", title: "Chapter 2" }));
    const { onProjectChanged, onOpenDocument } = await mount({ key: "k", thread: withParts(tool("suggest_document", { kind: "document", title: "Chapter 2", parentId: "f1", markdown: "# Chapter 2" })), requests: { suggest } });
    await click("Suggested document: Chapter 2");
    expect(container.querySelector("pre")!.textContent).toBe("# Chapter 2");
    await click("Create");
    expect(suggest).toHaveBeenCalledWith("p1", { kind: "document", nodeKind: "document", parentId: "f1", title: "Chapter 2", markdown: "# Chapter 2" });
    expect(onProjectChanged).toHaveBeenCalled();
    await click("✓ Created document: Chapter 2");
    expect(onOpenDocument).toHaveBeenCalledWith("d7");
  });

  it("adding a checklist item that fails returns the card to its line", async () => {
    const suggest = vi.fn(async (): Promise<unknown> => Promise.reject(new Error("no")));
    await mount({ key: "k", thread: withParts(tool("suggest_checklist_item", { title: "Name the boat", description: "It has none.", category: "continuity" })), requests: { suggest } });
    await click("Suggested check: Name the boat");
    await click("Add to checklist");
    expect(suggest).toHaveBeenCalledWith("p1", { kind: "checklist", documentId: "d1", title: "Name the boat", description: "It has none.", category: "continuity" });
    expect(button("Add to checklist")).toBeUndefined();
    expect(button("Suggested check: Name the boat")).toBeDefined();
  });

  it("a source check needs a research provider before it searches", async () => {
    const { requests } = await mount({ key: "k", thread: withParts(tool("suggest_research", { question: "When was the pier built?", query: "pier history" })) });
    await click("Source check: When was the pier built?");
    await click("Search sources");
    expect(container.textContent).toContain("Configure a research provider and its API key in AI Settings before searching.");
    expect(requests.research).not.toHaveBeenCalled();
  });
});

describe("confirmations", () => {
  const confirmReply = (extra: unknown[] = []) => ({
    threadId: "t1",
    title: "Harbour talk",
    messages: [said("u1", "user", "Summarise everything"), said("a1", "assistant", "That needs more reading.", { usage: { costTier: "confirm" } }), ...extra],
  });

  it("offers the three scopes and sends the chosen one with the original request", async () => {
    const { bodies } = await mount({ key: "k", thread: confirmReply() });
    const group = container.querySelector("[role=group][aria-label='Confirm the context']")!;
    expect([...group.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Active document", "Project memory", "Full project"]);
    await click("Full project", group);
    await settle(60);
    const last = bodies.at(-1)!;
    expect(last).toMatchObject({ confirmedContext: { scope: "full_project", originalRequest: "Summarise everything" } });
    const sent = last.messages as { role: string; parts: { text: string }[]; metadata?: { confirmationChoice?: string } }[];
    expect(sent.at(-1)!.parts[0]!.text).toBe("Use full project");
    expect(sent[1]!.metadata?.confirmationChoice).toBe("Full project");
    expect(container.querySelector("#chat-msg-a1")!.textContent).toContain("Confirmed: Full project");
    expect(container.querySelector("[aria-label='Confirm the context']")).toBeNull();
  });

  it("counts a later question that repeats a choice in any case as answered", async () => {
    await mount({ key: "k", thread: confirmReply([said("u2", "user", "USE FULL PROJECT")]) });
    expect(container.querySelector("[aria-label='Confirm the context']")).toBeNull();
    expect(container.querySelector("#chat-msg-a1")!.textContent).toContain("Confirmed: Full project");
  });
});

describe("questions from the collapsed bar", () => {
  const event = (value: unknown) => `data: ${JSON.stringify(value)}\n\n`;

  it("shows the phases and the answer, then keeps the returned thread for the next question", async () => {
    const pushes: ((text: string | null) => void)[] = [];
    const bodies: { input: { threadId: string | null; question: string } }[] = [];
    const ask = vi.fn(async (body: unknown): Promise<Response> => {
      bodies.push(body as (typeof bodies)[number]);
      const stream = new ReadableStream<Uint8Array>({
        start: (controller) =>
          void pushes.push((text) => (text === null ? controller.close() : controller.enqueue(new TextEncoder().encode(text)))),
      });
      return new Response(stream);
    });
    const { onProjectChanged, ask: send } = await mount({ key: "k", requests: { ask }, askPrompt: { key: 1, question: "What is this chapter about?" } });
    expect(bodies[0]).toMatchObject({ input: { projectId: "p1", documentId: "d1", threadId: null, question: "What is this chapter about?", contextLevel: "medium" }, reviewWithMemory: false, config: { provider: "gemini" } });
    await act(async () => pushes[0]!(event({ type: "phase", phase: "loading-context" })));
    await settle();
    expect(container.textContent).toContain("Gathering project context");

    await send({ key: 2, question: "And the next one?" });
    expect(ask).toHaveBeenCalledTimes(1);
    expect(container.textContent).toContain("Penwold is already working on a request.");

    await act(async () => {
      pushes[0]!(event({ type: "result", response: { ok: true, threadId: "r7", answer: "It is about **the sea**.", basis: ["Chapter 1"], limits: ["No dates"], confidence: "medium", checklistSuggestion: { title: "Date the storm" } } }));
      pushes[0]!(null);
    });
    await settle();
    expect(container.querySelector(".penwold-ask-exchange .penwold-ai-response")?.textContent).toBe("It is about the sea.");
    expect(container.textContent).toContain("Why Penwold says this");
    expect(container.textContent).toContain("No dates");
    expect(container.textContent).toContain("Medium confidence");
    expect(button("Suggested check: Date the storm")).toBeDefined();
    expect(onProjectChanged).toHaveBeenCalled();

    await send({ key: 3, question: "Who is the narrator?" });
    expect(bodies[1]!.input).toMatchObject({ threadId: "r7", question: "Who is the narrator?" });
  });

  it("words a timeout in the writer's terms", async () => {
    const ask = vi.fn(async (): Promise<Response> => new Response(event({ type: "error", error: { type: "timeout", message: "upstream timed out" } })));
    await mount({ key: "k", requests: { ask }, askPrompt: { key: 1, question: "Hello?" } });
    expect(container.textContent).toContain("The AI service is busy right now and did not answer. Nothing was read and nothing was saved — wait a moment and try again.");
    expect(container.textContent).not.toContain("upstream timed out");
  });
});
