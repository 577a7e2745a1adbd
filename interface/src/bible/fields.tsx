// The card editors' fields: text that saves when it loses focus (only when it
// changed), and pickers that show the new value at once and return to the
// stored one when the save fails.

import { useId, useState } from "react";

export function TextField(props: {
  label: string;
  value: string;
  placeholder?: string;
  multiline?: boolean;
  onSave(value: string): void;
}) {
  const { label, value, placeholder, multiline, onSave } = props;
  const id = useId();
  const commit = (next: string) => {
    if (next !== value) onSave(next);
  };
  return (
    <div className="penwold-field">
      <label className="penwold-field-label" htmlFor={id}>
        {label}
      </label>
      {multiline ? (
        <textarea id={id} key={value} className="penwold-field-input" defaultValue={value} placeholder={placeholder} rows={4} onBlur={(e) => commit(e.currentTarget.value)} />
      ) : (
        <input id={id} key={value} className="penwold-field-input" defaultValue={value} placeholder={placeholder} onBlur={(e) => commit(e.currentTarget.value)} />
      )}
    </div>
  );
}

export function Picker(props: {
  label: string;
  value: string;
  options: readonly (readonly [string, string])[];
  onSave(value: string): Promise<boolean>;
}) {
  const { label, value, options, onSave } = props;
  const id = useId();
  const [pending, setPending] = useState<{ from: string; to: string } | null>(null);
  // A pending choice holds only while the stored value is still the one it replaced.
  const shown = pending && pending.from === value ? pending.to : value;
  return (
    <div className="penwold-field">
      <label className="penwold-field-label" htmlFor={id}>
        {label}
      </label>
      <select
        id={id}
        className="penwold-field-input"
        value={shown}
        onChange={(e) => {
          const to = e.currentTarget.value;
          setPending({ from: value, to });
          void onSave(to).then((ok) => {
            if (!ok) setPending(null);
          });
        }}
      >
        {options.map(([v, text]) => (
          <option key={v} value={v}>
            {text}
          </option>
        ))}
      </select>
    </div>
  );
}

export function Badge({ children, tone }: { children: React.ReactNode; tone?: string }) {
  return <span className={`penwold-badge${tone ? ` penwold-badge-${tone}` : ""}`}>{children}</span>;
}

/** The labels map as picker options, in the given order. */
export function optionsOf(values: readonly string[], labels: Record<string, string>): [string, string][] {
  return values.map((v) => [v, labels[v] ?? v]);
}
