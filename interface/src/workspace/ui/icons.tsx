// Small line icons drawn on a 16-unit grid in the current colour.

const paths: Record<string, string> = {
  folder: "M2 4.5h4l1.5 1.5H14v6.5H2z",
  document: "M4 2h5l3 3v9H4z M9 2v3h3",
  plus: "M8 3v10 M3 8h10",
  trash: "M3 4.5h10 M6 4.5V3h4v1.5 M4.5 4.5l.7 9h5.6l.7-9",
  copy: "M5 5h7v8H5z M3 11V3h7",
  brief: "M4 2.5h8v11H4z M6 5.5h4 M6 8h4 M6 10.5h2.5",
  characters: "M8 7.5a2.5 2.5 0 1 0 0-5 2.5 2.5 0 0 0 0 5z M3.5 13.5c.6-2.6 2.3-4 4.5-4s3.9 1.4 4.5 4",
  locations: "M8 14s4.5-4.2 4.5-7.5a4.5 4.5 0 0 0-9 0C3.5 9.8 8 14 8 14z M8 8a1.5 1.5 0 1 0 0-3 1.5 1.5 0 0 0 0 3z",
  periods: "M8 14a6 6 0 1 0 0-12 6 6 0 0 0 0 12z M8 4.5V8l2.5 1.5",
  charter: "M3.5 2.5h9v11h-9z M5.5 5.5l1 1 2-2 M5.5 9.5l1 1 2-2 M10 6h1 M10 10h1",
  sources: "M2.5 3.5h4a1.5 1.5 0 0 1 1.5 1.5v8.5a1.5 1.5 0 0 0-1.5-1.5h-4z M13.5 3.5h-4A1.5 1.5 0 0 0 8 5v8.5a1.5 1.5 0 0 1 1.5-1.5h4z",
  project: "M2.5 3h11v10h-11z M2.5 6h11",
};

export function Icon({ name, className }: { name: keyof typeof paths | string; className?: string }) {
  return (
    <svg className={`penwold-icon ${className ?? ""}`} viewBox="0 0 16 16" width="16" height="16" aria-hidden="true" focusable="false">
      <path d={paths[name] ?? paths.document} fill="none" stroke="currentColor" strokeWidth="1.3" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}
