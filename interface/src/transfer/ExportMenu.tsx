// The documents column's export menu. Its sections mount when it opens and
// go when it closes, so each reads fresh state every time.

import { useLingui } from "@lingui/react/macro";
import { useEffect, useRef, useState } from "react";
import { Icon } from "../lib/icons";
import { isNativeMode } from "../native/host";
import { BackupSection } from "./BackupSection";
import type { DropboxRequests } from "./dropboxBackup";

const MENU_WIDTH_PX = 304;

export function ExportMenu({ requests, projectId }: { requests: DropboxRequests; projectId: string | null }) {
  const { t } = useLingui();
  const [open, setOpen] = useState(false);
  // Placed on the window, not in the column, so that the column never scrolls to hold it.
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);
  const box = useRef<HTMLSpanElement>(null);
  const toggle = (button: HTMLButtonElement) => {
    const r = button.getBoundingClientRect();
    const width = Math.min(MENU_WIDTH_PX, window.innerWidth - 16);
    setPlace({ top: r.bottom + 4, left: Math.max(8, Math.min(r.left, window.innerWidth - width - 8)) });
    setOpen((was) => !was);
  };

  useEffect(() => {
    if (!open) return;
    const onDown = (event: PointerEvent) => {
      if (box.current && event.target instanceof Node && !box.current.contains(event.target)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && setOpen(false);
    document.addEventListener("pointerdown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const label = t`Export`;
  return (
    <span className="penwold-import-menu penwold-export-menu" ref={box}>
      <button type="button" className="penwold-icon-button" aria-label={label} title={label} aria-haspopup="menu" aria-expanded={open} onClick={(event) => toggle(event.currentTarget)}>
        <Icon name="exportFiles" />
      </button>
      {open && (
        <div className="penwold-menu penwold-export-menu-list" role="menu" aria-label={label} style={place ? { position: "fixed", top: place.top, left: place.left } : undefined}>
          <BackupSection requests={requests} projectId={projectId} connectElsewhere={isNativeMode()} />
        </div>
      )}
    </span>
  );
}
