// The web view's own context menu opens only inside text inputs and text
// areas; everywhere else the request is cancelled (the editor draws its own).

const textInputTypes = new Set(["", "text", "search", "email", "url", "tel", "password", "number"]);

function insideTextField(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest("textarea")) return true;
  const input = target.closest("input");
  return input !== null && textInputTypes.has((input.getAttribute("type") ?? "").toLowerCase());
}

export function installContextMenuSuppression(doc: Document = document): () => void {
  const onContextMenu = (event: Event) => {
    if (!insideTextField(event.target)) event.preventDefault();
  };
  doc.addEventListener("contextmenu", onContextMenu, true);
  return () => doc.removeEventListener("contextmenu", onContextMenu, true);
}
