import { Trans, useLingui } from "@lingui/react/macro";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { chooseModel } from "./activeConfig";
import { useAssistant } from "./context";
import { DASHBOARD_NAMES, DASHBOARDS, KEY_PAGES } from "./links";
import { ModelControls } from "./ModelControls";
import { chosenModel, hasKey, modelLabel, PROVIDERS, RESEARCH_PROVIDERS } from "./providers";
import { useAssistantSettings, useKeys } from "./settingsStore";
import type { ContextLevel, ResearchProviderId } from "./settingsTypes";
import { formatClock, formatCost, formatDuration, formatEventCost, formatTokens, readUsage, type ProjectUsage } from "./usageFormat";
import "./assistant.css";
import { useFocusTrap } from "../lib/dialogs/focusTrap";

export interface AISettingsDialogProps {
  projectId: string | null;
  onClose(): void;
}

function Row({ title, value, children, id }: { title: ReactNode; value: ReactNode; children: ReactNode; id: string }) {
  const [open, setOpen] = useState(false);
  return (
    <div className={`penwold-ai-row${open ? " is-open" : ""}`} data-row={id}>
      <button type="button" className="penwold-ai-row-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className="penwold-ai-row-title">{title}</span>
        <span className="penwold-ai-row-value">{value}</span>
      </button>
      {open && <div className="penwold-ai-row-body">{children}</div>}
    </div>
  );
}

function KeyField({ provider, label, placeholder }: { provider: string; label: ReactNode; placeholder: string }) {
  const { t } = useLingui();
  const { keys } = useAssistant();
  const value = useKeys()[provider] ?? "";
  const [shown, setShown] = useState(false);
  return (
    <label className="penwold-field">
      <span className="penwold-field-label">{label}</span>
      <span className="penwold-ai-key">
        <input
          className="penwold-field-input"
          type={shown ? "text" : "password"}
          value={value}
          placeholder={placeholder}
          autoComplete="off"
          spellCheck={false}
          data-provider={provider}
          onChange={(event) => keys.setKey(provider, event.target.value)}
        />
        <button type="button" className="penwold-button" onClick={() => setShown(!shown)}>
          {shown ? t`Hide` : t`Reveal`}
        </button>
      </span>
    </label>
  );
}

const FEATURES: Record<string, string> = {
  take_stock: "Take Stock",
  document_intake: "Scan intake",
  project_brief: "Project Brief",
  ask_penwold: "Ask Penwold",
  quick_chat: "Quick chat",
  penwold_quick: "Penwold quick",
  scan_summary: "Scan summary",
  penwold_router: "Penwold router",
};

function UsagePanel({ usage }: { usage: ProjectUsage | null }) {
  if (!usage)
    return (
      <p className="penwold-ai-note">
        <Trans>Open the panel or refresh to load usage.</Trans>
      </p>
    );
  const { totals } = usage;
  const providerName = (id: string) => PROVIDERS.find((entry) => entry.id === id)?.name ?? id;
  return (
    <div className="penwold-ai-usage">
      <p className="penwold-ai-note">
        <Trans>Penwold estimate for this project.</Trans>
      </p>
      <dl className="penwold-ai-usage-grid">
        <div>
          <dt><Trans>Requests</Trans></dt>
          <dd>{totals.requests}</dd>
        </div>
        <div>
          <dt><Trans>Tokens</Trans></dt>
          <dd>{formatTokens(totals.totalTokens)}</dd>
        </div>
        <div>
          <dt><Trans>Input</Trans></dt>
          <dd>{formatTokens(totals.inputTokens)}</dd>
        </div>
        <div>
          <dt><Trans>Output</Trans></dt>
          <dd>{formatTokens(totals.outputTokens)}</dd>
        </div>
        {totals.estimatedCostUsd > 0 && (
          <div>
            <dt><Trans>Estimated cost</Trans></dt>
            <dd>{formatCost(totals.estimatedCostUsd)}</dd>
          </div>
        )}
      </dl>
      <h4 className="penwold-ai-subhead">
        <Trans>Recent calls</Trans> <span className="penwold-ai-muted"><Trans>latest 30</Trans></span>
      </h4>
      {usage.recentEvents.length === 0 ? (
        <p className="penwold-ai-note">
          <Trans>No AI requests logged yet. Run a quick chat or a Scan, then refresh this panel.</Trans>
        </p>
      ) : (
        <table className="penwold-ai-usage-table">
          <thead>
            <tr>
              <th><Trans>Feature</Trans></th>
              <th><Trans>Tokens</Trans></th>
              <th><Trans>Cost</Trans></th>
              <th><Trans>Time</Trans></th>
            </tr>
          </thead>
          <tbody>
            {usage.recentEvents.map((event) => {
              const router = event.feature === "penwold_router";
              const who = router
                ? "Penwold"
                : [providerName(event.provider), event.model, event.reasoningEffort && event.reasoningEffort !== "default" ? event.reasoningEffort : ""].filter(Boolean).join(" · ");
              return (
                <tr key={event.id}>
                  <td>
                    {FEATURES[event.feature] ?? event.feature}
                    <small>{who}</small>
                  </td>
                  <td>
                    {formatTokens(event.totalTokens)}
                    <small>
                      <Trans>
                        {formatTokens(event.inputTokens)} in · {formatTokens(event.outputTokens)} out
                      </Trans>
                    </small>
                  </td>
                  <td>
                    {router ? "—" : formatEventCost(event.estimatedCostUsd)}
                    <small><Trans>estimate</Trans></small>
                  </td>
                  <td>
                    {event.durationMs !== null ? formatDuration(event.durationMs) : "—"}
                    <small>{formatClock(event.createdAt)}</small>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </div>
  );
}

/** The "Artificial intelligence" settings: router, context, usage, provider keys and research. */
export function AISettingsDialog({ projectId, onClose }: AISettingsDialogProps) {
  const { t } = useLingui();
  const { settings: handle, keys: keyStore, api, log } = useAssistant();
  const settings = useAssistantSettings();
  const keys = useKeys();
  const [howOpen, setHowOpen] = useState(false);
  const [usage, setUsage] = useState<ProjectUsage | null>(null);
  const dialog = useRef<HTMLDivElement>(null);
  useFocusTrap(dialog);

  useEffect(() => {
    setUsage(null);
    if (!projectId) return;
    let live = true;
    api.usage(projectId).then(
      (reply) => live && setUsage(readUsage(reply)),
      (error: unknown) => log("Could not load AI usage", error),
    );
    return () => {
      live = false;
    };
  }, [api, projectId, log]);

  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    dialog.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        onClose();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      before?.focus();
    };
  }, [onClose]);

  const levels: [ContextLevel, string, string][] = [
    ["low", t`Low`, t`Fast and focused. Uses the current text, brief, and only the nearest project memory.`],
    ["medium", t`Medium`, t`Balanced. Uses saved project cards, sources, notes, and recent conversation.`],
    ["high", t`High`, t`Deeper and slower. Uses broader memory and longer reading context when useful.`],
  ];
  const research = settings.activeResearchProvider;
  const researchName = RESEARCH_PROVIDERS.find((entry) => entry.id === research)?.name;

  return (
    <div className="penwold-dialog-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div ref={dialog} tabIndex={-1} className="penwold-dialog penwold-ai-settings" role="dialog" aria-modal="true" aria-labelledby="penwold-ai-settings-title">
        <p className="penwold-ai-eyebrow">
          <Trans>Settings</Trans>
        </p>
        <h2 id="penwold-ai-settings-title" className="penwold-dialog-title">
          <Trans>Artificial intelligence</Trans>
        </h2>
        <p className="penwold-dialog-description">
          {keyStore.persistent ? (
            <Trans>Keys, models and source search. Your keys are kept in this computer's keychain, not in the project database.</Trans>
          ) : (
            <Trans>Keys, models and source search. In this browser your keys are kept only while this page is open: they are never saved, so you paste them again after a reload.</Trans>
          )}
        </p>
        <button type="button" className="penwold-link-button" aria-expanded={howOpen} onClick={() => setHowOpen(!howOpen)}>
          <Trans>How it works</Trans>
        </button>
        {howOpen && (
          <div className="penwold-ai-how">
            <p>
              <Trans>Penwold never calls an AI provider from this device. Each request goes to the Penwold service with your key for that request only; the service does not keep it.</Trans>
            </p>
            <p>
              <Trans>You can reveal, replace, or delete a key here at any time. Provider dashboards remain the source of truth for billing, limits, and key revocation.</Trans>
            </p>
          </div>
        )}

        <div className="penwold-ai-rows">
          <Row id="router" title={<Trans>Penwold router</Trans>} value={settings.usePenwoldRouter ? t`On` : t`Off`}>
            <p className="penwold-ai-note">
              <Trans>Let Penwold choose whether a question needs no context, recent chat, document context, project memory, or a more expensive confirmation. Turn it off to benchmark the selected model directly.</Trans>
            </p>
            <label className="penwold-check">
              <input type="checkbox" checked={settings.usePenwoldRouter} onChange={(event) => handle.patch({ usePenwoldRouter: event.target.checked })} />
              <span className="penwold-check-label">
                <Trans>Penwold router</Trans>
              </span>
            </label>
          </Row>
          <Row id="context" title={<Trans>AI Context</Trans>} value={levels.find(([value]) => value === settings.contextLevel)?.[1]}>
            <p className="penwold-ai-note">
              <Trans>Choose how much project memory Penwold should bring into each AI request. Higher context can be more useful, but it is slower and spends more tokens.</Trans>
            </p>
            {levels.map(([value, label, description]) => (
              <label key={value} className="penwold-check">
                <input type="radio" name="penwold-ai-context" checked={settings.contextLevel === value} onChange={() => handle.patch({ contextLevel: value })} />
                <span>
                  <span className="penwold-check-label">{label}</span>
                  <span className="penwold-check-note">{description}</span>
                </span>
              </label>
            ))}
          </Row>
          <Row id="model" title={<Trans>Model</Trans>} value={modelLabel(settings.activeProvider, chosenModel(settings, settings.activeProvider))}>
            <ModelControls onChooseModel={(value) => chooseModel(handle, value)} />
          </Row>
          <Row id="usage" title={<Trans>Usage</Trans>} value={usage ? t`${formatTokens(usage.totals.totalTokens)} tokens` : "—"}>
            <UsagePanel usage={usage} />
          </Row>

          <h3 className="penwold-ai-section">
            <Trans>Providers</Trans>
          </h3>
          {PROVIDERS.map((provider) => {
            const keyed = hasKey(keys[provider.id]);
            const inUse = keyed && settings.activeProvider === provider.id;
            const used = usage?.byProvider[provider.id];
            const value = used && used.totalTokens > 0 ? `${formatTokens(used.totalTokens)} · ${formatCost(used.estimatedCostUsd)}` : keyed ? t`Key set` : t`Add key`;
            const dotTitle = inUse ? t`In use` : keyed ? t`Key set` : t`No key`;
            return (
              <Row
                key={provider.id}
                id={`provider-${provider.id}`}
                title={
                  <>
                    <span className={`penwold-ai-dot${inUse ? " is-in-use" : keyed ? " is-keyed" : ""}`} title={dotTitle} aria-label={dotTitle} />
                    {provider.name} · {modelLabel(provider.id, chosenModel(settings, provider.id))}
                  </>
                }
                value={value}
              >
                <KeyField provider={provider.id} label={<Trans>API Key</Trans>} placeholder={t`Paste your key here`} />
                {!keyed && (
                  <a className="penwold-ai-link" href={KEY_PAGES[provider.id]} target="_blank" rel="noreferrer">
                    {provider.id === "gemini" ? t`Get your ${provider.name} key — free tier available` : t`Get your ${provider.name} key`}
                  </a>
                )}
                <p className="penwold-ai-note">
                  <Trans>Open the provider dashboard to check billing and remaining balance.</Trans>{" "}
                  <a className="penwold-ai-link" href={DASHBOARDS[provider.id]} target="_blank" rel="noreferrer">
                    {DASHBOARD_NAMES[provider.id]}
                  </a>
                </p>
              </Row>
            );
          })}

          <h3 className="penwold-ai-section">
            <Trans>Sources</Trans>
          </h3>
          <Row id="research" title={<Trans>Research provider</Trans>} value={researchName ?? t`None`}>
            <p className="penwold-ai-note">
              <Trans>Web/source lookup for Sources. Penwold uses this provider when you confirm a research pass from chat.</Trans>
            </p>
            <select
              className="penwold-field-input"
              aria-label={t`Research provider`}
              value={research}
              onChange={(event) => handle.patch({ activeResearchProvider: event.target.value as ResearchProviderId })}
            >
              <option value="none">{t`Not configured`}</option>
              {RESEARCH_PROVIDERS.map((entry) => (
                <option key={entry.id} value={entry.id}>
                  {hasKey(keys[entry.id]) ? entry.name : t`${entry.name} (no key)`}
                </option>
              ))}
            </select>
            {research === "none" || !researchName ? (
              <p className="penwold-ai-note">
                <Trans>Penwold will ask to configure a research provider before it can verify external facts.</Trans>
              </p>
            ) : (
              <>
                <KeyField provider={research} label={t`${researchName} API Key`} placeholder={t`Paste your research key here`} />
                <a className="penwold-ai-link" href={DASHBOARDS[research]} target="_blank" rel="noreferrer">
                  {t`${researchName} dashboard`}
                </a>
                <p className="penwold-ai-note">
                  {research === "perplexity" ? (
                    <Trans>Perplexity is saved here, but Penwold source search currently supports Tavily, Brave, and Exa.</Trans>
                  ) : (
                    <Trans>Use the provider dashboard to check usage, billing, and limits.</Trans>
                  )}
                </p>
              </>
            )}
          </Row>
        </div>

        <div className="penwold-dialog-actions">
          <span className="penwold-footnote">
            <Trans>Provider dashboards stay the source of truth for billing and limits.</Trans>
          </span>
          <button type="button" className="penwold-button penwold-button-primary" onClick={onClose}>
            <Trans>Done</Trans>
          </button>
        </div>
      </div>
    </div>
  );
}
