// The interface's line icons, drawn on a 16-unit grid in the current colour.

const paths = {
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
  collapseLeft: "M10 4l-4 4 4 4 M13 3v10",
  expandRight: "M6 4l4 4-4 4 M3 3v10",
  collapseRight: "M6 4l4 4-4 4 M13 3v10",
  expandLeft: "M10 4l-4 4 4 4 M3 3v10",
  news: "M3 3.5h8v9H4.5A1.5 1.5 0 0 1 3 11z M11 6h2v5.5a1 1 0 0 1-2 0 M5 6h4 M5 8.5h4",
  help: "M8 14A6 6 0 1 0 8 2a6 6 0 0 0 0 12z M6.3 6.2A1.8 1.8 0 0 1 9.8 6.8c0 1.2-1.8 1.4-1.8 2.6 M8 11.3v.2",
  feedback: "M2.5 3.5h11v7.5H7l-3 2.5V11H2.5z",
  desk: "M2.5 3h11v10h-11z M9.5 3v10 M4.5 6h3 M4.5 8.5h3",
  spark: "M8 2.5l1.3 3.7 3.7 1.3-3.7 1.3L8 12.5l-1.3-3.7L3 7.5l3.7-1.3z",
  key: "M6 10a3.5 3.5 0 1 1 2.9-1.5L13.5 13 M11.5 11l1.2-1.2",
  sun: "M8 11a3 3 0 1 0 0-6 3 3 0 0 0 0 6z M8 1.5v1.5 M8 13v1.5 M1.5 8H3 M13 8h1.5 M3.4 3.4l1 1 M11.6 11.6l1 1 M3.4 12.6l1-1 M11.6 4.4l1-1",
  moon: "M12.5 10A5.5 5.5 0 0 1 6 3.5a5.5 5.5 0 1 0 6.5 6.5z",
  system: "M2.5 3.5h11v7.5h-11z M6 13.5h4 M8 11v2.5",
  menu: "M3 4.5h10 M3 8h10 M3 11.5h10",
  close: "M4 4l8 8 M12 4l-8 8",
  home: "M2.5 7.5L8 3l5.5 4.5 M4 6.5V13h8V6.5",
  focus: "M3 6V3h3 M10 3h3v3 M13 10v3h-3 M6 13H3v-3",
  chevron: "M4.5 6l3.5 3.5L11.5 6",
  importFiles: "M8 2.5v7 M5 6.5l3 3 3-3 M3 11v2.5h10V11",
  exportFiles: "M8 9.5v-7 M5 5.5l3-3 3 3 M3 11v2.5h10V11",
  viewFormatted: "M3 3.5h10 M3 6.5h10 M3 9.5h10 M3 12.5h6",
  viewHybrid: "M3 4h2 M7 4h6 M3 8h10 M3 12h2 M7 12h4",
  viewMarkup: "M5.5 4.5L2.5 8l3 3.5 M10.5 4.5l3 3.5-3 3.5",
  find: "M7 11.5a4.5 4.5 0 1 0 0-9 4.5 4.5 0 0 0 0 9z M10.3 10.3l3.2 3.2",
  info: "M8 14A6 6 0 1 0 8 2a6 6 0 0 0 0 12z M8 7.5v3.5 M8 5v.5",
  warning: "M8 2.5l6 10.5H2z M8 6.5v3 M8 11v.5",
  critical: "M5.5 2.5h5l3 3v5l-3 3h-5l-3-3v-5z M8 5v3.5 M8 10.5v.5",
  restore: "M3.5 8a4.5 4.5 0 1 0 1.3-3.2 M3.5 2.5v2.8h2.8",
  typography: "M2.5 12.5L5.5 4l3 8.5 M3.6 9.5h3.8 M10 8.5a2 2 0 1 1 0 4 2 2 0 0 1 0-4z M12 8v4.5",
} as const;

export type IconName = keyof typeof paths;

export function Icon({ name, className }: { name: IconName; className?: string }) {
  return (
    <svg className={`penwold-icon${className ? ` ${className}` : ""}`} viewBox="0 0 16 16" width="16" height="16" aria-hidden="true" focusable="false">
      <path d={paths[name]} fill="none" stroke="currentColor" strokeWidth="1.3" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}
