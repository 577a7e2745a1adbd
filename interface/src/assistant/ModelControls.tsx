import { useLingui } from "@lingui/react/macro";
import { useAssistant } from "./context";
import { chosenModel, hasKey, offersReasoningEffort, pickerEntries, REASONING_EFFORTS, shortModelLabel, type ReasoningEffort } from "./providers";
import { useAssistantSettings, useKeys } from "./settingsStore";

/**
 * The model picker, the spend picker and, when the model takes one, the
 * reasoning effort. `guideUsable` says whether the guide answers without a key.
 */
export function ModelControls({ onChooseModel, guideUsable = false }: { onChooseModel(value: string): void; guideUsable?: boolean }) {
  const { t } = useLingui();
  const { settings: handle } = useAssistant();
  const settings = useAssistantSettings();
  const keys = useKeys();
  const provider = settings.activeProvider;
  const keyed = hasKey(keys[provider]);
  const model = chosenModel(settings, provider);
  const entries = pickerEntries(keys, t` · no key`);
  const current = `${provider}:${model}`;
  const button = keyed ? shortModelLabel(provider, model) : guideUsable ? t`preview` : t`no model`;
  const efforts: Record<ReasoningEffort, [string, string]> = {
    default: [t`Default`, t`Let OpenAI choose the default reasoning behavior for this model.`],
    minimal: [t`Minimal`, t`Fastest reasoning pass. Useful for quick comparisons and light prompts.`],
    low: [t`Low`, t`Small reasoning budget for practical editorial checks.`],
    medium: [t`Medium`, t`Balanced reasoning. Usually slower and more expensive than low.`],
    high: [t`High`, t`Deepest pass in this UI. Use when quality matters more than latency.`],
  };
  const effort = (settings.reasoningEfforts[provider] || "default") as ReasoningEffort;
  return (
    <div className="penwold-ai-controls">
      <label className="penwold-ai-picker" title={button}>
        <span className="penwold-ai-picker-label">{button}</span>
        <select aria-label={t`Model`} value={keyed ? current : ""} onChange={(event) => onChooseModel(event.target.value)}>
          {!keyed && <option value="">{button}</option>}
          {entries.map((entry) => (
            <option key={entry.value} value={entry.value} disabled={entry.disabled}>
              {entry.label}
            </option>
          ))}
        </select>
      </label>
      <span aria-hidden="true">·</span>
      <label className="penwold-ai-picker" title={settings.boundedTurns ? t`Low spend` : t`Normal spend`}>
        <span className="penwold-ai-picker-label">{settings.boundedTurns ? "$" : "$$"}</span>
        <select aria-label={t`Spend`} value={settings.boundedTurns ? "low" : "normal"} onChange={(event) => handle.patch({ boundedTurns: event.target.value === "low" })}>
          <option value="normal">{t`$$ Normal spend`}</option>
          <option value="low">{t`$ Low spend`}</option>
        </select>
      </label>
      {offersReasoningEffort(provider, model, keyed) && (
        <label className="penwold-ai-picker" title={efforts[effort]?.[1]}>
          <span className="penwold-ai-picker-label">{efforts[effort]?.[0] ?? effort}</span>
          <select
            aria-label={t`Reasoning effort`}
            value={effort}
            onChange={(event) => handle.patch({ reasoningEfforts: { ...settings.reasoningEfforts, [provider]: event.target.value } })}
          >
            {REASONING_EFFORTS.map((value) => (
              <option key={value} value={value} title={efforts[value][1]}>
                {efforts[value][0]}
              </option>
            ))}
          </select>
        </label>
      )}
    </div>
  );
}
