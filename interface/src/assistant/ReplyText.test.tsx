import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { ReplyText } from "./ReplyText";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

async function render(text: string, mode: "streaming" | "static") {
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  await act(async () => root.render(<ReplyText text={text} mode={mode} />));
  await act(async () => new Promise((resolve) => setTimeout(resolve, 50)));
  return { container, unmount: () => act(() => root.unmount()) };
}

describe("reply text", () => {
  it("lays out a half-written bold run as it will be once complete", async () => {
    const partial = await render("The quay is **quiet", "streaming");
    const complete = await render("The quay is **quiet**", "static");
    expect(partial.container.querySelector("[data-streamdown=strong]")?.textContent).toBe("quiet");
    expect(complete.container.querySelector("[data-streamdown=strong]")?.textContent).toBe("quiet");
    partial.unmount();
    complete.unmount();
  });

  it("drops a script element from raw HTML and keeps the text around it", async () => {
    const { container, unmount } = await render('Before <script>window.__hit = 1</script><b onclick="x()">after</b>', "static");
    expect(container.querySelector("script")).toBeNull();
    expect(container.querySelector("[onclick]")).toBeNull();
    expect(container.textContent).toContain("Before");
    expect((window as { __hit?: number }).__hit).toBeUndefined();
    unmount();
  });

  it("a link asks before it goes anywhere", async () => {
    const { container, unmount } = await render("See [the harbour](https://example.org/harbour).", "static");
    const link = [...container.querySelectorAll("a, button")].find((element) => element.textContent === "the harbour") as HTMLElement;
    expect(link).toBeTruthy();
    await act(async () => link.click());
    expect(document.body.textContent).toContain("Open external link?");
    expect(document.body.textContent).toContain("https://example.org/harbour");
    unmount();
  });

  it("renders nothing for blank text", async () => {
    const { container, unmount } = await render("   ", "static");
    expect(container.innerHTML).toBe("");
    unmount();
  });
});
