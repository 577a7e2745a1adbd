import { describe, expect, it } from "vitest";
import { manuscriptToMarkdown, markdownToManuscript } from "../index";
import { loadFixtures } from "../testing/fixtures";
import { TreeGenerator, seededRandom } from "../testing/randomTree";
import { codeClassName, manuscriptMarkdownIt, pageBreakComment } from "./markdownParser";
import { tokensToDom } from "./tokenDom";

// The reader builds the tree from markdown-it's tokens where it can, and goes
// through the rendered HTML and the DOM otherwise. Both must give one tree.
function bothWays(markdown: string) {
  return { markdown, fast: markdownToManuscript(markdown), html: markdownToManuscript(markdown, { throughHtml: true }) };
}

function expectSame(markdown: string) {
  const { fast, html } = bothWays(markdown);
  expect({ markdown, read: fast }).toEqual({ markdown, read: html });
}

const fixtures = loadFixtures();

/** Whether the tokens of some Markdown are read directly (no fallback to the HTML). */
function readsDirectly(markdown: string): boolean {
  const md = manuscriptMarkdownIt();
  return tokensToDom(md, md.parse(markdown, {}), { pageBreak: pageBreakComment, codeClass: codeClassName }) !== null;
}

describe("reading from the tokens and through the HTML", () => {
  it("give the same trees for every Markdown of the shared fixtures", () => {
    for (const fixture of fixtures) {
      for (const markdown of [fixture.expectedMarkdown, fixture.inputMarkdown]) if (markdown !== undefined) expectSame(markdown);
    }
  });

  it("give the same trees for the Markdown of random trees, which the tokens carry whole", () => {
    const generator = new TreeGenerator(seededRandom(4242));
    for (let index = 0; index < 300; index++) {
      const markdown = manuscriptToMarkdown(generator.doc());
      expectSame(markdown);
      // The writer's own forms never need the HTML parser.
      expect({ markdown, direct: readsDirectly(markdown) }).toEqual({ markdown, direct: true });
    }
  });

  it.each([
    ["white space around marks, breaks and images", "a  *b*  c\\\n  d ![x](y)  e  \n*f*\n\n  `  x  ` g\t\th"],
    ["loose and tight lists, nested, with code and breaks", "- a\n  - b\n\n    c\n- ```js\n  x\n  ```\n-\n- # h\n\n3) one\n4) two"],
    ["quotes, empty quotes, rules and setext headings", ">\n\n> a\n> > b\n\n***\n\nT\n===\n\n---"],
    ["links, autolinks and titles", '[a *b*](http://x.test "1") <https://y.test/a b> www.z.test a@b.test [c](foo:bar) [d](<> "true")'],
    ["the writer's own inline HTML", "a<strong>b.</strong>c <em>d</em><s>e</s><mark>f</mark><u>g</u>x<sub>2</sub>y<sup>3</sup>\n\n# a<br>b"],
    ["aligned blocks, also in lists", '<div style="text-align: center">\n\nA\n\n</div>\n\n- <div style="text-align: right">\n\n  # B\n\n  </div>'],
    ["entities, carriage returns and private-use characters", "&amp; &#13; &copy; &#0; \uE000 x"],
    ["raw HTML the tokens cannot carry", "<b>a</b> <span>c</span> <strong>d\n\ne</strong>\n\n<div>\nf\n</div>\n\n<em>**g</em>**"],
    ["page-break comments inside quotes and items", "> a\n>\n> <!-- penwold-page-break -->\n\n- <!-- penwold-section-break -->\n  b"],
  ])("give the same tree for %s", (_name, markdown) => {
    expectSame(markdown);
  });

  it("leave raw HTML other than the writer's own forms to the HTML parser", () => {
    expect(readsDirectly("a <strong>b</strong> c<br>")).toBe(true);
    expect(readsDirectly("a <b>b</b>")).toBe(false);
    expect(readsDirectly("a <strong>b")).toBe(false);
    expect(readsDirectly("<em>**b</em>**")).toBe(false);
    expect(readsDirectly("<div>\nb\n</div>")).toBe(false);
  });
});
