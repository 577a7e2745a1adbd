/**
 * The element names of HTML (current and obsolete ones browsers still know),
 * with the SVG and MathML roots. HTML naming anything else is read as text.
 */
export const HTML_ELEMENTS: ReadonlySet<string> = new Set(
  (
    "a abbr acronym address area article aside audio b base basefont bdi bdo big blink blockquote body br " +
    "button canvas caption center cite code col colgroup data datalist dd del details dfn dialog dir div dl dt " +
    "em embed fieldset figcaption figure font footer form frame frameset h1 h2 h3 h4 h5 h6 head header hgroup hr " +
    "html i iframe img input ins kbd label legend li link main map mark marquee math menu menuitem meta meter nav " +
    "nobr noframes noscript object ol optgroup option output p param picture plaintext pre progress q rb rp rt rtc " +
    "ruby s samp script search section select slot small source span strike strong style sub summary sup svg " +
    "table tbody td template textarea tfoot th thead time title tr track tt u ul var video wbr xmp"
  ).split(" "),
);

/** Whether every element named in a piece of HTML is an HTML element. */
export function namesOnlyHtmlElements(html: string): boolean {
  const withoutComments = html.replace(/<!--[\s\S]*?-->/g, "");
  for (const match of withoutComments.matchAll(/<\/?([A-Za-z][A-Za-z0-9-]*)/g)) {
    if (!HTML_ELEMENTS.has(match[1]!.toLowerCase())) return false;
  }
  return true;
}
