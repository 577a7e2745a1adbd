// How the writing preferences reach the writing surface: the resolved font
// stack and the CSS variables and data attributes the stylesheets read.

export type FontPreset = "literary-serif" | "system-serif" | "system-sans" | "mono" | "custom";

/** The preference fields the surface reads (the writing preferences have these and more). */
export interface SurfaceTypography {
  fontPreset: FontPreset;
  customFontFamily: string;
  fontSize: number;
  lineHeight: number;
  columnWidth: number;
  maxTextWidth: number;
  paragraphStyle: "book" | "web" | "compact";
  paragraphIndent: number;
  showParagraphNumbers: boolean;
  showSpaces: boolean;
  showBlockEndMarks: boolean;
}

export const PRESET_STACKS: Record<Exclude<FontPreset, "custom">, string> = {
  "literary-serif": 'Georgia, "Times New Roman", Times, serif',
  "system-serif": 'ui-serif, Georgia, Cambria, "Times New Roman", Times, serif',
  "system-sans": 'Inter, ui-sans-serif, system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif',
  mono: '"SFMono-Regular", Consolas, "Liberation Mono", ui-monospace, monospace',
};

/** The CSS font family of the preferences: the preset's stack, or the custom one (the literary serif stack when blank). */
export function fontStackOf(prefs: Pick<SurfaceTypography, "fontPreset" | "customFontFamily">): string {
  if (prefs.fontPreset === "custom") return prefs.customFontFamily.trim() || PRESET_STACKS["literary-serif"];
  return PRESET_STACKS[prefs.fontPreset] ?? PRESET_STACKS["literary-serif"];
}

/** The variables the surface carries. */
export function surfaceVariables(prefs: SurfaceTypography): Record<string, string> {
  return {
    "--penwold-editor-font-family": fontStackOf(prefs),
    "--penwold-editor-font-size": `${prefs.fontSize}px`,
    "--penwold-editor-line-height": String(prefs.lineHeight),
    "--penwold-editor-column-width": `${prefs.columnWidth}cqi`,
    "--penwold-editor-max-width": `${prefs.maxTextWidth}px`,
    "--penwold-editor-paragraph-indent": `${Number.isFinite(prefs.paragraphIndent) ? prefs.paragraphIndent : 1.45}em`,
  };
}

export const DEFAULT_TYPOGRAPHY: SurfaceTypography = {
  fontPreset: "literary-serif",
  customFontFamily: "",
  fontSize: 18,
  lineHeight: 1.85,
  columnWidth: 72,
  maxTextWidth: 760,
  paragraphStyle: "book",
  paragraphIndent: 1.45,
  showParagraphNumbers: false,
  showSpaces: false,
  showBlockEndMarks: false,
};
