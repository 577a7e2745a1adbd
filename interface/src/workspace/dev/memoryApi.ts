// An in-memory stand-in for the service's tree routes, for component tests
// and the screenshot harness. Only what the tree uses is here.

import type { Api } from "../client/api";
import { normalizeNode, normalizeProject } from "../records/normalize";
import type { DocumentNode, Project } from "../records/types";
import { sortedNodes, subtreeIds } from "../tree/nodes";

export interface MemoryApi {
  api: Api;
  projects: Project[];
  trashed: { node: DocumentNode; projectId: string }[];
  calls: string[];
}

export function memoryApi(seed: Project[]): MemoryApi {
  const state: MemoryApi = { api: {} as Api, projects: structuredClone(seed), trashed: [], calls: [] };
  let next = 1;
  let clock = Date.parse("2026-05-01T09:00:00Z");
  const stamp = () => new Date((clock += 1000));
  const copy = <T>(value: T) => structuredClone(value);
  const projectOf = (nodeId: string) => state.projects.find((p) => p.documents.some((n) => n.id === nodeId));
  const renumber = (p: Project, parentId: string | null) =>
    sortedNodes(p.documents.filter((n) => n.parentId === parentId)).forEach((n, i) => (n.sortOrder = i));

  const api: Partial<Api> = {
    async loadWorkspace() {
      state.calls.push("loadWorkspace");
      return { projects: copy(state.projects), userSettings: null, announcements: [], ownerId: "writer" };
    },
    async loadProject(projectId) {
      state.calls.push(`loadProject ${projectId}`);
      const found = state.projects.find((p) => p.id === projectId);
      return found ? copy(found) : null;
    },
    async createProject({ name, kind, brief }) {
      const id = `p${next++}`;
      const briefNode = normalizeNode({ id: `d${next++}`, projectId: id, title: "Project Brief", preview: brief, createdAt: stamp() });
      state.projects.push(normalizeProject({ id, name, kind, documents: [briefNode] }));
      return id;
    },
    async updateProject(projectId, change) {
      const p = state.projects.find((x) => x.id === projectId)!;
      Object.assign(p, change);
    },
    async deleteProject(projectId) {
      state.projects = state.projects.filter((p) => p.id !== projectId);
      return projectId;
    },
    async reorderProjects(ids) {
      state.projects = ids.map((id) => state.projects.find((p) => p.id === id)!).filter(Boolean);
    },
    async ensureBrief(projectId) {
      const p = state.projects.find((x) => x.id === projectId)!;
      const found = p.documents.find((n) => n.parentId === null && n.title === "Project Brief");
      if (found) return found.id;
      const id = `d${next++}`;
      p.documents.push(normalizeNode({ id, projectId, title: "Project Brief", createdAt: stamp() }));
      return id;
    },
    async projectPulse(projectId) {
      const p = state.projects.find((x) => x.id === projectId);
      return { rows: p?.documents.length ?? 0, revision: null };
    },
    async createNode(projectId, { parentId, nodeKind, title }) {
      state.calls.push(`createNode ${parentId ?? "top"} ${nodeKind}`);
      const p = state.projects.find((x) => x.id === projectId)!;
      const id = `d${next++}`;
      const siblings = p.documents.filter((n) => n.parentId === parentId);
      p.documents.push(
        normalizeNode({ id, projectId, parentId, nodeKind, title: title ?? (nodeKind === "folder" ? "New folder" : "New document"), sortOrder: siblings.length, createdAt: stamp() }),
      );
      return id;
    },
    async renameNode(id, title) {
      projectOf(id)!.documents.find((n) => n.id === id)!.title = title;
    },
    async moveNodes(ids, parentId) {
      for (const id of ids) {
        const p = projectOf(id)!;
        const node = p.documents.find((n) => n.id === id)!;
        const old = node.parentId;
        node.parentId = parentId;
        node.sortOrder = Number.MAX_SAFE_INTEGER;
        renumber(p, parentId);
        renumber(p, old);
      }
      return ids[0];
    },
    async reorderNodes(ids, target) {
      const p = projectOf(ids[0]!)!;
      const anchor = p.documents.find((n) => n.id === target)!;
      const moved = ids.map((id) => p.documents.find((n) => n.id === id)!);
      const olds = moved.map((n) => n.parentId);
      const siblings = sortedNodes(p.documents.filter((n) => n.parentId === anchor.parentId && !ids.includes(n.id)));
      siblings.splice(siblings.indexOf(anchor), 0, ...moved);
      siblings.forEach((n, i) => {
        n.parentId = anchor.parentId;
        n.sortOrder = i;
      });
      olds.forEach((old) => renumber(p, old));
      return ids[0];
    },
    async trashNode(id) {
      const p = projectOf(id)!;
      const ids = subtreeIds(p, id);
      for (const node of p.documents.filter((n) => ids.has(n.id))) state.trashed.push({ node, projectId: p.id });
      p.documents = p.documents.filter((n) => !ids.has(n.id));
      return [...ids];
    },
    async duplicateNode(id) {
      const p = projectOf(id)!;
      const node = p.documents.find((n) => n.id === id)!;
      const copyId = `d${next++}`;
      p.documents.push({ ...copy(node), id: copyId, title: `${node.title} (copy)`, sortOrder: node.sortOrder + 0.5, createdAt: stamp() });
      renumber(p, node.parentId);
      return copyId;
    },
    async restoreFromTrash(_kind, id) {
      const root = state.trashed.find((t) => t.node.id === id);
      if (!root) throw new Error("not in the trash");
      const p = state.projects.find((x) => x.id === root.projectId)!;
      const back = state.trashed.filter((t) => t.projectId === root.projectId);
      p.documents.push(...back.map((t) => t.node));
      state.trashed = state.trashed.filter((t) => !back.includes(t));
      return id;
    },
    async saveContent(id, { contentText }) {
      state.calls.push(`saveContent ${id}`);
      const node = projectOf(id)?.documents.find((n) => n.id === id);
      if (node) node.preview = contentText.slice(0, 140);
      return { ok: true, updatedAt: stamp() };
    },
    async createChecklistItem(projectId, input) {
      state.calls.push(`createChecklistItem ${input.title}`);
      const p = state.projects.find((x) => x.id === projectId)!;
      p.checklistItems.push({ id: `item${next++}`, documentId: input.documentId, title: input.title, description: input.description, category: input.category as never, state: "open" });
    },
    async updateChecklistItem(itemId, change) {
      state.calls.push(`updateChecklistItem ${itemId} ${JSON.stringify(change)}`);
      for (const p of state.projects) for (const item of p.checklistItems) if (item.id === itemId) Object.assign(item, change);
    },
    async deleteChecklistItem(itemId) {
      state.calls.push(`deleteChecklistItem ${itemId}`);
      for (const p of state.projects) p.checklistItems = p.checklistItems.filter((item) => item.id !== itemId);
    },
    async saveGoal(projectId, body) {
      state.calls.push(`saveGoal ${JSON.stringify(body)}`);
      const p = state.projects.find((x) => x.id === projectId)!;
      const documentId = (body.documentId as string | null) ?? null;
      const holder = documentId ? p.documents.find((n) => n.id === documentId)! : p;
      const counted = documentId ? p.documents.filter((n) => n.id === documentId) : p.documents.filter((n) => n.status !== "material");
      const metric = body.metric as keyof NonNullable<DocumentNode["metrics"]>;
      const baselineValue = counted.reduce((sum, n) => sum + Number(n.metrics?.[metric] ?? 0), 0);
      const goal = { ...(body as object), id: (body.goalId as string | null) ?? `goal${next++}`, state: "active", baselineValue } as never;
      holder.writingGoals = [goal];
    },
    async deleteGoal(goalId) {
      for (const p of state.projects) {
        p.writingGoals = p.writingGoals.filter((g) => g.id !== goalId);
        for (const n of p.documents) n.writingGoals = n.writingGoals.filter((g) => g.id !== goalId);
      }
    },
    async writingHistory(_projectId, days) {
      const list = Array.from({ length: days }, (_, i) => ({ date: new Date(Date.UTC(2026, 3, 30) - (days - 1 - i) * 86400000).toISOString().slice(0, 10), words: i >= days - 3 ? 200 : 0 }));
      return { today: list[list.length - 1]!.date, days: list, currentStreak: 3, longestStreak: 5 };
    },
    async loadTrash() {
      return { projects: [], documents: state.trashed.map((t) => ({ id: t.node.id, title: t.node.title, nodeKind: t.node.nodeKind, projectName: "", itemsInside: 0, deletedAt: "" })) };
    },
  };
  state.api = api as Api;
  return state;
}
