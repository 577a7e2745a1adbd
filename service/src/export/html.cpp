/*
 * Turns a document tree into HTML by walking its nodes recursively. document_html() has
 * blocks_html() write the block level, which hands the contents of paragraphs and headings to
 * inline_html(), and then appends the footnotes. The output grows in one string passed down by
 * reference, and HtmlNotes travels with it to tie references to notes: its prefix goes into the
 * anchors and its mutable set records which notes were referred to. HtmlRenderer gathers a section
 * with each add() and wraps them in a page in finish(), which therefore comes after the last
 * add().
 */
#include "export/html.hpp"

namespace penwold::exporting {

namespace {

// The address is compared in lower case and without spaces, tabs and line ends, so "Java Script:x"
// is refused just as "javascript:x" is. The stripped copy serves the comparison alone:
// inline_html() writes the href as it came, and for a refused one keeps the text without a link.
bool safe_href(const std::string& href) {
    std::string lowered;
    for (char c : href)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered.rfind("javascript:", 0) != 0 && lowered.rfind("vbscript:", 0) != 0 &&
           lowered.rfind("data:", 0) != 0 && lowered.rfind("file:", 0) != 0;
}

void inline_html(std::string& out, const Json& nodes, const HtmlNotes& notes) {
    for (const auto& node : nodes) {
        const std::string type = node.value("type", "");
        if (type == "text") {
            // Escaping comes before line feeds turn into br elements and before the marks are
            // wrapped; in the other order those tags would be escaped too.
            std::string text = escape_html(node.value("text", ""));
            std::string with_breaks;
            for (char c : text) {
                if (c == '\n')
                    with_breaks += "<br/>";
                else
                    with_breaks += c;
            }
            text = with_breaks;
            const auto wrap = [&](const char* mark, const char* open, const char* close) {
                if (has_mark(node, mark)) text = std::string(open) + text + close;
            };
            // The first call gives the innermost element and the link, added last, the outermost:
            // a bold and italic text becomes strong inside em.
            wrap("code", "<code>", "</code>");
            wrap("bold", "<strong>", "</strong>");
            wrap("italic", "<em>", "</em>");
            wrap("strike", "<s>", "</s>");
            wrap("underline", "<u>", "</u>");
            wrap("highlight", "<mark>", "</mark>");
            wrap("superscript", "<sup>", "</sup>");
            wrap("subscript", "<sub>", "</sub>");
            const std::string href = link_href(node);
            if (!href.empty() && safe_href(href)) text = "<a href=\"" + escape_html(href) + "\">" + text + "</a>";
            out += text;
        } else if (type == "hardBreak") {
            out += "<br/>";
        } else if (type == "footnoteReference") {
            // Without a note list, or when the number is 0, the reference leaves nothing in the
            // text.
            const int number = notes.notes ? footnote_number(*notes.notes, node) : 0;
            if (number == 0) continue;
            const std::string n = std::to_string(number);
            // insert() reports true the first time a number is seen. With the prefix "d1-", the
            // first reference to note 2 gets the id "d1-ref-2", which the note links back to;
            // later ones get just the href "#d1-fn-2", since an id may occur once in a page.
            const bool first = notes.referenced.insert(number).second;
            out += "<sup><a class=\"noteref\"" + (first ? " id=\"" + notes.prefix + "ref-" + n + "\"" : std::string()) +
                   " href=\"#" + notes.prefix + "fn-" + n + "\"" +
                   (notes.epub ? " epub:type=\"noteref\" role=\"doc-noteref\"" : "") + ">" + n + "</a></sup>";
        } else {
            inline_html(out, children(node), notes);
        }
    }
}

// Values outside these four give no style at all, which matters because the value goes into the
// attribute without escaping.
std::string align_style(const Json& node) {
    const std::string align = string_attr(node, "textAlign");
    if (align == "center" || align == "right" || align == "justify" || align == "left")
        return " style=\"text-align: " + align + "\"";
    return "";
}

void blocks_html(std::string& out, const Json& nodes, const HtmlNotes& notes) {
    for (const auto& node : nodes) {
        const std::string type = node.value("type", "");
        if (type == "paragraph") {
            out += "<p" + align_style(node) + ">";
            inline_html(out, children(node), notes);
            out += "</p>\n";
        } else if (type == "heading") {
            const std::string h = "h" + std::to_string(heading_level(node));
            std::string id;
            if (notes.headings) {
                // The number is the list's length before this heading joins it, so with an empty
                // list and the prefix "d1-" the first id is "d1-heading-1".
                const std::string anchor = notes.prefix + "heading-" + std::to_string(notes.headings->size() + 1);
                notes.headings->emplace_back(heading_level(node), anchor, inline_text(children(node)));
                id = " id=\"" + anchor + "\"";
            }
            out += "<" + h + id + align_style(node) + ">";
            inline_html(out, children(node), notes);
            out += "</" + h + ">\n";
        } else if (type == "blockquote") {
            out += "<blockquote>\n";
            blocks_html(out, children(node), notes);
            out += "</blockquote>\n";
        } else if (type == "bulletList" || type == "orderedList") {
            const bool ordered = type == "orderedList";
            std::string start;
            if (ordered) {
                // A start that is missing or not a number leaves the list counting from 1, and 1
                // itself needs no attribute. A fraction is cut off: 2.7 gives 2.
                const auto attrs = node.find("attrs");
                if (attrs != node.end() && attrs->is_object() && attrs->contains("start") &&
                    (*attrs)["start"].is_number()) {
                    const long long s = static_cast<long long>((*attrs)["start"].get<double>());
                    if (s != 1) start = " start=\"" + std::to_string(s) + "\"";
                }
            }
            out += ordered ? "<ol" + start + ">\n" : "<ul>\n";
            // List children are taken as items whatever their type. The listItem branch below
            // serves an item met outside a list, whose blocks are written without li.
            for (const auto& item : children(node)) {
                out += "<li>";
                blocks_html(out, children(item), notes);
                out += "</li>\n";
            }
            out += ordered ? "</ol>\n" : "</ul>\n";
        } else if (type == "listItem") {
            blocks_html(out, children(node), notes);
        } else if (type == "codeBlock") {
            std::string text;
            // Line feeds stay as they are here, since pre shows them, and marks on the text are
            // ignored.
            for (const auto& child : children(node)) text += child.value("text", "");
            out += "<pre><code>" + escape_html(text) + "</code></pre>\n";
        } else if (type == "horizontalRule") {
            out += "<hr/>\n";
        } else if (type == "pageBreak") {
            // Both classes get their look from the style sheet in HtmlRenderer::finish(), so a
            // renamed class has to change there too.
            out += string_attr(node, "kind") == "section" ? "<hr class=\"section-break\"/>\n"
                                                          : "<div class=\"page-break\"></div>\n";
        } else if (node.contains("content")) {
            blocks_html(out, children(node), notes);
        }
    }
}

} // namespace

// Bytes of multibyte UTF-8 characters are 0x80 or above and pass through unchanged. The single
// quote is not escaped, so an attribute value built with this has to stand between double quotes.
std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Control characters other than tab and line feed are not allowed in XML.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') break;
            out += c;
        }
    }
    return out;
}

std::string document_html(const Json& tree, const HtmlNotes& notes) {
    std::string out;
    blocks_html(out, children(tree), notes);
    // An aside has no list to count it, so the number is written out as the text of the link back.
    if (notes.notes && !notes.notes->empty() && notes.epub) {
        for (const auto& f : *notes.notes) {
            const std::string n = std::to_string(f.number);
            out += "<aside epub:type=\"footnote\" id=\"" + notes.prefix + "fn-" + n + "\"><p><a href=\"#" +
                   notes.prefix + "ref-" + n + "\">" + n + ".</a> " + escape_html(f.body) + "</p></aside>\n";
        }
    } else if (notes.notes && !notes.notes->empty()) {
        out += notes.epub ? "<section class=\"footnotes\" epub:type=\"footnotes\" role=\"doc-endnotes\">\n<ol>\n"
                          : "<section class=\"footnotes\">\n<ol>\n";
        // The visible number comes from the ol's own counting and the anchors from f.number; the
        // two agree as long as the notes are listed in order from 1.
        for (const auto& f : *notes.notes) {
            const std::string n = std::to_string(f.number);
            out += "<li id=\"" + notes.prefix + "fn-" + n + "\"" +
                   (notes.epub ? " epub:type=\"footnote\" role=\"doc-footnote\"" : "") + "><p>" + escape_html(f.body) +
                   " <a href=\"#" + notes.prefix + "ref-" + n + "\"" + (notes.epub ? " role=\"doc-backlink\"" : "") +
                   ">\u21A9</a></p></li>\n";
        }
        out += "</ol>\n</section>\n";
    }
    return out;
}

HtmlRenderer::HtmlRenderer(BookDetails details) : details_(std::move(details)) {}

// Each document gets its own notes, prefix and empty set of references, so note 1 of the second
// document is "d2-fn-1" and cannot clash with "d1-fn-1".
void HtmlRenderer::add(const ExportDocument& document) {
    const auto notes = collect_footnotes(document.tree);
    HtmlNotes html_notes{&notes, "d" + std::to_string(++documents_) + "-", false};
    body_ += "<section class=\"document\">\n" + document_html(document.tree, html_notes) + "</section>\n";
}

std::string HtmlRenderer::finish() {
    const std::string title = details_.title.empty() ? "Untitled" : details_.title;
    std::string out = "<!DOCTYPE html>\n<html lang=\"" + escape_html(details_.language) +
                      "\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" content=\"width=device-width, "
                      "initial-scale=1\">\n<title>" +
                      escape_html(title) + "</title>\n";
    if (!details_.author.empty()) out += "<meta name=\"author\" content=\"" + escape_html(details_.author) + "\">\n";
    out += "<style>\n"
           "body { max-width: 38em; margin: 3em auto; padding: 0 1em; font-family: Georgia, \"Times New Roman\", "
           "Times, "
           "serif; font-size: 1.1em; line-height: 1.6; color: #222; }\n"
           "h1, h2, h3, h4, h5, h6 { line-height: 1.25; }\n"
           "p { margin: 0 0 1em; }\n"
           "blockquote { margin: 1em 2em; }\n"
           "pre { white-space: pre-wrap; }\n"
           ".page-break { break-after: page; }\n"
           "hr.section-break { border: none; text-align: center; }\n"
           "hr.section-break::after { content: \"* * *\"; }\n"
           ".footnotes { font-size: 0.9em; border-top: 1px solid #ccc; margin-top: 2em; }\n"
           "</style>\n</head>\n<body>\n";
    out += body_;
    out += "</body>\n</html>\n";
    return out;
}

} // namespace penwold::exporting
