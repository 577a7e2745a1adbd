import { I18nProvider } from "@lingui/react";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../catalog/i18n";
import { BackupSection } from "./BackupSection";
import type { DropboxRequests, DropboxStatus } from "./dropboxBackup";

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

const NOW = Date.parse("2027-01-10T12:00:00Z");
const CONNECTED: DropboxStatus = { configured: true, connected: true, accountEmail: "mara@example.com", lastBackupAt: "2027-01-10T08:00:00Z" };

function fakeRequests(status: DropboxStatus | null, backup: Awaited<ReturnType<DropboxRequests["backup"]>> = { ok: true, path: "/p/b.zip", error: null }) {
  return {
    status: vi.fn(async () => status),
    backup: vi.fn(async () => backup),
    autoBackup: vi.fn(async () => undefined),
    settings: vi.fn(async () => undefined),
    disconnect: vi.fn(async () => undefined),
    connectAddress: vi.fn(async (): Promise<string | null> => "https://dropbox.test/oauth2/authorize?state=s"),
  } satisfies DropboxRequests;
}

async function mount(requests: DropboxRequests, projectId: string | null = "p1", connectElsewhere = false) {
  await act(async () => {
    root.render(
      <I18nProvider i18n={i18n}>
        <BackupSection requests={requests} projectId={projectId} connectElsewhere={connectElsewhere} now={() => NOW} />
      </I18nProvider>,
    );
  });
}

const text = () => container.textContent ?? "";
const button = (name: string) => [...container.querySelectorAll("button")].find((b) => b.textContent?.trim().startsWith(name));
const click = (el: Element | undefined) => act(async () => (el as HTMLElement).click());

describe("the Backup section", () => {
  it.each([
    ["the status failed", null],
    ["the service offers no Dropbox", { configured: false, connected: false }],
  ])("is not shown when %s", async (_, status) => {
    await mount(fakeRequests(status));
    expect(container.innerHTML).toBe("");
  });

  it("offers the connect link when not connected", async () => {
    await mount(fakeRequests({ configured: true, connected: false }));
    const link = container.querySelector("a")!;
    expect(link.textContent).toBe("Connect Dropbox…");
    expect(link.getAttribute("href")).toBe("/api/dropbox/connect");
    expect(link.getAttribute("target")).toBeNull();
    expect(button("Back up to Dropbox")).toBeUndefined();
  });

  it("inside the desktop app, opens the service's Dropbox address in the system browser", async () => {
    const requests = fakeRequests({ configured: true, connected: false });
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    await mount(requests, "p1", true);
    const link = container.querySelector("a")!;
    const event = new MouseEvent("click", { bubbles: true, cancelable: true });
    await act(async () => void link.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(requests.connectAddress).toHaveBeenCalledTimes(1);
    expect(open).toHaveBeenCalledWith("https://dropbox.test/oauth2/authorize?state=s", "_blank");
    open.mockRestore();
  });

  it.each([
    ["a path", { ok: true, path: "/p1/2027 Tide.zip", error: null }, "Saved to /p1/2027 Tide.zip ✓", false],
    ["no path", { ok: true, path: null, error: null }, "Saved to your Dropbox ✓", false],
    ["the service's message", { ok: false, path: null, error: "Dropbox is not connected." }, "Dropbox is not connected.", true],
    ["no message", { ok: false, path: null, error: null }, "Backup failed.", true],
  ])("backs up the selected project, with %s", async (_, reply, line, isError) => {
    let finish: (value: typeof reply) => void = () => undefined;
    const requests = fakeRequests(CONNECTED);
    requests.backup.mockImplementation(() => new Promise((resolve) => (finish = resolve)));
    await mount(requests);
    await click(button("Back up to Dropbox"));
    expect(requests.backup).toHaveBeenCalledWith("p1");
    const running = button("Backing up…")!;
    expect(running.disabled).toBe(true);
    await act(async () => finish(reply));
    expect(text()).toContain(line);
    expect(container.querySelector(".penwold-backup-error") !== null).toBe(isError);
    // The last-backup line gives way to the run's own line.
    expect(text()).not.toContain("Last backup:");
  });

  it("cannot back up without a project", async () => {
    await mount(fakeRequests(CONNECTED), null);
    expect(button("Back up to Dropbox")!.disabled).toBe(true);
  });

  it.each([
    ["never", { ...CONNECTED, lastBackupAt: undefined }, "Automatic backup is on but has never run.", false],
    ["stale", { ...CONNECTED, lastBackupAt: "2027-01-07T11:00:00Z" }, "the daily backup has not run since.", true],
    ["fresh", CONNECTED, "Last backup:", false],
    ["off and old", { ...CONNECTED, autoBackupEnabled: false, lastBackupAt: "2026-12-01T11:00:00Z" }, "Last backup:", false],
  ])("shows the last backup when %s", async (_, status, line, stale) => {
    await mount(fakeRequests(status));
    expect(text()).toContain(line);
    expect(text().includes("—")).toBe(stale);
  });

  it("sends the daily backup switch and the retention, and shows them at once", async () => {
    const requests = fakeRequests({ ...CONNECTED, lastBackupAt: undefined, backupRetentionLimit: 12 });
    await mount(requests);
    const box = container.querySelector<HTMLInputElement>('input[type="checkbox"]')!;
    expect(box.checked).toBe(true);
    await click(box);
    expect(requests.settings).toHaveBeenCalledWith({ autoBackupEnabled: false });
    expect(box.checked).toBe(false);
    // Off: no never-ran warning any more.
    expect(text()).not.toContain("has never run");

    const field = container.querySelector<HTMLInputElement>('input[type="number"]')!;
    expect(field.value).toBe("12");
    const type = async (value: string) =>
      act(async () => {
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
        setter.call(field, value);
        field.dispatchEvent(new Event("input", { bubbles: true }));
        field.focus();
        field.blur();
      });
    for (const ignored of ["0", "-2", "abc"]) await type(ignored);
    await type("2.6");
    expect(requests.settings.mock.calls.slice(1)).toEqual([[{ backupRetentionLimit: 3 }]]);
  });

  it("disconnects after the confirmation, and only once the request is over", async () => {
    let done: () => void = () => undefined;
    const requests = fakeRequests(CONNECTED);
    requests.disconnect.mockImplementation(() => new Promise<undefined>((resolve) => (done = () => resolve(undefined))));
    await mount(requests);
    const entry = button("Disconnect Dropbox")!;
    expect(entry.textContent).toBe("Disconnect Dropbox (mara@example.com)");
    await click(entry);
    const dialog = container.querySelector('[role="alertdialog"]')!;
    expect(dialog.textContent).toContain("Disconnect Dropbox?");
    expect(dialog.textContent).toContain("Existing backups stay in your Dropbox.");
    await click(button("Cancel"));
    expect(requests.disconnect).not.toHaveBeenCalled();

    await click(button("Disconnect Dropbox"));
    await click([...container.querySelectorAll("button")].find((b) => b.textContent === "Disconnect"));
    expect(requests.disconnect).toHaveBeenCalledTimes(1);
    expect(container.querySelector("a")).toBeNull();
    await act(async () => done());
    expect(container.querySelector("a")?.textContent).toBe("Connect Dropbox…");
  });
});
