import { Streamdown } from "streamdown";

/**
 * A reply's Markdown: repaired as half-written while it streams, rendered as
 * is once complete. Raw HTML is parsed and sanitised by the renderer's
 * default plugins; a link opens only after its confirmation, and then outside
 * the program (window.open goes to the host's link handling).
 */
export function ReplyText({ text, mode, className }: { text: string; mode: "streaming" | "static"; className?: string }) {
  if (text.trim() === "") return null;
  return (
    <Streamdown
      mode={mode}
      parseIncompleteMarkdown={mode === "streaming"}
      isAnimating={mode === "streaming"}
      className={`penwold-ai-response${className ? ` ${className}` : ""}`}
      linkSafety={{ enabled: true }}
      controls={{ code: true, table: true }}
    >
      {text}
    </Streamdown>
  );
}
