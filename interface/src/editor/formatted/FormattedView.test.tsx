import type { Editor } from "@tiptap/core";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FormattedView, type FormattedViewProps } from "./FormattedView";
import { doc, p, renderInto } from "./test-support";
import { useFormattedEditor, type FormattedEditorOptions } from "./useFormattedEditor";

let mounted: ReturnType<typeof renderInto> | null = null;
afterEach(() => {
  mounted?.unmount();
  mounted = null;
});

interface Harness {
  editor: () => Editor;
  onChange: ReturnType<typeof vi.fn>;
  onSelectionText: ReturnType<typeof vi.fn>;
  onMobileEditorFocusChange: ReturnType<typeof vi.fn>;
  container: HTMLElement;
  rerender(props: Partial<FormattedViewProps>): void;
}

function mount(options: Partial<FormattedEditorOptions> = {}, view: Partial<FormattedViewProps> = {}): Harness {
  let current: Editor | null = null;
  const onChange = vi.fn();
  const onSelectionText = vi.fn();
  const onMobileEditorFocusChange = vi.fn();
  function Pane(props: { view: Partial<FormattedViewProps> }) {
    const editor = useFormattedEditor({
      initialContent: doc(p("Hello world")),
      placeholder: "Start writing. Penwold keeps track.",
      keepPlaceholderWithMarks: false,
      onChange,
      onSelectionText,
      keys: { undo: () => undefined, redo: () => undefined },
      ...options,
    });
    current = editor;
    return (
      <FormattedView
        editor={editor}
        history={{ canUndo: false, canRedo: false, undo: () => undefined, redo: () => undefined }}
        annotations={[]}
        showSpaces={false}
        showBlockEndMarks={false}
        isMobileEditorFocused={false}
        onMobileEditorFocusChange={onMobileEditorFocusChange}
        {...props.view}
      />
    );
  }
  mounted = renderInto(<Pane view={view} />);
  const root = mounted.root;
  return {
    editor: () => current!,
    onChange,
    onSelectionText,
    onMobileEditorFocusChange,
    container: mounted.container,
    rerender: (next) => act(() => root.render(<Pane view={{ ...view, ...next }} />)),
  };
}

describe("the formatted editor", () => {
  it("loads the opening tree without a change and reports writer edits once", () => {
    const harness = mount({
      initialContent: doc(p("a", { type: "footnoteReference", attrs: { id: "x", body: "n", label: "9" } })),
    });
    const editor = harness.editor();
    expect(editor.view.dom.classList.contains("penwold-editor")).toBe(true);
    // The opening tree is relabelled before the editor exists.
    expect(editor.getJSON().content?.[0]?.content?.[1]?.attrs?.label).toBe("1");
    expect(harness.onChange).not.toHaveBeenCalled();
    act(() => {
      editor.commands.setTextSelection(1);
      editor.commands.insertFootnoteReference({ id: "y", body: "first", label: "" });
    });
    expect(harness.onChange).toHaveBeenCalledTimes(1);
    const labels: string[] = [];
    editor.state.doc.descendants((node) => {
      if (node.type.name === "footnoteReference") labels.push(`${node.attrs.id}:${node.attrs.label}`);
    });
    expect(labels).toEqual(["y:1", "x:2"]);
    act(() => editor.commands.setContent(doc(p("other")), { emitUpdate: false }));
    expect(harness.onChange).toHaveBeenCalledTimes(1);
  });
});
