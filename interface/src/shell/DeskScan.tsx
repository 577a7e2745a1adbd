// The Editorial Desk's Summary and Notes for the selected document, wired to
// the workspace: the writer's synopsis loaded and saved, notes' states and
// deletions sent, passages and cards opened.

import { Trans } from "@lingui/react/macro";
import { useEffect, useState } from "react";
import { useObservable } from "../lib/useObservable";
import { NotesView, type NoteState } from "../scan/NotesView";
import { SummaryView, type SummaryCardKind } from "../scan/SummaryView";
import { scanMarker } from "../scan/scanState";
import { nodeById } from "../workspace/tree/nodes";
import { useWorkspace } from "../workspace/ui/context";
import { useShell } from "./shellContext";

const TABS: Record<SummaryCardKind, "characters" | "locations" | "periods"> = { character: "characters", location: "locations", period: "periods" };

/** Both sections, or the one the Desk's view shows. */
export function DeskScan({ part }: { part?: "summary" | "notes" } = {}) {
  const { store, status } = useWorkspace();
  const { api, actions, log } = useShell();
  const selection = useObservable(store.selection);
  const projects = useObservable(store.projects);
  const project = projects.find((p) => p.id === selection.projectId);
  const several = selection.selectedIds.length > 1;
  const node = project && selection.documentId ? nodeById(project, selection.documentId) : undefined;
  const doc = node && node.nodeKind === "document" ? node : null;
  const [synopsis, setSynopsis] = useState<{ id: string; text: string | null } | null>(null);

  useEffect(() => {
    if (!project || !doc) return;
    let live = true;
    Promise.resolve()
      .then(() => api.loadContent(project.id, [doc.id]))
      .then(
      (bodies) => live && setSynopsis({ id: doc.id, text: bodies[0]?.synopsis ?? null }),
      () => live && setSynopsis({ id: doc.id, text: null }),
    );
    return () => {
      live = false;
    };
  }, [api, project?.id, doc?.id, doc?.updatedAt]); // eslint-disable-line react-hooks/exhaustive-deps -- reloaded per document and version

  if (!project) return null;
  const notes = doc ? project.annotations.filter((a) => a.documentId === doc.id) : null;
  const marker = doc ? scanMarker(doc.scanState) : null;

  const setState = (id: string, state: NoteState) => {
    void api
      .updateAnnotation(id, { state })
      .catch((error: unknown) => log("Could not change the note's state", error))
      .finally(() => void store.reload(project.id));
  };
  const remove = (id: string) => {
    status.report("saving", "document", "Deleting comment...");
    api.deleteAnnotation(id).then(
      () => {
        status.report("saved", "document", "Deleted comment");
        void store.reload(project.id);
      },
      (error: unknown) => {
        log("Could not delete comment", error);
        status.report("error", "document", "Could not delete comment");
        void store.resyncWorkspace();
      },
    );
  };

  return (
    <div className="penwold-desk-scan-views">
      {marker && (
        <p className="penwold-desk-scan-state" data-scan-state={doc!.scanState}>
          <span className="penwold-scan-marker" data-state={marker} />
          {marker === "fresh" ? <Trans>Scanned</Trans> : marker === "outdated" ? <Trans>Scan out of date</Trans> : <Trans>Never scanned</Trans>}
        </p>
      )}
      {part !== "summary" && (
      <section aria-labelledby="penwold-desk-notes">
        <h3 id="penwold-desk-notes" className="penwold-column-title">
          <Trans>Notes</Trans>
        </h3>
        <NotesView
          notes={notes}
          several={several}
          onStateChange={setState}
          onDelete={remove}
          onReveal={(note) => actions.revealExcerpt({ documentId: note.documentId, excerpt: note.quote })}
        />
      </section>
      )}
      {part !== "notes" && (
      <section aria-labelledby="penwold-desk-summary">
        <h3 id="penwold-desk-summary" className="penwold-column-title">
          <Trans>Summary</Trans>
        </h3>
        {several ? (
          <p className="penwold-pane-note">
            <Trans>Select one document to see its summary</Trans>
          </p>
        ) : (
          <SummaryView
            key={`${doc?.id ?? "none"}:${synopsis?.id === doc?.id ? "loaded" : "loading"}`}
            project={project}
            document={doc}
            isBrief={selection.mode === "project" && selection.tab === "brief"}
            synopsis={synopsis && synopsis.id === doc?.id ? synopsis.text : null}
            onSaveSynopsis={(text) => api.saveSynopsis(doc!.id, text)}
            onOpenCard={(kind) => actions.openTab(TABS[kind])}
          />
        )}
      </section>
      )}
    </div>
  );
}
