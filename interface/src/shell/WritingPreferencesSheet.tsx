import { Trans, useLingui } from "@lingui/react/macro";
import { useEffect, useRef, useState } from "react";
import { fontStackOf } from "../editor/typography";
import { concreteFamilies, stackWithPicked } from "../lib/fontStack";
import { useObservable } from "../lib/useObservable";
import { browseFontPanel } from "../native/fonts";
import { hostBridge, isNativeMode } from "../native/host";
import { Sheet } from "./Sheet";
import { DEFAULT_WRITING, type FontPreset, type WritingPreferences, type WritingPreferencesStore } from "./prefs/writing";
import type { LayoutStore } from "./prefs/layout";

/** A slider's value: an integer when whole, else two decimals, then its unit. */
export function sliderText(value: number, unit: string): string {
  return `${Number.isInteger(value) ? String(value) : value.toFixed(2)}${unit}`;
}

export interface FontBrowser {
  /** Starts browsing on `family`; picks go to `onPick`; the result stops it. */
  browse(family: string, onPick: (family: string) => void): () => void;
}

const nativeBrowser: FontBrowser | null = isNativeMode() ? { browse: (family, onPick) => browseFontPanel(hostBridge(), family, onPick) } : null;

/** The "Writing Preferences" side sheet: every change applies at once. */
export function WritingPreferencesSheet({
  open,
  onClose,
  writing,
  layout,
  fontBrowser = nativeBrowser,
}: {
  open: boolean;
  onClose(): void;
  writing: WritingPreferencesStore;
  layout: Pick<LayoutStore, "resetWidths">;
  fontBrowser?: FontBrowser | null;
}) {
  const { t } = useLingui();
  const prefs = useObservable(writing);
  const browsing = useRef<(() => void) | null>(null);
  const body = useRef<HTMLDivElement>(null);
  const [edges, setEdges] = useState({ top: false, bottom: false });
  const stopBrowsing = () => {
    browsing.current?.();
    browsing.current = null;
  };
  useEffect(() => (open ? undefined : stopBrowsing()), [open]);
  useEffect(() => stopBrowsing, []);

  const set = <K extends keyof WritingPreferences>(name: K, value: WritingPreferences[K]) => writing.setField(name, value);
  const presets: [FontPreset, string][] = [
    ["literary-serif", t`Literary serif`],
    ["system-serif", t`System serif`],
    ["system-sans", t`System sans`],
    ["mono", t`Monospace`],
    ["custom", t`Custom`],
  ];
  const firstFamily = concreteFamilies(prefs.customFontFamily)[0];
  const stack = fontStackOf(prefs);
  const browse = () => {
    if (!fontBrowser) return;
    stopBrowsing();
    browsing.current = fontBrowser.browse(firstFamily ?? "", (family) => writing.setField("customFontFamily", stackWithPicked(writing.get().customFontFamily, family)));
  };
  const onScroll = () => {
    const el = body.current;
    if (!el) return;
    setEdges({ top: el.scrollTop > 2, bottom: el.scrollTop + el.clientHeight < el.scrollHeight - 2 });
  };
  useEffect(onScroll, [open, prefs.paragraphStyle, prefs.fontPreset]);

  const slider = (label: string, name: "fontSize" | "lineHeight" | "columnWidth" | "maxTextWidth" | "paragraphIndent", min: number, max: number, step: number, unit: string) => (
    <label className="penwold-prefs-row">
      <span className="penwold-prefs-label">{label}</span>
      <input type="range" min={min} max={max} step={step} value={prefs[name]} onChange={(e) => set(name, Number(e.target.value))} data-pref={name} />
      <output className="penwold-prefs-value">{sliderText(prefs[name], unit)}</output>
    </label>
  );
  const check = (label: string, name: "showParagraphNumbers" | "showSpaces" | "showBlockEndMarks") => (
    <label className="penwold-prefs-check">
      <input type="checkbox" checked={prefs[name]} onChange={(e) => set(name, e.target.checked)} data-pref={name} />
      <span>{label}</span>
    </label>
  );

  return (
    <Sheet side="right" label={t`Writing Preferences`} open={open} onClose={onClose}>
      <div className="penwold-prefs-sheet">
        <header className="penwold-prefs-head">
          <p className="penwold-prefs-kicker">
            <Trans>Editor</Trans>
          </p>
          <h2 className="penwold-prefs-title">
            <Trans>Writing Preferences</Trans>
          </h2>
          <p className="penwold-prefs-description">
            <Trans>Local display settings for the formatted editor.</Trans>
          </p>
        </header>
        <div ref={body} className={`penwold-prefs-body${edges.top ? " has-top" : ""}${edges.bottom ? " has-bottom" : ""}`} onScroll={onScroll}>
          <section className="penwold-prefs-section">
            <label className="penwold-prefs-row">
              <span className="penwold-prefs-label">
                <Trans>Font family</Trans>
              </span>
              <select value={prefs.fontPreset} onChange={(e) => set("fontPreset", e.target.value as FontPreset)} data-pref="fontPreset">
                {presets.map(([value, label]) => (
                  <option key={value} value={value}>
                    {label}
                  </option>
                ))}
              </select>
            </label>
            {prefs.fontPreset === "custom" && (
              <div className="penwold-prefs-row penwold-prefs-custom">
                <span className="penwold-prefs-font-name" style={{ fontFamily: stack, fontSize: "17px" }} data-pref="customFamilyShown">
                  {firstFamily ?? t`No font chosen`}
                </span>
                <button type="button" className="penwold-desk-button" disabled={!fontBrowser} onClick={browse}>
                  <Trans>Browse…</Trans>
                </button>
              </div>
            )}
            {slider(t`Font size`, "fontSize", 14, 40, 1, "px")}
            {slider(t`Line height`, "lineHeight", 1.25, 2.25, 0.05, "")}
          </section>
          <section className="penwold-prefs-section">
            <h3>
              <Trans>Page</Trans>
            </h3>
            {slider(t`Column width`, "columnWidth", 45, 100, 1, "%")}
            {slider(t`Max text width`, "maxTextWidth", 480, 980, 10, "px")}
          </section>
          <section className="penwold-prefs-section">
            <h3>
              <Trans>Paragraphs</Trans>
            </h3>
            <label className="penwold-prefs-row">
              <span className="penwold-prefs-label">
                <Trans>Paragraph style</Trans>
              </span>
              <select value={prefs.paragraphStyle} onChange={(e) => set("paragraphStyle", e.target.value as WritingPreferences["paragraphStyle"])} data-pref="paragraphStyle">
                <option value="book">{t`Book`}</option>
                <option value="web">{t`Web`}</option>
                <option value="compact">{t`Compact`}</option>
              </select>
            </label>
            {prefs.paragraphStyle === "book" && slider(t`Paragraph indent`, "paragraphIndent", 0.5, 3, 0.05, "em")}
            <label className="penwold-prefs-row">
              <span className="penwold-prefs-label">
                <Trans>Markup paste</Trans>
              </span>
              <select value={prefs.markupPasteMode} onChange={(e) => set("markupPasteMode", e.target.value as WritingPreferences["markupPasteMode"])} data-pref="markupPasteMode">
                <option value="paragraphs">{t`Paste as paragraphs`}</option>
                <option value="line-breaks">{t`Preserve line breaks`}</option>
                <option value="auto">{t`Auto-detect`}</option>
              </select>
            </label>
            <p className="penwold-desk-hint">
              <Trans>Use paragraphs for drafts pasted from Word, Ulysses and similar apps.</Trans>
            </p>
          </section>
          <section className="penwold-prefs-section">
            <h3>
              <Trans>Guides</Trans>
            </h3>
            {check(t`Show paragraph numbers`, "showParagraphNumbers")}
            {check(t`Show spaces`, "showSpaces")}
            {check(t`Show paragraph and line endings`, "showBlockEndMarks")}
          </section>
          <section className="penwold-prefs-section">
            <h3>
              <Trans>Preview</Trans>
            </h3>
            <div className="penwold-prefs-preview" data-paragraph-style={prefs.paragraphStyle} style={{ fontFamily: stack, fontSize: `${prefs.fontSize}px`, lineHeight: prefs.lineHeight, "--penwold-editor-paragraph-indent": `${prefs.paragraphIndent}em` } as React.CSSProperties}>
              <p>
                <Trans>Marlène attraversò la pagina con passo leggero. Penwold teneva il filo senza disturbare.</Trans>
              </p>
              <p>
                <Trans>Un secondo paragrafo mostra il rientro mentre regoli lo stile di lettura.</Trans>
              </p>
            </div>
          </section>
          <div className="penwold-desk-actions">
            <button type="button" className="penwold-desk-button" onClick={() => layout.resetWidths()}>
              <Trans>Reset workspace widths</Trans>
            </button>
            <button type="button" className="penwold-desk-button is-destructive" onClick={() => writing.setFields({ ...DEFAULT_WRITING })}>
              <Trans>Reset preferences</Trans>
            </button>
          </div>
        </div>
      </div>
    </Sheet>
  );
}
