// Beside the brief: the project's kind and the brief's status (Draft or Final).

import { Trans, useLingui } from "@lingui/react/macro";
import type { Api } from "../workspace/client/api";
import type { Project, ProjectKind } from "../workspace/records/types";
import { useWorkspace } from "../workspace/ui/context";
import { projectBrief } from "./cardRules";
import { Picker } from "./fields";
import { useLabels } from "./labels";
import "./bible.css";

const KINDS: ProjectKind[] = ["fiction", "nonfiction", "script", "comic", "game", "other"];

export function BriefSettings({ project, api, log }: { project: Project; api: Api; log(line: string, error?: unknown): void }) {
  const { t } = useLingui();
  const { store, status } = useWorkspace();
  const labels = useLabels();
  const brief = projectBrief(project);
  const final = brief?.status === "canon";

  const send = async (saving: string, saved: string, failed: string, request: () => Promise<unknown>) => {
    status.report("saving", "project", saving);
    try {
      await request();
    } catch (error) {
      status.report("error", "project", failed);
      log(failed, error);
      return false;
    }
    status.report("saved", "project", saved);
    await store.reloadProjectView();
    return true;
  };

  return (
    <div className="penwold-brief-settings">
      <Picker
        label={t`Kind`}
        value={project.kind}
        options={KINDS.map((k) => [k, labels.kind[k] ?? k] as [string, string])}
        onSave={(kind) => send(t`Saving project kind...`, t`Saved project kind`, t`Could not change project kind`, () => api.updateProject(project.id, { kind: kind as ProjectKind }))}
      />
      {brief && (
        <Picker
          label={t`Status`}
          value={final ? "canon" : "draft"}
          options={[
            ["draft", t`Draft`],
            ["canon", t`Final`],
          ]}
          onSave={(value) => send(t`Saving brief status...`, t`Saved brief status`, t`Could not change brief status`, () => api.setNodeStatus(brief.id, value as "draft" | "canon"))}
        />
      )}
      <p className="penwold-pane-note">
        {final ? (
          <Trans>Settled direction. Penwold uses it as a stable reference in chat and in project analyses.</Trans>
        ) : (
          <Trans>
            Working direction. Penwold reads it as loose guidance — it follows your intent without treating the brief as fixed, and may flag a check when a chapter drifts from it. Change it whenever you like.
          </Trans>
        )}
      </p>
    </div>
  );
}
