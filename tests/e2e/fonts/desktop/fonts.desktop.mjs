// Installed fonts in the desktop window under WebKitWebDriver: a new writer
// opens the Writing Preferences, picks EB Garamond in the Fonts panel (GTK's
// font chooser), and the page registers the family's faces from the host and
// sets the editor's text in them.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { after } from "node:test";
import { Session, waitFor } from "../../lib/webdriver.mjs";
import { createFirstDocument, keychainGatedTests, shot as saveShot, untilState } from "../../lib/desktop-flow.mjs";
import { FORMATTED_FIRST_SCRIPT } from "../../lib/formatted-first.mjs";

const host = process.env.PENWOLD_HOST;
const dir = process.env.PENWOLD_E2E_DIR;
let session;

after(async () => {
  await session?.end();
});

const test = keychainGatedTests("fonts desktop", host);
const shot = (name) => saveShot(session, "fonts-desktop", name);

function state() {
  return session.execute(`
    const editor = document.querySelector(".penwold-editor");
    return {
      workspace: !!document.querySelector(".penwold-workspace") && !document.querySelector('[aria-label="Opening Penwold"]'),
      status: document.querySelector(".penwold-status-text")?.textContent ?? null,
      editor: editor ? editor.innerText.trim() : null,
      documentId: document.querySelector(".penwold-editor-pane")?.getAttribute("data-document-id") ?? null,
      sheet: !!document.querySelector(".penwold-prefs-sheet"),
      shownFamily: document.querySelector('[data-pref="customFamilyShown"]')?.textContent ?? null,
      editorFont: editor ? getComputedStyle(editor).fontFamily : null,
      // Faces the page registered itself (installed fonts the web view finds on its own are not in the set).
      registered: [...document.fonts].filter((f) => f.family.replace(/["']/g, "") === "EB Garamond" && f.status === "loaded").length,
    };`);
}
const until = (what, predicate) => untilState(state, what, predicate);

function pressButton(text) {
  return session.execute(
    `const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]);
     if (!button) return false;
     button.click();
     return true;`,
    [text],
  );
}

const TEXT = "Ida counted the gulls until the horn of the ferry swallowed them.";

test("a family picked in the Fonts panel sets the editor's text in its installed faces", { timeout: 240_000 }, async () => {
  session = await Session.start(host);
  await session.execute(FORMATTED_FIRST_SCRIPT);
  await session.click(".penwold-signin-button");
  writeFileSync(path.join(dir, "go"), "create");
  await until("the workspace", (now) => now.workspace);
  await waitFor(() => pressButton("Start a project"), "the start-project button");
  await session.type(".penwold-new-project input", "Type Specimens");
  await session.click(".penwold-new-project button[type=submit]");
  await until("the new project", (now) => now.status === "Created project");
  await createFirstDocument(session, until);
  await session.click(".penwold-editor");
  await session.type(".penwold-editor", TEXT);
  await until("the typed text", (now) => now.editor === TEXT);

  await session.click('[aria-label="Writing preferences"]');
  await until("the preferences sheet", (now) => now.sheet);
  await session.execute(`
    const select = document.querySelector('[data-pref="fontPreset"]');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, "custom");
    select.dispatchEvent(new Event("change", { bubbles: true }));`);
  await until("the custom font row", (now) => now.shownFamily === "No font chosen");
  assert.ok(await pressButton("Browse…"));

  // The panel is GTK's font chooser; the test host chooses in it as the writer would.
  await waitFor(async () => (await session.invoke("test_toplevel_titles")).ok?.includes("Fonts"), "the Fonts panel");
  await shot("panel");
  assert.deepEqual(await session.invoke("test_choose_in_font_panel", { family: "EB Garamond" }), { ok: true });

  const now = await until("the picked family's faces in the page", (s) => s.shownFamily === "EB Garamond" && s.registered > 0);
  assert.match(now.editorFont, /^"?EB Garamond"?/);
  // The text is laid out in the family: its width differs from the same text in the generic serif.
  const widths = await session.execute(`
    const p = document.querySelector(".penwold-editor p");
    const range = document.createRange();
    range.selectNodeContents(p);
    const own = range.getBoundingClientRect().width;
    const probe = p.cloneNode(true);
    probe.style.fontFamily = "serif";
    probe.style.position = "absolute";
    probe.style.whiteSpace = "nowrap";
    p.parentElement.append(probe);
    const inRow = p.cloneNode(true);
    inRow.style.position = "absolute";
    inRow.style.whiteSpace = "nowrap";
    p.parentElement.append(inRow);
    const result = { garamond: inRow.getBoundingClientRect().width, serif: probe.getBoundingClientRect().width, own };
    probe.remove();
    inRow.remove();
    return result;`);
  assert.ok(Math.abs(widths.garamond - widths.serif) > 2, JSON.stringify(widths));
  await shot("garamond");
});
