// The pane of a card tab.

import type { ProjectTab } from "../workspace/records/cardKinds";
import type { Project } from "../workspace/records/types";
import { CharterPane } from "./CharterPane";
import { PeoplePane } from "./PeoplePane";
import { PeriodsPane } from "./PeriodsPane";
import { SourcesPane } from "./SourcesPane";
import "./bible.css";

export function BiblePane({ project, tab }: { project: Project; tab: Exclude<ProjectTab, "brief"> }) {
  if (tab === "characters") return <PeoplePane key="characters" project={project} type="character" />;
  if (tab === "locations") return <PeoplePane key="locations" project={project} type="location" />;
  if (tab === "periods") return <PeriodsPane project={project} />;
  if (tab === "story-bible") return <CharterPane project={project} />;
  return <SourcesPane project={project} />;
}
