import { getSchema } from "@tiptap/core";
import type { Schema } from "@tiptap/pm/model";
import { manuscriptExtensions } from "./extensions";

let built: Schema | null = null;

/** The one manuscript schema, built on first use and shared by every caller. */
export function manuscriptSchema(): Schema {
  built ??= getSchema(manuscriptExtensions());
  return built;
}
