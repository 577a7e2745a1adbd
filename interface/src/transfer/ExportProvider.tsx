// The export menu in the documents column's header and its six dialogs. The
// dialogs choose what to export and how; the service renders the file and
// the download goes through the host's save panel inside the desktop app
// (`__penwoldDownload`), or through a plain link in a browser.

import { Trans, useLingui } from "@lingui/react/macro";
import { useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { Project } from "../workspace/records/types";
import { DocumentsHeaderSlot, useWorkspace } from "../workspace/ui/context";
import { Icon } from "../lib/icons";
import { useObservable } from "../lib/useObservable";
import type { Observable } from "../lib/observable";
import { contentDispositionName } from "../session/exportRouter";
import { deviceCoverStore, type CoverStore, type EpubCover } from "./coverStore";
import {
  COVER_LIMIT_BYTES,
  HEADING_LEVELS,
  MIN_COVER_SHORT_SIDE,
  PRESETS,
  coverIsSmall,
  coverRefusal,
  effectiveScope,
  effectiveStyle,
  epubFileName,
  exportAddress,
  filledPublishingFields,
  isbnCheckDigitOk,
  normaliseIsbn,
  overrideFor,
  pdfAddress,
  presetOf,
  readPublishing,
  withOverride,
  type Align,
  type ExportFormat,
  type HeadingLevel,
  type PageNumbers,
  type PageSize,
  type PdfStyle,
  type PublishingDetails,
  type Scope,
} from "./exportRules";
import "./transfer.css";
import { ExportMenuExtras } from "./exportMenuExtras";
import { useFocusTrap } from "../lib/dialogs/focusTrap";

/** The export preferences as the dialogs use them (the shell's persisted store). */
export interface ExportPrefsStore extends Observable<{ pdfStyles: Record<string, unknown>; pdfStyleId: string | null; pdfPageSize: string | null }> {
  patch(fields: Partial<{ pdfStyles: Record<string, unknown>; pdfStyleId: string | null; pdfPageSize: string | null }>): void;
}

export interface ExportServices {
  prefs: ExportPrefsStore;
  updatePublishing(projectId: string, publishing: Record<string, unknown>): Promise<unknown>;
  /** The signed-in writer's full name, for the EPUB's author. */
  writerName(): Promise<string | null>;
  log(line: string, error?: unknown): void;
  /** The addresses of the free cover makers (configuration). */
  coverLinks: { canva: string; reedsy: string };
  covers?: CoverStore;
  /**
   * The fetch of exports: inside the host the page's own (the routers add the
   * session); on the web page one that adds the bearer token.
   */
  fetch?: typeof fetch;
}

type Download = (url: string, name?: string) => Promise<boolean>;

function clickLink(url: string, name: string | undefined): void {
  const link = document.createElement("a");
  link.href = url;
  link.download = name ?? "";
  link.click();
}

/**
 * Downloads through the host when it is there; otherwise a temporary link is
 * clicked and the download counts as done. On the web page an export address
 * needs the session, so it is fetched with `sessionFetch` first and the link
 * points at the received file.
 */
export function downloader(sessionFetch?: typeof fetch): Download {
  return async (url, name) => {
    const bridge = window.__penwoldDownload;
    if (bridge) return bridge(url, name);
    if (!sessionFetch || !url.startsWith("/api/export")) {
      clickLink(url, name);
      return true;
    }
    const reply = await sessionFetch(url);
    if (!reply.ok) throw new Error(`The export failed (${reply.status}).`);
    const fileName = name || contentDispositionName(reply.headers.get("Content-Disposition")) || "penwold-export";
    const blob = URL.createObjectURL(await reply.blob());
    window.setTimeout(() => URL.revokeObjectURL(blob), 10_000);
    clickLink(blob, fileName);
    return true;
  };
}

const OPEN_DELAY_MS = 240;
const SAVE_DELAY_MS = 700;

export function ExportProvider({ services, children }: { services: ExportServices; children: ReactNode }) {
  const outer = useContext(DocumentsHeaderSlot);
  const [open, setOpen] = useState<ExportFormat | null>(null);
  const [scopes, setScopes] = useState<Partial<Record<ExportFormat, Scope>>>({});
  const [includeChildren, setIncludeChildren] = useState(true);
  const covers = useMemo(() => services.covers ?? deviceCoverStore(), [services.covers]);
  // The details of each project as this session last held them.
  const held = useRef(new Map<string, PublishingDetails>());
  const timer = useRef<number | null>(null);
  const choose = (format: ExportFormat) => {
    if (timer.current !== null) window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setOpen(format), OPEN_DELAY_MS);
  };
  useEffect(() => () => void (timer.current !== null && window.clearTimeout(timer.current)), []);
  const scopeProps = (format: ExportFormat) => ({
    choice: scopes[format] ?? null,
    onChoice: (scope: Scope) => setScopes((was) => ({ ...was, [format]: scope })),
  });
  const close = () => setOpen(null);
  const download = useMemo(() => downloader(services.fetch), [services.fetch]);
  return (
    <DocumentsHeaderSlot.Provider
      value={
        <>
          {outer}
          <ExportMenu onChoose={choose} />
        </>
      }
    >
      {children}
      {open === "pdf" && <PdfDialog {...scopeProps("pdf")} download={download} services={services} includeChildren={includeChildren} onIncludeChildren={setIncludeChildren} onClose={close} />}
      {open === "epub" && <EpubDialog {...scopeProps("epub")} download={download} services={services} covers={covers} held={held.current} includeChildren={includeChildren} onClose={close} />}
      {(open === "docx" || open === "markdown" || open === "html" || open === "archive") && (
        <SimpleDialog key={open} format={open} download={download} {...scopeProps(open)} includeChildren={includeChildren} onClose={close} />
      )}
    </DocumentsHeaderSlot.Provider>
  );
}

function useCurrentProject(): { project: Project | undefined; selectedIds: string[] } {
  const { store } = useWorkspace();
  const selection = useObservable(store.selection);
  const projects = useObservable(store.projects);
  return { project: projects.find((p) => p.id === selection.projectId), selectedIds: selection.selectedIds };
}

/** The export menu's width: its formats and the Backup section below them. */
const MENU_WIDTH_PX = 304;

function ExportMenu({ onChoose }: { onChoose(format: ExportFormat): void }) {
  const { t } = useLingui();
  const extras = useContext(ExportMenuExtras);
  const { project, selectedIds } = useCurrentProject();
  const [open, setOpen] = useState(false);
  // Placed on the window, not in the column, so that the column's edge never cuts it.
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);
  const box = useRef<HTMLSpanElement>(null);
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
  const tooltip = selectedIds.length > 0 ? t`Export selected documents` : t`Export full project archive`;
  const items: Array<[ExportFormat, string]> = [
    ["pdf", t`PDF...`],
    ["epub", t`EPUB...`],
    ["docx", t`DOCX...`],
    ["markdown", t`Markdown...`],
    ["html", t`HTML...`],
    ["archive", t`Archive (.zip)...`],
  ];
  return (
    <span className="penwold-import-menu" ref={box}>
      <button
        type="button"
        className="penwold-icon-button"
        aria-label={tooltip}
        title={tooltip}
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={!project}
        onClick={(event) => {
          const r = event.currentTarget.getBoundingClientRect();
          // Below the button, and inside the window on both sides.
          const width = Math.min(MENU_WIDTH_PX, window.innerWidth - 16);
          setPlace({ top: r.bottom + 4, left: Math.max(8, Math.min(r.left, window.innerWidth - width - 8)) });
          setOpen((was) => !was);
        }}
      >
        <Icon name="exportFiles" />
      </button>
      {open && project && (
        <div
          className="penwold-menu penwold-import-menu-list penwold-export-menu-list"
          role="menu"
          aria-label={t`Export`}
          style={place ? { position: "fixed", top: place.top, left: place.left, right: "auto", maxHeight: `calc(100vh - ${place.top + 8}px)`, overflowY: "auto" } : undefined}
        >
          <div className="penwold-menu-heading">
            <Trans>Export</Trans>
          </div>
          {items.map(([format, label]) => (
            <button
              key={format}
              type="button"
              className="penwold-menu-item"
              role="menuitem"
              onClick={() => {
                setOpen(false);
                onChoose(format);
              }}
            >
              {label}
            </button>
          ))}
          {extras}
        </div>
      )}
    </span>
  );
}

function DialogFrame({ title, description, onClose, children, labelId }: { title: string; description: string; onClose(): void; children: ReactNode; labelId: string }) {
  const box = useRef<HTMLDivElement>(null);
  useFocusTrap(box);
  return (
    <div className="penwold-dialog-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div
        ref={box}
        className="penwold-dialog penwold-export-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelId}
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.stopPropagation();
            onClose();
          }
        }}
      >
        <p className="penwold-export-eyebrow">
          <Trans>Export</Trans>
        </p>
        <h2 id={labelId} className="penwold-dialog-title">
          {title}
        </h2>
        <p className="penwold-dialog-description">{description}</p>
        {children}
      </div>
    </div>
  );
}

interface ScopeProps {
  choice: Scope | null;
  onChoice(scope: Scope): void;
}

function ScopeChooser({ choice, onChoice, nested }: ScopeProps & { nested?: { value: boolean; onChange(value: boolean): void } }) {
  const { t } = useLingui();
  const { selectedIds } = useCurrentProject();
  const scope = effectiveScope(choice, selectedIds.length);
  const count = selectedIds.length;
  const row = (value: Scope, label: string, hint: string, disabled = false) => (
    <label className={`penwold-export-choice${scope === value ? " is-chosen" : ""}`}>
      <input type="radio" name="penwold-export-scope" checked={scope === value} disabled={disabled} onChange={() => onChoice(value)} />
      <span className="penwold-export-choice-text">
        <span>{label}</span>
        <span className="penwold-export-hint">{hint}</span>
      </span>
      {scope === value && <span aria-hidden="true">✓</span>}
    </label>
  );
  return (
    <fieldset className="penwold-export-scope">
      <legend>
        <Trans>What to export</Trans>
      </legend>
      {row("project", t`Whole project`, t`Every chapter, in reading order`)}
      {row("selection", t`Selected documents`, count > 0 ? t`${count} selected` : t`Nothing selected yet`, count === 0)}
      {nested && scope === "selection" && (
        <label className="penwold-export-check">
          <input type="checkbox" checked={nested.value} onChange={(event) => nested.onChange(event.target.checked)} />
          <Trans>Include documents nested under the selection</Trans>
        </label>
      )}
    </fieldset>
  );
}

function SimpleDialog({ format, choice, onChoice, includeChildren, download: save, onClose }: ScopeProps & { format: "docx" | "markdown" | "html" | "archive"; includeChildren: boolean; download: Download; onClose(): void }) {
  const { t } = useLingui();
  const { project, selectedIds } = useCurrentProject();
  const titles = { docx: "DOCX", markdown: "Markdown", html: "HTML", archive: "ZIP" };
  const description = format === "archive" ? t`An archive of the project as files — the format to keep somewhere of your own.` : t`Chapters in reading order, as one document.`;
  const download = async () => {
    const address = exportAddress(format, { projectId: project?.id ?? null, scope: effectiveScope(choice, selectedIds.length), selectedIds, includeChildren });
    if (address === "#") return;
    try {
      if (await save(address)) onClose();
    } catch (error) {
      console.error("Could not export", error);
    }
  };
  return (
    <DialogFrame title={titles[format]} description={description} onClose={onClose} labelId="penwold-export-title">
      <ScopeChooser choice={choice} onChoice={onChoice} />
      <div className="penwold-dialog-actions">
        <button type="button" className="penwold-button penwold-button-primary" onClick={() => void download()}>
          <Trans>Download</Trans>
        </button>
      </div>
    </DialogFrame>
  );
}

// ---- PDF

function TextField({ label, value, onChange }: { label: string; value: string; onChange(value: string): void }) {
  return (
    <label className="penwold-export-field">
      <span>{label}</span>
      <input className="penwold-field-input" value={value} onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}

function Select<V extends string>({ label, value, options, onChange }: { label: string; value: V; options: Array<[V, string]>; onChange(value: V): void }) {
  return (
    <label className="penwold-export-field">
      <span>{label}</span>
      <select className="penwold-field-input" value={value} onChange={(event) => onChange(event.target.value as V)}>
        {options.map(([v, text]) => (
          <option key={v} value={v}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

function Check({ label, checked, onChange }: { label: string; checked: boolean; onChange(value: boolean): void }) {
  return (
    <label className="penwold-export-check">
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.target.checked)} />
      {label}
    </label>
  );
}

function PdfDialog({ choice, onChoice, services, download, includeChildren, onIncludeChildren, onClose }: ScopeProps & { services: ExportServices; download: Download; includeChildren: boolean; onIncludeChildren(value: boolean): void; onClose(): void }) {
  const { t } = useLingui();
  const { project, selectedIds } = useCurrentProject();
  const prefs = useObservable(services.prefs);
  const preset = presetOf(prefs.pdfStyleId);
  const override = overrideFor(prefs.pdfStyles, preset.id);
  const style = effectiveStyle(preset, override);
  const pageSize = (["a4", "letter", "digest"].includes(prefs.pdfPageSize ?? "") ? prefs.pdfPageSize : "a4") as PageSize;
  const [pageNumbers, setPageNumbers] = useState<PageNumbers>("footer-center");
  const [firstNumber, setFirstNumber] = useState(false);
  const [customOpen, setCustomOpen] = useState(false);
  const [level, setLevel] = useState<HeadingLevel>("h3");
  // Every edit stores the whole effective style, with the change, as this preset's override.
  const edit = (change: (next: PdfStyle) => void) => {
    const next = structuredClone(style);
    change(next);
    services.prefs.patch({ pdfStyles: withOverride(prefs.pdfStyles, preset.id, next) });
  };
  const aligns: Array<[Align, string]> = [
    ["left", t`Left`],
    ["center", t`Center`],
    ["right", t`Right`],
    ["justify", t`Justify`],
  ];
  const presetNames: Record<string, string> = { manuscript: t`Manuscript`, "reading-copy": t`Reading Copy`, "paperback-draft": t`Paperback Draft` };
  const presetDescriptions: Record<string, string> = {
    manuscript: t`A practical draft for editors, beta readers, and revision passes.`,
    "reading-copy": t`A quiet, comfortable copy for reading on screen or printing at home.`,
    "paperback-draft": t`A book-like preview with smaller pages and generous inner margins.`,
  };
  const heading = style.headings[level];
  const address = pdfAddress({
    projectId: project?.id ?? null,
    scope: effectiveScope(choice, selectedIds.length),
    selectedIds,
    includeChildren,
    styleId: preset.id,
    pageSize,
    pageNumbers,
    showFirstPageNumber: firstNumber,
    override: override ? style : null,
  });
  return (
    <DialogFrame title="PDF" description={t`A presentable PDF, laid out for reading rather than editing.`} onClose={onClose} labelId="penwold-export-title">
      <ScopeChooser choice={choice} onChoice={onChoice} nested={{ value: includeChildren, onChange: onIncludeChildren }} />
      <p className="penwold-export-note">
        <Trans>Titles are not added automatically; include front matter as real documents.</Trans>
      </p>
      <fieldset className="penwold-export-presets">
        <legend>
          <Trans>Preset</Trans>
        </legend>
        {PRESETS.map((p) => (
          <label key={p.id} className={`penwold-export-choice${p.id === preset.id ? " is-chosen" : ""}`}>
            <input type="radio" name="penwold-export-preset" checked={p.id === preset.id} onChange={() => services.prefs.patch({ pdfStyleId: p.id })} />
            <span className="penwold-export-choice-text">
              <span>{presetNames[p.id]}</span>
              <span className="penwold-export-hint">{presetDescriptions[p.id]}</span>
            </span>
          </label>
        ))}
      </fieldset>
      <details className="penwold-export-custom" open={customOpen} onToggle={(event) => setCustomOpen((event.target as HTMLDetailsElement).open)}>
        <summary>
          <Trans>Customize style</Trans>
        </summary>
        <p className="penwold-export-note">
          <Trans>Saved to your account, separately for each preset.</Trans>
        </p>
        <button type="button" className="penwold-button" disabled={!override} onClick={() => services.prefs.patch({ pdfStyles: withOverride(prefs.pdfStyles, preset.id, null) })}>
          <Trans>Reset</Trans>
        </button>
        <h3>
          <Trans>Typography</Trans>
        </h3>
        <TextField label={t`Font family`} value={style.typography.fontFamily} onChange={(v) => edit((s) => void (s.typography.fontFamily = v))} />
        <TextField label={t`Font size`} value={style.typography.fontSize} onChange={(v) => edit((s) => void (s.typography.fontSize = v))} />
        <TextField label={t`Line height`} value={style.typography.lineHeight} onChange={(v) => edit((s) => void (s.typography.lineHeight = v))} />
        <Select label={t`Text align`} value={style.typography.textAlign} options={aligns} onChange={(v) => edit((s) => void (s.typography.textAlign = v))} />
        <Check label={t`Hyphenation`} checked={style.typography.hyphenation} onChange={(v) => edit((s) => void (s.typography.hyphenation = v))} />
        <h3>
          <Trans>Paragraph</Trans>
        </h3>
        <TextField label={t`Indent`} value={style.paragraph.firstLineIndent} onChange={(v) => edit((s) => void (s.paragraph.firstLineIndent = v))} />
        <TextField label={t`Before`} value={style.paragraph.marginTop} onChange={(v) => edit((s) => void (s.paragraph.marginTop = v))} />
        <TextField label={t`After`} value={style.paragraph.marginBottom} onChange={(v) => edit((s) => void (s.paragraph.marginBottom = v))} />
        <Check label={t`Indent first paragraph after heading`} checked={style.paragraph.firstAfterHeadingIndent} onChange={(v) => edit((s) => void (s.paragraph.firstAfterHeadingIndent = v))} />
        <h3>
          <Trans>Headings</Trans>
        </h3>
        <Select<HeadingLevel> label={t`Heading level`} value={level} options={HEADING_LEVELS.map((l) => [l, l.toUpperCase()] as [HeadingLevel, string])} onChange={setLevel} />
        <TextField label={t`Font size`} value={heading.fontSize} onChange={(v) => edit((s) => void (s.headings[level].fontSize = v))} />
        <TextField label={t`Line height`} value={heading.lineHeight} onChange={(v) => edit((s) => void (s.headings[level].lineHeight = v))} />
        <TextField label={t`Before`} value={heading.marginTop} onChange={(v) => edit((s) => void (s.headings[level].marginTop = v))} />
        <TextField label={t`After`} value={heading.marginBottom} onChange={(v) => edit((s) => void (s.headings[level].marginBottom = v))} />
        <Select label={t`Weight`} value={heading.fontWeight} options={[["normal", t`Normal`], ["bold", t`Bold`]]} onChange={(v) => edit((s) => void (s.headings[level].fontWeight = v))} />
        <Select label={t`Style`} value={heading.fontStyle} options={[["normal", t`Normal`], ["italic", t`Italic`]]} onChange={(v) => edit((s) => void (s.headings[level].fontStyle = v))} />
        <Select label={t`Align`} value={heading.textAlign} options={aligns} onChange={(v) => edit((s) => void (s.headings[level].textAlign = v))} />
        <Select label={t`Transform`} value={heading.textTransform} options={[["none", t`None`], ["uppercase", t`Uppercase`]]} onChange={(v) => edit((s) => void (s.headings[level].textTransform = v))} />
        <Check label={t`Page break before`} checked={heading.pageBreakBefore} onChange={(v) => edit((s) => void (s.headings[level].pageBreakBefore = v))} />
        <Check label={t`Page break after`} checked={heading.pageBreakAfter} onChange={(v) => edit((s) => void (s.headings[level].pageBreakAfter = v))} />
      </details>
      <Select
        label={t`Page size`}
        value={pageSize}
        options={[
          ["a4", t`A4`],
          ["letter", t`Letter`],
          ["digest", t`Digest / paperback`],
        ]}
        onChange={(v) => services.prefs.patch({ pdfPageSize: v })}
      />
      <Select<PageNumbers>
        label={t`Page numbers`}
        value={pageNumbers}
        options={[
          ["none", t`None`],
          ["footer-center", t`Footer center`],
          ["footer-outer", t`Footer outer`],
        ]}
        onChange={setPageNumbers}
      />
      {pageNumbers !== "none" && <Check label={t`Number on first page`} checked={firstNumber} onChange={setFirstNumber} />}
      <div className="penwold-dialog-actions">
        <a
          className="penwold-button penwold-button-primary"
          href={address}
          onClick={(event) => {
            // Inside the host the export routing catches the click first. On the web page the
            // address needs the session, so the file is fetched and then offered.
            if (address === "#") return event.preventDefault();
            if (!window.__penwoldDownload && services.fetch) {
              event.preventDefault();
              void download(address).then((saved) => saved && onClose(), (error: unknown) => console.error("Could not export", error));
              return;
            }
            window.setTimeout(onClose, 0);
          }}
        >
          <Trans>Download</Trans>
        </a>
      </div>
    </DialogFrame>
  );
}

// ---- EPUB

function readImageSize(bytes: Uint8Array, mediaType: string): Promise<{ width: number; height: number }> {
  return new Promise((resolve, reject) => {
    const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: mediaType }));
    const image = new Image();
    image.onload = () => {
      URL.revokeObjectURL(url);
      resolve({ width: image.naturalWidth, height: image.naturalHeight });
    };
    image.onerror = () => {
      URL.revokeObjectURL(url);
      reject(new Error("not an image"));
    };
    image.src = url;
  });
}

function EpubDialog({ choice, onChoice, services, download, covers, held, includeChildren, onClose }: ScopeProps & { services: ExportServices; download: Download; covers: CoverStore; held: Map<string, PublishingDetails>; includeChildren: boolean; onClose(): void }) {
  const { t } = useLingui();
  const { project, selectedIds } = useCurrentProject();
  const projectId = project?.id ?? "";
  const initial = useMemo(() => {
    const before = held.get(projectId);
    return before && Object.keys(before).length > 0 ? before : readPublishing(project?.publishingJson);
    // Read once, when the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const [details, setDetails] = useState<PublishingDetails>(initial);
  const [title, setTitle] = useState(initial.title ?? project?.name ?? "");
  const [author, setAuthor] = useState(initial.author ?? "");
  const [busy, setBusy] = useState(false);
  const [cover, setCover] = useState<EpubCover | null>(null);
  const [coverMessage, setCoverMessage] = useState<string | null>(null);
  const pending = useRef<{ timer: number; send(): Promise<void> } | null>(null);
  const picker = useRef<HTMLInputElement>(null);
  const titleInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    titleInput.current?.focus();
    if (!initial.author) void services.writerName().then((name) => name && setAuthor((was) => was || name));
    void covers.get(projectId).then((found) => found && setCover(found)).catch(() => undefined);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const schedule = (next: PublishingDetails) => {
    held.set(projectId, next);
    if (pending.current) window.clearTimeout(pending.current.timer);
    const send = async () => {
      pending.current = null;
      try {
        await services.updatePublishing(projectId, next as Record<string, unknown>);
      } catch (error) {
        services.log("Could not save the publishing details", error);
      }
    };
    pending.current = { timer: window.setTimeout(() => void send(), SAVE_DELAY_MS), send };
  };
  const change = (fields: Partial<PublishingDetails>) => {
    const next = { ...details, ...fields };
    for (const [key, value] of Object.entries(fields)) if (value === undefined || value === "") delete (next as Record<string, unknown>)[key];
    setDetails(next);
    schedule(next);
  };

  const chooseCover = async (file: File) => {
    const refusal = coverRefusal(file.type, file.size);
    if (refusal === "type") return setCoverMessage(t`PNG or JPEG only.`);
    if (refusal === "size") {
      const limit = COVER_LIMIT_BYTES / 1024 / 1024;
      return setCoverMessage(t`Too heavy. Keep it under ${limit} MB — a cover that size is already larger than it needs to be.`);
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    try {
      const { width, height } = await readImageSize(bytes, file.type);
      const next: EpubCover = { projectId, name: file.name, mediaType: file.type as EpubCover["mediaType"], width, height, bytes };
      await covers.put(next);
      setCover(next);
      setCoverMessage(
        coverIsSmall(width, height) ? t`Apple and Kobo ask for at least ${MIN_COVER_SHORT_SIDE} pixels on the shorter side. This one is smaller — the file still works, the stores may object.` : null,
      );
    } catch {
      setCoverMessage(t`This file could not be read as an image.`);
    }
  };

  const startExport = async () => {
    if (title.trim() === "" || busy || !project) return;
    setBusy(true);
    try {
      if (pending.current) {
        window.clearTimeout(pending.current.timer);
        await pending.current.send().catch(() => undefined);
      }
      const form = new FormData();
      form.set("projectId", projectId);
      form.set("title", title.trim());
      form.set("author", author.trim());
      form.set("includeChildren", includeChildren ? "true" : "false");
      if (effectiveScope(choice, selectedIds.length) === "selection") form.set("documentIds", selectedIds.join(","));
      if (cover) form.set("cover", new Blob([cover.bytes as BlobPart], { type: cover.mediaType }), cover.name);
      const reply = await (services.fetch ?? fetch)("/api/export", { method: "POST", body: form });
      if (!reply.ok) throw new Error(`Export failed: ${reply.status}`);
      const url = URL.createObjectURL(await reply.blob());
      window.setTimeout(() => URL.revokeObjectURL(url), 10_000);
      if (await download(url, epubFileName(title))) onClose();
    } catch (error) {
      services.log("Could not export the EPUB", error);
      setCoverMessage(null);
    } finally {
      setBusy(false);
    }
  };

  const filled = filledPublishingFields(details);
  const enter = (event: React.KeyboardEvent) => {
    if (event.key === "Enter") {
      event.preventDefault();
      void startExport();
    }
  };
  const isbnWarning = details.isbn !== undefined && !isbnCheckDigitOk(details.isbn);
  const coverUrl = useMemo(() => (cover ? URL.createObjectURL(new Blob([cover.bytes as BlobPart], { type: cover.mediaType })) : null), [cover]);
  useEffect(() => () => void (coverUrl && URL.revokeObjectURL(coverUrl)), [coverUrl]);

  return (
    <DialogFrame title="EPUB" description={t`The title and author are written into the file — they are what a reader sees on their shelf.`} onClose={onClose} labelId="penwold-export-title">
      <ScopeChooser choice={choice} onChoice={onChoice} />
      <label className="penwold-export-field">
        <span>
          <Trans>Title</Trans>
        </span>
        <input ref={titleInput} className="penwold-field-input" value={title} placeholder={t`Untitled`} onKeyDown={enter} onChange={(event) => { setTitle(event.target.value); change({ title: event.target.value.trim() }); }} />
      </label>
      <label className="penwold-export-field">
        <span>
          <Trans>Author</Trans>
        </span>
        <input className="penwold-field-input" value={author} placeholder={t`The name on the cover`} onKeyDown={enter} onChange={(event) => { setAuthor(event.target.value); change({ author: event.target.value.trim() }); }} />
      </label>
      <details className="penwold-export-custom">
        <summary>
          <Trans>Publishing details</Trans> <span className="penwold-export-hint">{filled > 0 ? t`${filled} filled` : t`None`}</span>
        </summary>
        <label className="penwold-export-field">
          <span>ISBN</span>
          <input className="penwold-field-input" value={details.isbn ?? ""} placeholder="978-…" onChange={(event) => change({ isbn: normaliseIsbn(event.target.value) })} />
        </label>
        {isbnWarning && (
          <p className="penwold-export-warning" role="status">
            <Trans>The check digit does not add up. It is saved and exported as typed — worth a second look against the one your publisher sent.</Trans>
          </p>
        )}
        <label className="penwold-export-field">
          <span>
            <Trans>Publication date</Trans>
          </span>
          <input className="penwold-field-input" value={details.publicationDate ?? ""} placeholder={t`2026 or 2026-08-17`} onChange={(event) => change({ publicationDate: event.target.value })} />
        </label>
        <label className="penwold-export-field">
          <span>
            <Trans>Publisher</Trans>
          </span>
          <input className="penwold-field-input" value={details.publisher ?? ""} placeholder={t`Your name, or your imprint`} onChange={(event) => change({ publisher: event.target.value })} />
        </label>
        <label className="penwold-export-field">
          <span>
            <Trans>Series</Trans>
          </span>
          <input className="penwold-field-input" value={details.seriesName ?? ""} onChange={(event) => change({ seriesName: event.target.value })} />
        </label>
        <label className="penwold-export-field">
          <span>
            <Trans>Volume</Trans>
          </span>
          <input
            className="penwold-field-input"
            inputMode="numeric"
            value={details.seriesIndex ?? ""}
            onChange={(event) => {
              const digits = event.target.value.replace(/\D/g, "");
              change({ seriesIndex: digits === "" ? undefined : Number(digits) });
            }}
          />
        </label>
        <label className="penwold-export-field">
          <span>
            <Trans>Back-cover text</Trans>
          </span>
          <textarea className="penwold-field-input" rows={4} value={details.description ?? ""} onChange={(event) => change({ description: event.target.value })} />
        </label>
        <p className="penwold-export-note">
          <Trans>Saved on the project, so they follow the book. The ISBN becomes the identifier of the book inside the file; the stores ask for the sales blurb on their own form, so this one is read mainly by whoever opens the file directly.</Trans>
        </p>
      </details>
      <section className="penwold-export-cover" aria-label={t`Cover`}>
        <h3>
          <Trans>Cover</Trans>
        </h3>
        {coverUrl ? <img src={coverUrl} alt="" className="penwold-export-cover-preview" /> : <p className="penwold-export-hint"><Trans>No cover</Trans></p>}
        <button type="button" className="penwold-button" onClick={() => picker.current?.click()}>
          {cover ? <Trans>Replace…</Trans> : <Trans>Choose image…</Trans>}
        </button>
        <button
          type="button"
          className="penwold-button"
          disabled={!cover}
          onClick={() => {
            void covers.remove(projectId);
            setCover(null);
            setCoverMessage(null);
          }}
        >
          <Trans>Remove</Trans>
        </button>
        {cover && (
          <p className="penwold-export-hint">
            {cover.name} · {cover.width} × {cover.height}
          </p>
        )}
        {coverMessage && (
          <p className="penwold-export-warning" role="status">
            {coverMessage}
          </p>
        )}
        <input
          ref={picker}
          type="file"
          hidden
          data-testid="epub-cover-input"
          accept="image/png,image/jpeg"
          onChange={(event) => {
            const file = event.target.files?.[0];
            if (file) void chooseCover(file);
            event.target.value = "";
          }}
        />
        <p className="penwold-export-note">
          <Trans>The image is not uploaded: it stays in this browser, on this computer, and goes into the file each time you export. On another device, or after clearing your browsing data, choose it again. Because it is a copy, editing the picture on your disk does not change the one kept here — pick it again to update it.</Trans>
        </p>
        <p className="penwold-export-note">
          <Trans>
            This is the cover a reader sees opening the book. Apple Books and Kobo also ask for it separately when you publish; Kindle ignores it and uses the one you upload there. No cover to hand?{" "}
            <a href={services.coverLinks.canva} target="_blank" rel="noreferrer">
              Canva
            </a>{" "}
            and{" "}
            <a href={services.coverLinks.reedsy} target="_blank" rel="noreferrer">
              Reedsy
            </a>{" "}
            both make one for free.
          </Trans>
        </p>
      </section>
      <div className="penwold-dialog-actions">
        <button type="button" className="penwold-button penwold-button-primary" disabled={title.trim() === "" || busy} onClick={() => void startExport()}>
          <Trans>Download</Trans>
        </button>
      </div>
    </DialogFrame>
  );
}
