// The product mark: a pen nib with a trail of three dots. The splash draws it
// as a pen stroke; elsewhere it is the finished picture.

export const NIB_PATH = "M28 5 C36 13 43 23 43 33 C43 41 37 49 28 59 C19 49 13 41 13 33 C13 23 20 13 28 5 Z";
const SLIT_PATH = "M28 59 L28 37";
const DOTS = [50, 59, 68] as const;

export function Mark({ className, drawn = false }: { className?: string; drawn?: boolean }) {
  return (
    <svg
      className={`penwold-mark${drawn ? " penwold-mark-drawn" : ""}${className ? ` ${className}` : ""}`}
      viewBox="0 0 76 64"
      aria-hidden="true"
      focusable="false"
    >
      {drawn && <path className="penwold-mark-ghost" d={NIB_PATH} pathLength={1} />}
      <path className="penwold-mark-wash" d={NIB_PATH} />
      <path className="penwold-mark-ink" d={NIB_PATH} />
      {drawn && <path className="penwold-mark-stroke" d={NIB_PATH} pathLength={1} />}
      {drawn && <path className="penwold-mark-head" d={NIB_PATH} pathLength={1} />}
      <path className="penwold-mark-slit" d={SLIT_PATH} />
      <circle className="penwold-mark-hole" cx={28} cy={34} r={3.2} />
      {DOTS.map((x, index) => (
        <circle key={x} className={`penwold-mark-dot penwold-mark-dot-${index + 1}`} cx={x} cy={55} r={2.6} />
      ))}
    </svg>
  );
}
