// The row above a card page: the search that the sidebar's list shares, and
// an optional filter of the page's own (category, type, source document).

import { useObservable } from "../lib/useObservable";
import { useBible } from "./context";

export interface CardFilter {
  label: string;
  /** The first option, which shows every card. */
  allLabel: string;
  value: string | null;
  options: readonly { value: string; label: string }[];
  onChange: (value: string | null) => void;
}

export function CardPageTools({ searchLabel, filter }: { searchLabel: string; filter?: CardFilter }) {
  const { ops } = useBible();
  const selection = useObservable(ops.selection);
  return (
    <div className="penwold-card-page-tools">
      <input
        className="penwold-field-input"
        type="search"
        aria-label={searchLabel}
        placeholder={searchLabel}
        value={selection.query}
        onChange={(e) => {
          const query = e.currentTarget.value;
          ops.selection.set((s) => ({ ...s, query }));
        }}
      />
      {filter && (
        <select className="penwold-field-input" aria-label={filter.label} value={filter.value ?? ""} onChange={(e) => filter.onChange(e.currentTarget.value || null)}>
          <option value="">{filter.allLabel}</option>
          {filter.options.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      )}
    </div>
  );
}
