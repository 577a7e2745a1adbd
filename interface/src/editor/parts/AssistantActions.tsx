import { Trans, useLingui } from "@lingui/react/macro";
import { useEffect, useRef, useState } from "react";
import type { ProjectLanguage } from "../../workspace/records/types";
import type { AssistantHandOff } from "../types";

/** The language of a question about a passage: the project's, or the detected one while the project's is "auto". */
export function handOffLanguage(project: ProjectLanguage, detected: string | null): string {
  return project === "auto" ? (detected ?? "auto") : project;
}

/** "Ask about selection": the passage goes to the composer with its question; without one the panel only opens. */
export function askAboutSelection(selection: string, language: string): AssistantHandOff {
  const passage = selection.trim();
  if (passage === "") return { prompt: "", autoSend: false };
  return {
    prompt: language === "it" ? "Che ne pensi di questo passaggio?" : "What do you think of this passage?",
    displayText: "Question about selected text",
    selectedText: passage,
    autoSend: false,
    language,
  };
}

/** The header's "Penwold actions" menu. */
export function AssistantActions({ onAsk }: { onAsk(): void }) {
  const { t } = useLingui();
  const [open, setOpen] = useState(false);
  const holder = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    if (!open) return;
    const close = (event: MouseEvent) => {
      if (!holder.current?.contains(event.target as Node)) setOpen(false);
    };
    const escape = (event: KeyboardEvent) => event.key === "Escape" && setOpen(false);
    document.addEventListener("mousedown", close);
    document.addEventListener("keydown", escape);
    return () => {
      document.removeEventListener("mousedown", close);
      document.removeEventListener("keydown", escape);
    };
  }, [open]);
  return (
    <span className="penwold-editor-menu-holder" ref={holder}>
      <button type="button" className="penwold-editor-tool" aria-haspopup="menu" aria-expanded={open} aria-label={t`Penwold actions`} title={t`Penwold actions`} onClick={() => setOpen(!open)}>
        ✦
      </button>
      {open && (
        <div className="penwold-versions-menu" role="menu" aria-label={t`Penwold actions`}>
          <button
            type="button"
            role="menuitem"
            className="penwold-versions-item"
            // Keep the text selection: the menu must not take the focus before it is read.
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => {
              setOpen(false);
              onAsk();
            }}
          >
            <Trans>Ask Penwold</Trans>
          </button>
        </div>
      )}
    </span>
  );
}
