import { useLingui } from "@lingui/react/macro";
import { useState } from "react";
import type { ProjectLanguage } from "../../workspace/records/types";

const LANGUAGES: ProjectLanguage[] = ["it", "en", "fr", "es", "de", "pt"];

export interface LanguageSelectProps {
  value: ProjectLanguage;
  detected: string | null;
  onChange?(language: ProjectLanguage): Promise<void>;
}

/** The project's writing language, "auto" showing what was detected. */
export function LanguageSelect({ value, detected, onChange }: LanguageSelectProps) {
  const { t } = useLingui();
  const [busy, setBusy] = useState(false);
  const names: Record<string, string> = {
    it: t`Italian`,
    en: t`English`,
    fr: t`French`,
    es: t`Spanish`,
    de: t`German`,
    pt: t`Portuguese`,
  };
  const detectedName = detected && detected !== "auto" ? names[detected] : undefined;
  const autoLabel = detectedName ? t`Detected (${detectedName})` : t`Autodetect`;
  return (
    <select
      className="penwold-editor-language"
      aria-label={t`Project language`}
      value={value}
      disabled={busy || !onChange}
      onChange={(event) => {
        if (!onChange) return;
        setBusy(true);
        void onChange(event.target.value as ProjectLanguage).finally(() => setBusy(false));
      }}
    >
      <option value="auto">{autoLabel}</option>
      {LANGUAGES.map((code) => (
        <option key={code} value={code}>
          {names[code]}
        </option>
      ))}
    </select>
  );
}
