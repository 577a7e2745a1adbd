import { I18nProvider } from "@lingui/react";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import { i18n } from "../catalog/i18n";
import { AssistantContext, type AssistantServices } from "./context";
import { createProviderKeyStore } from "./keyStore";
import type { AssistantSettings } from "./settingsTypes";
import { WelcomeChat } from "./WelcomeChat";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

it("asks about the program with no project, no thread and no router, and shows the reply's text", async () => {
  const settings: AssistantSettings = { activeProvider: "gemini", models: {}, reasoningEfforts: {}, contextLevel: "medium", usePenwoldRouter: true, boundedTurns: false, activeResearchProvider: "none" };
  const keys = createProviderKeyStore({ backend: null, log: () => {} });
  await keys.load("w");
  keys.setKey("gemini", "AIza-welcome");
  const services: AssistantServices = {
    settings: { get: () => settings, subscribe: () => () => {}, patch: () => {} },
    keys,
    api: { previewStatus: vi.fn(async () => ({ available: false })), usage: vi.fn() },
    openSettings: vi.fn(),
    log: vi.fn(),
  };
  const bodies: Record<string, unknown>[] = [];
  const chunks = [{ type: "start" }, { type: "text-start", id: "a" }, { type: "text-delta", id: "a", delta: "A quiet place to write." }, { type: "text-end", id: "a" }, { type: "finish" }];
  const chatTurn = vi.fn(async (body: unknown) => {
    bodies.push(body as Record<string, unknown>);
    return new Response(chunks.map((chunk) => `data: ${JSON.stringify(chunk)}\n\n`).join(""));
  });
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  await act(async () =>
    root.render(
      <I18nProvider i18n={i18n}>
        <AssistantContext.Provider value={services}>
          <WelcomeChat chatTurn={chatTurn} />
        </AssistantContext.Provider>
      </I18nProvider>,
    ),
  );
  expect(container.textContent).toContain("Hi, I'm Penwold.");
  expect(container.querySelector("textarea")!.placeholder).toBe("Ask Penwold anything...");
  await act(async () => [...container.querySelectorAll("button")].find((b) => b.textContent === "What is Penwold, in short?")!.click());
  await act(async () => new Promise((resolve) => setTimeout(resolve, 80)));
  expect(bodies[0]).toMatchObject({
    projectId: null,
    documentId: null,
    threadId: null,
    selectedText: null,
    newThread: false,
    language: "auto",
    usePenwoldRouter: false,
    confirmedContext: null,
    scan: null,
    config: { provider: "gemini", apiKey: "AIza-welcome" },
  });
  expect(container.textContent).toContain("A quiet place to write.");
  act(() => root.unmount());
  container.remove();
});
