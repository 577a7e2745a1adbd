// A small project with every kind of row, for component tests and screenshots.

import { normalizeNode, normalizeProject } from "../records/normalize";
import type { DocumentNode, Project } from "../records/types";

let clock = Date.parse("2026-04-01T08:00:00Z");
const n = (fields: Partial<DocumentNode> & { id: string }) =>
  normalizeNode({ projectId: "harbour", parentId: null, nodeKind: "document", sortOrder: 0, createdAt: new Date((clock += 60_000)), ...fields });

export function seedProjects(): Project[] {
  const harbour = normalizeProject({
    id: "harbour",
    name: "The Lantern Harbour",
    kind: "fiction",
    characters: [{ id: "c1" }, { id: "c2" }, { id: "c3" }] as never,
    locations: [{ id: "l1" }] as never,
    writingGoals: [
      { id: "g1", scope: "project", state: "active", metric: "words", targetValue: 1000, baselineValue: 0, scheduleKind: "none" },
    ] as never,
    documents: [
      n({ id: "brief", title: "Project Brief", preview: "A lighthouse keeper's daughter inherits a harbour nobody visits.", status: "draft" }),
      n({ id: "sys-c", nodeKind: "folder", systemRole: "characters", title: "Characters" }),
      n({ id: "sys-l", nodeKind: "folder", systemRole: "locations", title: "Locations", sortOrder: 1 }),
      n({ id: "prologue", title: "Prologue", sortOrder: 0, preview: "The lamp had not been lit for eleven winters.", scanState: "fresh", status: "canon", metrics: { words: 420 } as never }),
      n({ id: "part1", nodeKind: "folder", title: "Part One: Arrivals", sortOrder: 1 }),
      n({ id: "ch1", parentId: "part1", title: "The ferry", preview: "Ida counted the gulls until the ferry's horn swallowed them.", metrics: { words: 310 } as never }),
      n({ id: "ch2", parentId: "part1", title: "Keys", sortOrder: 1, preview: "There were nine keys on the ring and only eight doors." }),
      n({ id: "part1a", nodeKind: "folder", parentId: "part1", title: "Interludes", sortOrder: 2 }),
      n({ id: "int1", parentId: "part1a", title: "Tide table", preview: "High water at 04:12; the notebook disagrees.", status: "material" }),
      n({ id: "part2", nodeKind: "folder", title: "Part Two: The Lamp", sortOrder: 2 }),
      n({ id: "ch3", parentId: "part2", title: "Oil and glass", preview: "" }),
    ],
  });
  const essays = normalizeProject({ id: "essays", name: "Field notes", kind: "nonfiction", documents: [] });
  return [harbour, essays];
}
