// The centre pane's document editor: the combined reading view for a
// multi-selection, the empty pane, or the open document. It reads the editor
// pane the shell provides.

import { useRef } from "react";
import { OpenDocument } from "./OpenDocument";
import { CombinedReadingView } from "./parts/CombinedReadingView";
import { EmptyPane } from "./parts/EmptyPane";
import { useEditorPane } from "./pane";
import type { EditorDocument } from "./types";
import "./editor.css";

export function DocumentEditor() {
  const props = useEditorPane();
  // While a newer body of the open document is on its way the editor stays as
  // it is (the writer may be typing); it never drops to the empty pane.
  const shown = useRef<EditorDocument | null>(null);
  if (props.document) shown.current = props.document;
  else if (!props.isAwaitingContent) shown.current = null;
  const document = props.document ?? (props.isAwaitingContent ? shown.current : null);

  if (props.selectedDocuments.length > 1) return <CombinedReadingView documents={props.selectedDocuments} />;
  if (document) return <OpenDocument key={document.id} document={document} />;
  if (props.isAwaitingContent) return <div className="penwold-editor-pane penwold-editor-waiting" aria-busy="true" />;
  return (
    <div className="penwold-editor-pane">
      <EmptyPane
        editorMode={props.editorMode}
        canStartProject={props.canStartProject}
        canExploreSample={props.canExploreSample}
        onCreateProject={props.onCreateProject}
        onExploreSample={props.onExploreSample}
        onCreateDocument={props.onCreateDocument}
      />
    </div>
  );
}
