// A new writer adds a key in "Artificial intelligence", asks about the open
// chapter in the assistant panel and reads the streamed, formatted answer;
// approves a read of another chapter, accepts a new document and opens it,
// searches and branches the conversations, and reloads to find it all.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launch, newEmail, serviceOrigin, signUpNewWriter } from "../../lib/browser.mjs";

const origin = serviceOrigin();
const fake = process.env.PENWOLD_FAKE_PROVIDER_DIR;
const shots = process.env.PENWOLD_E2E_SHOTS;
const KEY = "AIza-e2e-only-key-7781";
let browser;
let page;
let harbourId;

async function shot(name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `assistant-${name}.png`) });
}

const providerRequests = () => {
  let text = "";
  try {
    text = readFileSync(join(fake, "requests.jsonl"), "utf8");
  } catch {
    // No request yet.
  }
  return text
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line));
};
// The fake provider counts its replies across the whole run: the next
// request takes the entry at the number of requests so far.
const script = (replies) => writeFileSync(join(fake, "script.json"), JSON.stringify([...providerRequests().map(() => ({})), ...replies]));

before(async () => {
  assert.ok(fake, "run through run.sh, which starts the fake provider");
  browser = await launch();
  const context = await browser.newContext({ viewport: { width: 1360, height: 880 } });
  page = await context.newPage();
  page.setDefaultTimeout(10_000);
  await signUpNewWriter(page, origin, { name: "Asking Writer", email: newEmail("assistant") });
  await page.getByRole("status", { name: "Opening Penwold" }).waitFor({ state: "detached", timeout: 15_000 });
  await page.getByRole("button", { name: "Start a project" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Start a project" });
  await dialog.getByLabel("Project name").fill("The Lantern Coast");
  await dialog.getByRole("button", { name: "Create project" }).click();
  await page.getByRole("button", { name: "The Lantern Coast" }).first().click();
  const documents = page.getByRole("region", { name: "Documents" });
  let previous = null;
  for (const name of ["The Harbour", "The Lighthouse"]) {
    await documents.getByRole("button", { name: "Create document" }).click();
    await page.locator(".penwold-editor").waitFor();
    // The new document is open once its title is no longer the one before.
    await page.waitForFunction((before) => {
      const field = document.querySelector("[aria-label='Document title']");
      return field && field.value !== before;
    }, previous);
    previous = name;
    const title = page.getByLabel("Document title");
    await title.fill(name);
    await title.press("Enter");
    await documents.locator("[data-document-id]", { hasText: name }).waitFor();
  }
  harbourId = await documents.locator("[data-document-id]", { hasText: "The Harbour" }).getAttribute("data-document-id");
  assert.ok(harbourId);
});

const panel = () => page.getByRole("region", { name: "Penwold AI" });
const question = (text) => panel().locator(".penwold-chat-msg.is-user .penwold-chat-question", { hasText: text });
async function ask(text) {
  const field = panel().getByRole("textbox", { name: "Message to Penwold" });
  await field.fill(text);
  await field.press("Enter");
}

after(async () => {
  await browser?.close();
});

test("a key entered in the settings lets the writer ask about the chapter and read the streamed answer", async () => {
  await page.getByRole("button", { name: "Collapse Editorial Desk" }).click();
  await page.getByRole("button", { name: "AI API keys" }).click();
  const settings = page.getByRole("dialog", { name: "Artificial intelligence" });
  await settings.waitFor();
  await settings.getByText("kept only while this page is open").waitFor();
  await settings.getByRole("button", { name: /Google Gemini/ }).click();
  await settings.getByPlaceholder("Paste your key here").fill(KEY);
  await settings.locator("[data-row='provider-gemini'] [title='In use']").waitFor();
  await shot("01-key");
  await settings.getByRole("button", { name: "Done" }).click();

  script([{ text: ["The chapter ", "follows **the keeper** ", "through one night.\n\n", "- the storm\n", "- the ship"], usage: [40, 12] }]);
  await page.getByRole("button", { name: "Open Penwold AI" }).click();
  const panel = page.getByRole("region", { name: "Penwold AI" });
  await panel.getByText("Penwold AI · The Lighthouse").waitFor();
  const field = panel.getByRole("textbox", { name: "Message to Penwold" });
  await field.fill("What is this chapter about?");
  await field.press("Enter");

  const reply = panel.locator(".penwold-chat-msg.is-assistant .penwold-ai-response");
  await reply.getByText("through one night.").waitFor({ timeout: 20_000 });
  assert.equal(await reply.locator("[data-streamdown='strong']").first().textContent(), "the keeper");
  assert.equal(await reply.locator("li").count(), 2);
  assert.equal(await panel.locator(".penwold-chat-msg.is-user .penwold-chat-question").textContent(), "What is this chapter about?");
  await shot("02-answer");

  // The provider was called with the key as typed, and the question.
  const [call] = providerRequests();
  assert.match(call.path, /gemini-2\.5-flash:streamGenerateContent/);
  assert.ok(JSON.stringify(call).includes(KEY));
  assert.ok(JSON.stringify(call.body).includes("What is this chapter about?"));

  // The key is in no storage of the page.
  const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }) + document.cookie);
  assert.ok(!stored.includes(KEY));
});

test("a read of another chapter waits for the writer's leave and then goes on by itself", async () => {
  script([
    { tools: [{ id: "call_read", name: "read_document", arguments: [JSON.stringify({ documentId: harbourId, title: "The Harbour" })] }] },
    { text: ["In the harbour chapter ", "the boats come in at dusk."] },
  ]);
  const before = providerRequests().length;
  await ask("Compare it with the harbour chapter.");
  const card = panel().locator(".penwold-chat-approval", { hasText: "Penwold would like to read" });
  await card.getByText("“The Harbour”").waitFor({ timeout: 20_000 });
  await shot("03-approval");
  await card.getByRole("button", { name: "Read it" }).click();
  await panel().getByText("the boats come in at dusk.").waitFor({ timeout: 20_000 });
  assert.equal(await card.count(), 0);
  assert.equal(providerRequests().length, before + 2);
});

// Needs the service's suggestions route: skipped, saying so, while the service answers it with 404.
let created = false;
test("a proposed document is created, shows in the tree and opens at once", async (t) => {
  script([
    { tools: [{ id: "call_doc", name: "suggest_document", arguments: [JSON.stringify({ kind: "document", title: "The Storm", markdown: "# The Storm\n\nRain on the lamp." })] }] },
  ]);
  await ask("Suggest a chapter about the storm.");
  const line = panel().getByRole("button", { name: "Suggested document: The Storm" });
  await line.waitFor({ timeout: 20_000 });
  await line.click();
  await panel().getByText("Rain on the lamp.").waitFor();
  const [answer] = await Promise.all([
    page.waitForResponse((response) => response.url().includes("/suggestions")),
    panel().getByRole("button", { name: "Create", exact: true }).click(),
  ]);
  if (answer.status() === 404) {
    t.skip("the service has no suggestions route yet");
    return;
  }
  const createdLink = panel().getByRole("button", { name: "✓ Created document: The Storm" });
  await createdLink.waitFor();
  await page.getByRole("region", { name: "Documents" }).locator("[data-document-id]", { hasText: "The Storm" }).waitFor();
  await createdLink.click();
  await page.waitForFunction(() => document.querySelector("[aria-label='Document title']")?.value === "The Storm");
  await shot("04-created");
  created = true;
});

test("the conversation list finds a message, and a conversation branches from a reply", async () => {
  await panel().getByRole("button", { name: "Conversations" }).click();
  const list = panel().getByRole("dialog", { name: "Conversations" });
  await list.getByRole("searchbox", { name: "Search conversations" }).fill("harbour");
  const hit = list.locator(".penwold-chat-thread-open").first();
  await hit.locator("mark").first().waitFor();
  assert.match((await hit.locator("mark").first().textContent()).toLowerCase(), /harbour/);
  await shot("05-search");
  await hit.click();
  await question("Compare it with the harbour chapter.").waitFor();

  const firstReply = panel().locator(".penwold-chat-msg.is-assistant", { hasText: "through one night." });
  await firstReply.hover();
  await firstReply.getByRole("button", { name: "Branch a new chat from here" }).click();
  await question("What is this chapter about?").waitFor();
  await panel().getByText("the boats come in at dusk.").waitFor({ state: "detached" });

  await panel().getByRole("button", { name: "Conversations" }).click();
  await panel().getByRole("dialog", { name: "Conversations" }).locator(".penwold-chat-thread").nth(1).waitFor();
  assert.equal(await panel().locator(".penwold-chat-thread").count(), 2);
  await panel().getByRole("button", { name: "Conversations" }).click();
});

test("after a reload the conversation is there and the key is not", async () => {
  await page.reload();
  await page.locator(".penwold-editor").waitFor();
  const rail = page.getByRole("button", { name: "Open Penwold AI" });
  if (!(await rail.isVisible())) await page.getByRole("button", { name: "Collapse Editorial Desk" }).click();
  await page.getByRole("button", { name: "Open Penwold AI" }).click();
  const panel = page.getByRole("region", { name: "Penwold AI" });
  await panel.locator(".penwold-chat-msg.is-assistant .penwold-ai-response").getByText("through one night.").waitFor();
  assert.equal(await panel.locator(".penwold-chat-msg.is-user .penwold-chat-question").first().textContent(), "What is this chapter about?");
  await panel.getByRole("button", { name: "Conversations" }).click();
  await panel.locator(".penwold-chat-thread").nth(1).waitFor();
  assert.equal(await panel.locator(".penwold-chat-thread").count(), 2);
  await panel.getByRole("button", { name: "Conversations" }).click();
  // Keys lived in page memory only: the composer asks for one again.
  await panel.getByText("Penwold needs an AI key to reply.").waitFor();
  await shot("06-reloaded");
  // The created document stayed.
  if (created) await page.getByRole("region", { name: "Documents" }).locator("[data-document-id]", { hasText: "The Storm" }).waitFor();
});
