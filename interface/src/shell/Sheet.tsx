import { useLingui } from "@lingui/react/macro";
import { useEffect, useRef, type ReactNode } from "react";
import { Icon } from "../lib/icons";

/** A sheet sliding in from one side of a narrow window. */
export function Sheet({ side, label, open, onClose, children }: { side: "left" | "right"; label: string; open: boolean; onClose(): void; children: ReactNode }) {
  const { t } = useLingui();
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.defaultPrevented) onClose();
    };
    document.addEventListener("keydown", onKey);
    panel.current?.focus();
    return () => document.removeEventListener("keydown", onKey);
  }, [open, onClose]);
  if (!open) return null;
  return (
    <div className={`penwold-sheet-layer penwold-sheet-${side}`}>
      <div className="penwold-sheet-backdrop" onPointerDown={onClose} aria-hidden="true" />
      <div className="penwold-sheet" role="dialog" aria-modal="true" aria-label={label} tabIndex={-1} ref={panel}>
        <button type="button" className="penwold-icon-button penwold-sheet-close" aria-label={t`Close`} title={t`Close`} onClick={onClose}>
          <Icon name="close" />
        </button>
        {children}
      </div>
    </div>
  );
}
