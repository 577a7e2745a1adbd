// The texts of a conflict: the status line, the dialog, and the title of the
// copy that keeps the writer's text.

import { t } from "@lingui/core/macro";

export function conflictStatusMessage(writtenBy: string | null): string {
  return writtenBy ? `${writtenBy} changed this document.` : "Document changed elsewhere.";
}

export function conflictDialog(writtenBy: string | null) {
  if (writtenBy) {
    return {
      title: t`${writtenBy} changed this document`,
      description: t`${writtenBy} wrote to this document through the connector while you were editing it. Keep editing moves your text into a new document of its own, so neither version is lost. Reload latest discards your unsaved text and shows what ${writtenBy} wrote.`,
      confirmLabel: t`Reload latest`,
      cancelLabel: t`Keep editing`,
      destructive: true,
    };
  }
  return {
    title: t`Document changed elsewhere`,
    description: t`Another device saved a newer version. Keep editing moves your text into a new document of its own, so neither version is lost. Reload latest discards your unsaved text and shows the newer version.`,
    confirmLabel: t`Reload latest`,
    cancelLabel: t`Keep editing`,
    destructive: true,
  };
}

const two = (value: number) => String(value).padStart(2, "0");

/** "Conflict (YYYY-MM-DD HH:MM:SS) " and the title, in local time. */
export function conflictCopyTitle(at: Date, title: string): string {
  const date = `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;
  const clock = `${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}`;
  return `Conflict (${date} ${clock}) ${title}`;
}
