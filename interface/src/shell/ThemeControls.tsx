import { useLingui } from "@lingui/react/macro";
import { useObservable } from "../lib/useObservable";
import { nextThemeMode, type ThemeMode, type ThemeStore } from "./prefs/theme";
import { Icon } from "../lib/icons";

const ICONS: Record<ThemeMode, "sun" | "moon" | "system"> = { light: "sun", dark: "moon", system: "system" };

/** The top bar's three-button switch. */
export function ThemeSwitch({ store }: { store: ThemeStore }) {
  const { t } = useLingui();
  const mode = useObservable(store).themeMode;
  const labels: Record<ThemeMode, string> = { light: t`Light mode`, dark: t`Dark mode`, system: t`System theme` };
  return (
    <div className="penwold-theme-switch" role="group" aria-label={t`Theme mode`}>
      {(["light", "dark", "system"] as const).map((each) => (
        <button
          key={each}
          type="button"
          className="penwold-theme-option"
          aria-pressed={mode === each}
          aria-label={labels[each]}
          title={labels[each]}
          onClick={() => store.patch({ themeMode: each })}
        >
          <Icon name={ICONS[each]} />
        </button>
      ))}
    </div>
  );
}

/** The narrow bar's one button: light, dark, system, and round again. */
export function ThemeToggle({ store }: { store: ThemeStore }) {
  const { t } = useLingui();
  const mode = useObservable(store).themeMode;
  const names: Record<ThemeMode, string> = { light: t`Light`, dark: t`Dark`, system: t`System` };
  const next = nextThemeMode(mode);
  const current = names[mode];
  const following = names[next];
  const label = t`Theme: ${current}. Switch to ${following}`;
  return (
    <button type="button" className="penwold-icon-button penwold-theme-toggle" aria-label={label} title={label} onClick={() => store.patch({ themeMode: next })}>
      <Icon name={ICONS[mode]} />
    </button>
  );
}
