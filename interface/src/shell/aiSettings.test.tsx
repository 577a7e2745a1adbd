// The "Artificial intelligence" dialog as the shell opens it, and where a
// key typed there may go: nowhere but the key store.

import { I18nProvider } from "@lingui/react";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../catalog/i18n";
import { createDialogService } from "../lib/dialogs/dialogService";
import { memoryApi } from "../workspace/dev/memoryApi";
import { seedProjects } from "../workspace/dev/seed";
import { createSaveStatus } from "../workspace/state/saveStatus";
import { AI_SETTINGS_KEY } from "./prefs/assistant";
import { memoryStorage } from "./prefs/storage";
import { WorkspaceRoot, type WorkspaceRootServices } from "./WorkspaceRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

vi.mock("../editor/DocumentEditor", () => ({ DocumentEditor: () => <div className="penwold-editor-pane" /> }));

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  window.matchMedia = ((query: string) => ({
    matches: !query.includes("prefers-color-scheme"),
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  })) as unknown as typeof window.matchMedia;
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  document.body.innerHTML = "";
});

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));

async function mount(storage: ReturnType<typeof memoryStorage>, ownerId = "writer-1") {
  const service = memoryApi(seedProjects());
  const log = vi.fn();
  const pageFetch = vi.fn(async (_url: string, _init?: RequestInit) => new Response(JSON.stringify({ ok: true, delivered: true }), { status: 200 }));
  const saveSettings = vi.fn(async (settings: unknown) => settings);
  Object.assign(service.api, {
    saveSettings,
    usage: vi.fn(async () => ({ totals: { requests: 2, totalTokens: 123456, inputTokens: 100000, outputTokens: 23456, estimatedCostUsd: 0.004 }, recentEvents: [] })),
    previewStatus: vi.fn(async () => ({ available: false })),
  });
  const services: WorkspaceRootServices = {
    api: service.api,
    log,
    storage,
    status: createSaveStatus(),
    dialogs: createDialogService(),
    pageFetch: pageFetch as unknown as typeof fetch,
    token: async () => "token",
    readProfile: async () => null,
  };
  await act(async () => {
    root.render(
      <I18nProvider i18n={i18n}>
        <WorkspaceRoot initialProjects={service.projects as never} initialUserSettings={null} initialAnnouncements={[]} ownerId={ownerId} openingAlreadyShown services={services} />
      </I18nProvider>,
    );
  });
  await settle();
  return { log, pageFetch, saveSettings };
}

async function click(element: Element | null | undefined) {
  expect(element).toBeTruthy();
  await act(async () => element!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  await settle();
}

const button = (text: string, scope: ParentNode = document) => [...scope.querySelectorAll("button")].find((b) => b.textContent?.includes(text) || b.getAttribute("aria-label") === text);

async function type(input: HTMLInputElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  for (let i = 1; i <= text.length; i += 1) {
    await act(async () => {
      setter.call(input, text.slice(0, i));
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  }
  await settle();
}

async function openDialog() {
  const collapse = button("Collapse Editorial Desk");
  if (collapse) await click(collapse);
  await click(button("AI API keys"));
  const dialog = document.querySelector<HTMLElement>(".penwold-ai-settings");
  expect(dialog).not.toBeNull();
  return dialog!;
}

describe("the AI settings dialog", () => {
  it("opens from the rail's AI API keys, lists the providers in order, and says where keys are kept", async () => {
    await mount(memoryStorage());
    const dialog = await openDialog();
    expect(dialog.querySelector("h2")!.textContent).toBe("Artificial intelligence");
    expect(dialog.textContent).toContain("kept only while this page is open");
    const providers = [...dialog.querySelectorAll("[data-row^='provider-']")].map((row) => row.getAttribute("data-row"));
    expect(providers).toEqual(["openai", "anthropic", "gemini", "deepseek", "groq", "xai", "moonshot"].map((id) => `provider-${id}`));
    expect(dialog.querySelector("[data-row='provider-gemini']")!.textContent).toContain("Google Gemini · Gemini 2.5 Flash (free tier)");
    expect(dialog.querySelector("[data-row='usage'] .penwold-ai-row-value")!.textContent).toBe("123K tokens");
    // No assistant pane was opened on the way.
    expect(document.querySelector(".penwold-assistant-pane")).toBeNull();
  });

  it("a typed key reaches neither local storage, the log, the synced settings nor the feedback", async () => {
    const secret = "sk-test-Zq81-never-leaves";
    const storage = memoryStorage();
    const { log, pageFetch, saveSettings } = await mount(storage);
    const dialog = await openDialog();
    await click(button("OpenAI", dialog));
    const field = dialog.querySelector<HTMLInputElement>("input[data-provider='openai']")!;
    expect(field.type).toBe("password");
    await type(field, secret);
    // The key took effect: OpenAI is now the provider in use.
    expect(dialog.querySelector("[data-row='provider-openai'] .penwold-ai-dot")!.getAttribute("title")).toBe("In use");
    expect(JSON.parse(storage.items[AI_SETTINGS_KEY]!).state.activeProvider).toBe("openai");
    await act(async () => new Promise((resolve) => setTimeout(resolve, 1000)));

    await click(button("Done", dialog));
    await click(button("Send feedback"));
    const message = document.querySelector<HTMLTextAreaElement>(".penwold-feedback textarea")!;
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    await act(async () => {
      setter.call(message, "It works");
      message.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click(button("Send feedback", document.querySelector(".penwold-feedback")!));
    expect(pageFetch).toHaveBeenCalledTimes(1);
    expect(String(pageFetch.mock.calls[0]![1]?.body)).toContain("\"included\":true");

    const places: [string, string][] = [
      ["local storage", JSON.stringify(storage.items)],
      ["the log", JSON.stringify(log.mock.calls)],
      ["the synced settings", JSON.stringify(saveSettings.mock.calls)],
      ["the feedback request", JSON.stringify(pageFetch.mock.calls)],
      ["the page outside the key field", document.body.textContent ?? ""],
    ];
    for (const [place, text] of places) expect(text.includes(secret), place).toBe(false);
    // The settings did go out (with the provider the key chose), only without the key.
    expect(JSON.stringify(saveSettings.mock.calls.at(-1))).toContain("\"activeProvider\":\"openai\"");
  });

  it("on a web page a key lasts only as long as the page", async () => {
    const storage = memoryStorage();
    await mount(storage);
    let dialog = await openDialog();
    await click(button("Google Gemini", dialog));
    await type(dialog.querySelector<HTMLInputElement>("input[data-provider='gemini']")!, "AIza-1");
    expect(dialog.querySelector("[data-row='provider-gemini'] .penwold-ai-row-value")!.textContent).toBe("Key set");

    // A new page over the same storage: the settings are there, the key is not.
    act(() => root.unmount());
    root = createRoot(container);
    await mount(storage);
    dialog = await openDialog();
    expect(dialog.querySelector("[data-row='provider-gemini'] .penwold-ai-row-value")!.textContent).toBe("Add key");
  });
});
