// The same tree flow in the desktop window: the shipped host under
// WebKitWebDriver signs a new writer in, the writer builds a project's
// structure, and a relaunch of the program finds it intact.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { after } from "node:test";
import { Session } from "../../lib/webdriver.mjs";
import { keychainGatedTests, shot as saveShot, untilState } from "../../lib/desktop-flow.mjs";

const host = process.env.PENWOLD_HOST;
const dir = process.env.PENWOLD_E2E_DIR;
let session;

after(async () => {
  await session?.end();
});

const test = keychainGatedTests("workspace desktop", host);
const shot = (name) => saveShot(session, "desktop", name);
const click = (selector) => session.click(selector);
/** Real typing into a field, after clearing it. */
const type = (selector, text) => session.type(selector, text, { clear: true });

/** Buttons shown on hover are pressed from the page. */
function press(selector) {
  return session.execute("document.querySelector(arguments[0]).click();", [selector]);
}

function state() {
  return session.execute(`
    const text = (node) => node?.textContent ?? null;
    return {
      workspace: !!document.querySelector(".penwold-workspace") && !document.querySelector('[aria-label="Opening Penwold"]'),
      signIn: !!document.querySelector(".penwold-signin-button"),
      heading: document.querySelector(".penwold-heading-input")?.value ?? null,
      status: text(document.querySelector(".penwold-status-text")),
      folders: [...document.querySelectorAll(".penwold-folder-row .penwold-row-title")].map(text),
      count: text(document.querySelector(".penwold-count-line")),
      listing: [...document.querySelectorAll(".penwold-document-list > li:not(.penwold-placeholder)")].map((li) =>
        li.classList.contains("penwold-section") ? "# " + li.querySelector(".penwold-section-title").textContent : li.dataset.documentId),
      current: document.querySelector(".penwold-doc-row.is-current")?.dataset.documentId ?? null,
      notice: text(document.querySelector(".penwold-undo-label")),
    };`);
}

const until = (what, predicate) => untilState(state, what, predicate);

/** A drag from the documents column onto a folder row of the library, in the page. */
function dragIntoFolder(documentId, folderTitle) {
  return session.execute(
    `const source = document.querySelector('[data-document-id="' + arguments[0] + '"]');
     const row = [...document.querySelectorAll(".penwold-folder-row")].find((r) => r.querySelector(".penwold-row-title").textContent === arguments[1]);
     const box = row.getBoundingClientRect();
     const at = { bubbles: true, cancelable: true, clientX: box.left + box.width / 2, clientY: box.top + box.height * 0.8 };
     const data = new DataTransfer();
     source.dispatchEvent(new DragEvent("dragstart", { ...at, dataTransfer: data }));
     row.dispatchEvent(new DragEvent("dragover", { ...at, dataTransfer: data }));
     row.dispatchEvent(new DragEvent("drop", { ...at, dataTransfer: data }));
     source.dispatchEvent(new DragEvent("dragend", { ...at, dataTransfer: data }));`,
    [documentId, folderTitle],
  );
}

let built;

test("a new writer signs in and builds a project's tree in the window", { timeout: 180_000 }, async () => {
  session = await Session.start(host);
  await click(".penwold-signin-button");
  writeFileSync(path.join(dir, "go"), "create");
  await until("the workspace", (now) => now.workspace);

  await click(".penwold-start-project");
  await type(".penwold-new-project input", "Harbour Lights");
  await type(".penwold-new-project textarea", "A keeper and a lamp.");
  await click(".penwold-new-project button[type=submit]");
  await until("the new project", (now) => now.status === "Created project");

  await click('[aria-label="Create folder"]');
  await until("the folder", (now) => now.folders.includes("New folder"));
  await click(".penwold-folder-row .penwold-row-main");
  await type(".penwold-heading-input", "Part One\uE007");
  await until("the renamed folder", (now) => now.folders.includes("Part One"));

  await click(".penwold-count-line");
  await until("the project's own documents", (now) => now.heading === "Harbour Lights");
  await click('[aria-label="Create document"]');
  // The new document becomes the current one; the status line may already
  // have moved on by the time the page is looked at.
  const first = (await until("a document", (now) => now.current && now.listing.includes(now.current))).current;
  await dragIntoFolder(first, "Part One");
  await until("the moved document", (now) => now.status === "Moved documents" && now.listing.join() === ["# Part One", first].join());

  // Ctrl+N in the folder.
  await click(".penwold-folder-row .penwold-row-main");
  await session.command("POST", "/actions", {
    actions: [
      {
        type: "key",
        id: "keyboard",
        actions: [
          { type: "keyDown", value: "\uE009" },
          { type: "keyDown", value: "n" },
          { type: "keyUp", value: "n" },
          { type: "keyUp", value: "\uE009" },
        ],
      },
    ],
  });
  const second = await until("the Ctrl+N document", (now) => now.listing.length === 2 && now.current && now.current !== first);

  // Trash and undo.
  await press(`[data-document-id="${first}"] [aria-label="Delete document"]`);
  await until("the undo notice", (now) => now.notice === '"New document" moved to Trash' && !now.listing.includes(first));
  await shot("undo");
  await press(".penwold-undo-button");
  built = await until("the restored document", (now) => now.notice === null && now.listing.includes(first) && now.current === first);
  assert.deepEqual([...built.listing].sort(), [first, second.current].sort());
});

test("a relaunch of the program finds the same tree", { timeout: 120_000 }, async () => {
  assert.ok(built, "the tree was built");
  await session.end();
  session = await Session.start(host);
  await until("the restored workspace", (now) => now.workspace && now.folders.includes("Part One"));
  await click(".penwold-folder-row .penwold-row-main");
  const again = await until("the folder's documents", (now) => now.listing.length === built.listing.length);
  assert.deepEqual(again.listing, built.listing);
  await shot("relaunched");
});
