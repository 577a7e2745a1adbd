import "../catalog/i18n";
import { describe, expect, it } from "vitest";
import { importFixture } from "./testFixtures";
import { ArchiveError, openZip, unsafeEntryName } from "./zip";

/** Opens the archive and reads every entry: the way a folder import goes through it. */
function readAll(name: string) {
  const archive = openZip(importFixture(name));
  return archive.entries.filter((entry) => !entry.isDirectory).map((entry) => [entry.path, new TextDecoder().decode(archive.read(entry))]);
}

describe("reading a ZIP archive", () => {
  it("gives the entries and their inflated bytes", () => {
    const entries = Object.fromEntries(readAll("folder.zip"));
    expect(entries["Novel/chapters/2 Two.md"]).toBe("# Two\n\nThe second.");
    expect(Object.keys(entries)).toContain("__MACOSX/Novel/._notes.txt");
  });

  it.each([
    ["bomb.zip", /expands (beyond|more than)/],
    ["bomb-lying.zip", /expands (beyond|more than)/],
    ["traversal.zip", /leaves its folder: \.\.\/\.\.\/etc\/evil\.md/],
    ["absolute.zip", /leaves its folder: \/etc\/evil\.md/],
    ["drive.zip", /leaves its folder: C:/],
    ["backslash.zip", /leaves its folder/],
    ["many.zip", /more than 5000 entries/],
    ["duplicate.zip", /book\/ch1\.md twice/],
    ["truncated.zip", /damaged or cut short/],
    ["latin1.txt", /not a readable ZIP archive/],
  ])("refuses %s and says why", (name, reason) => {
    let thrown: unknown;
    try {
      readAll(name);
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toBeInstanceOf(ArchiveError);
    expect((thrown as Error).message).toMatch(reason);
  });

  it("checks the inflated size, not the size the header claims", () => {
    const archive = openZip(importFixture("bomb-lying.zip"));
    expect(() => archive.read(archive.entries[0]!)).toThrow(ArchiveError);
  });

  it("stops inflating at the entry limit, holding no more than it allows", () => {
    const archive = openZip(importFixture("bomb.zip"), { maxEntries: 10, maxEntryBytes: 1 << 20, maxTotalBytes: 1 << 30, maxRatio: 1e9, ratioFloor: 1e9 });
    expect(() => archive.read(archive.entries[0]!)).toThrow(/expands beyond 1 MB/);
  });

  it.each([
    ["../x", true],
    ["a/../../x", true],
    ["a\\..\\x", true],
    ["/x", true],
    ["\\x", true],
    ["c:x", true],
    ["a/\u0000b", true],
    ["a/..b/x", false],
    ["a/b.../x", false],
  ])("entry name %j is unsafe: %s", (name, unsafe) => expect(unsafeEntryName(name)).toBe(unsafe));
});
