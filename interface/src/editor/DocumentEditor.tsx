// Stand-in until the editor lands: shows the open document's title and text.
import type { DocumentEditorProps } from "./types";

export function DocumentEditor({ document, isAwaitingContent }: DocumentEditorProps) {
  if (isAwaitingContent) return <div className="penwold-editor-pane" />;
  if (!document) return <div className="penwold-editor-pane" />;
  return (
    <article className="penwold-editor-pane">
      <h1>{document.title}</h1>
      <p>{document.contentText}</p>
    </article>
  );
}
