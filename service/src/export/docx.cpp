/*
 * Turns document trees into one Word file (.docx), built in memory as two pugixml trees, the body
 * and the footnotes, and packed into a zip at the end. Documents are added in reading order:
 * blocks() walks a tree, opens a paragraph for a text block and hands its children to
 * inline_content(), which writes runs, links and footnotes. The footnote and link counters, the
 * collected link relationships and a waiting page break live in Impl and carry over from one
 * document to the next. finish() comes last and once, because it closes the body and writes out
 * what was gathered.
 */
#include "export/docx.hpp"

#include "export/zip_writer.hpp"

#include <pugixml.hpp>

#include <sstream>

namespace penwold::exporting {

namespace {

// pugixml does not process namespaces: "w:" is just part of an element's name here, so each root
// that uses the prefix has to declare it with this URI or Word cannot read the part.
constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// Bound to "r:", which the r:id of a hyperlink uses to point into document.xml.rels.
constexpr const char* kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Raw format adds no indentation, so no stray whitespace lands between elements. pugixml puts the
// XML declaration in front by itself, since these trees hold none.
std::string to_text(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

// Characters XML 1.0 cannot carry are left out.
std::string xml_safe(const std::string& text) {
    // Works on bytes: those from 0x80 up pass, which keeps multi-byte UTF-8 sequences whole. Line
    // feeds and carriage returns are dropped too, so a caller that wants line breaks must split
    // the text before it gets here.
    std::string out;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
    return out;
}

// The parent is a run (w:r), and calling this again on the same run appends more text after what
// is there. pugixml escapes the markup characters on saving, so the text must not be escaped
// beforehand.
void text_run(pugi::xml_node parent, const std::string& text) {
    pugi::xml_node t = parent.append_child("w:t");
    // Without this, Word trims spaces at the ends of a w:t, and words on either side of a
    // formatting change would run together.
    t.append_attribute("xml:space") = "preserve";
    t.text().set(xml_safe(text).c_str());
}

// Only web and mail addresses become hyperlinks; the text of any other link is kept plain.
bool linkable(const std::string& href) {
    std::string lowered;
    for (char c : href) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool scheme =
            lowered.rfind("http://", 0) == 0 || lowered.rfind("https://", 0) == 0 || lowered.rfind("mailto:", 0) == 0;
    // The address ends up inside a quoted attribute of a hand-built XML string, so one with
    // quotes, angle brackets or line ends is refused as a link.
    return scheme && href.find_first_of("\"<>\r\n") == std::string::npos;
}

// Maps an editor alignment to a w:jc value, where justified text is called "both". Null, for an
// empty or unknown value, tells paragraph() to write no w:jc, which leaves the alignment to the
// style.
const char* alignment(const std::string& align) {
    if (align == "center") return "center";
    if (align == "right") return "right";
    if (align == "justify") return "both";
    if (align == "left") return "left";
    return nullptr;
}

// The id is what w:pStyle and w:rStyle refer to, and the name is what Word shows. The returned
// node is a light handle into the same tree, so what the caller appends to it becomes part of the
// style.
pugi::xml_node style(pugi::xml_node styles, const char* type, const char* id, const char* name,
                     bool is_default = false) {
    pugi::xml_node s = styles.append_child("w:style");
    s.append_attribute("w:type") = type;
    s.append_attribute("w:styleId") = id;
    if (is_default) s.append_attribute("w:default") = "1";
    s.append_child("w:name").append_attribute("w:val") = name;
    return s;
}

// The ids defined here must match the strings used by blocks(), inline_content() and footnote():
// Word falls back to the default style for an id it does not find.
std::string styles_xml() {
    pugi::xml_document doc;
    pugi::xml_node styles = doc.append_child("w:styles");
    styles.append_attribute("xmlns:w") = kW;
    pugi::xml_node defaults = styles.append_child("w:docDefaults");
    pugi::xml_node rpr = defaults.append_child("w:rPrDefault").append_child("w:rPr");
    pugi::xml_node fonts = rpr.append_child("w:rFonts");
    fonts.append_attribute("w:ascii") = "Georgia";
    fonts.append_attribute("w:hAnsi") = "Georgia";
    fonts.append_attribute("w:cs") = "Times New Roman";
    // Font sizes are in half-points: 24 is 12 pt.
    rpr.append_child("w:sz").append_attribute("w:val") = "24";
    pugi::xml_node ppr = defaults.append_child("w:pPrDefault").append_child("w:pPr");
    pugi::xml_node spacing = ppr.append_child("w:spacing");
    // Spacing is in twentieths of a point, so 160 is 8 pt. With the "auto" rule the line value
    // counts 240ths of a line: 312 / 240 gives 1.3 lines.
    spacing.append_attribute("w:after") = "160";
    spacing.append_attribute("w:line") = "312";
    spacing.append_attribute("w:lineRule") = "auto";

    style(styles, "paragraph", "Normal", "Normal", true);
    // Half-points for levels 1 to 6: 18, 15, 13, 12, 11 and 10 pt.
    const int sizes[6] = {36, 30, 26, 24, 22, 20};
    for (int level = 1; level <= 6; ++level) {
        const std::string id = "Heading" + std::to_string(level);
        const std::string name = "heading " + std::to_string(level);
        pugi::xml_node s = style(styles, "paragraph", id.c_str(), name.c_str());
        s.append_child("w:basedOn").append_attribute("w:val") = "Normal";
        s.append_child("w:next").append_attribute("w:val") = "Normal";
        s.append_child("w:qFormat");
        pugi::xml_node p = s.append_child("w:pPr");
        // Keeps a heading on the same page as the paragraph after it.
        p.append_child("w:keepNext");
        pugi::xml_node sp = p.append_child("w:spacing");
        sp.append_attribute("w:before") = "360";
        sp.append_attribute("w:after") = "200";
        // Outline levels count from 0, so Heading1 gets 0 and Heading6 gets 5. Word builds its
        // navigation pane and tables of contents from them.
        p.append_child("w:outlineLvl").append_attribute("w:val") = level - 1;
        pugi::xml_node r = s.append_child("w:rPr");
        // Levels 1 and 2 stand out by size; level 4 is as large as body text and 5 and 6 are
        // smaller, so bold is what sets those apart.
        if (level >= 3) r.append_child("w:b");
        r.append_child("w:sz").append_attribute("w:val") = sizes[level - 1];
    }
    {
        pugi::xml_node s = style(styles, "paragraph", "Quote", "Quote");
        s.append_child("w:basedOn").append_attribute("w:val") = "Normal";
        pugi::xml_node ind = s.append_child("w:pPr").append_child("w:ind");
        // 720 twentieths of a point are 36 pt, half an inch, on both sides.
        ind.append_attribute("w:left") = "720";
        ind.append_attribute("w:right") = "720";
        s.append_child("w:rPr").append_child("w:i");
    }
    {
        pugi::xml_node s = style(styles, "paragraph", "SourceCode", "Source Code");
        s.append_child("w:basedOn").append_attribute("w:val") = "Normal";
        pugi::xml_node f = s.append_child("w:rPr").append_child("w:rFonts");
        f.append_attribute("w:ascii") = "Courier New";
        f.append_attribute("w:hAnsi") = "Courier New";
    }
    {
        pugi::xml_node s = style(styles, "paragraph", "ListParagraph", "List Paragraph");
        s.append_child("w:basedOn").append_attribute("w:val") = "Normal";
        pugi::xml_node ind = s.append_child("w:pPr").append_child("w:ind");
        ind.append_attribute("w:left") = "720";
        // The first line hangs 360 to the left of the 720 indent, so the marker starts at 360 and
        // wrapped lines align at 720. blocks() overrides this for nested lists.
        ind.append_attribute("w:hanging") = "360";
    }
    {
        pugi::xml_node s = style(styles, "paragraph", "FootnoteText", "footnote text");
        s.append_child("w:basedOn").append_attribute("w:val") = "Normal";
        pugi::xml_node sp = s.append_child("w:pPr").append_child("w:spacing");
        sp.append_attribute("w:after") = "0";
        // 240 / 240 is single spacing, and the size below is 10 pt, both tighter than the body
        // text.
        sp.append_attribute("w:line") = "240";
        sp.append_attribute("w:lineRule") = "auto";
        s.append_child("w:rPr").append_child("w:sz").append_attribute("w:val") = "20";
    }
    {
        pugi::xml_node s = style(styles, "character", "FootnoteReference", "footnote reference");
        s.append_child("w:rPr").append_child("w:vertAlign").append_attribute("w:val") = "superscript";
    }
    {
        pugi::xml_node s = style(styles, "character", "Hyperlink", "Hyperlink");
        pugi::xml_node r = s.append_child("w:rPr");
        r.append_child("w:color").append_attribute("w:val") = "1F4E8C";
        r.append_child("w:u").append_attribute("w:val") = "single";
    }
    return to_text(doc);
}

} // namespace

// The state of one book being written. The body and footnotes_root handles point into the two
// documents beside them, which own the nodes, so they are valid just as long as this object.
struct DocxRenderer::Impl {
    BookDetails details;
    std::string modified;
    pugi::xml_document document;
    pugi::xml_node body;
    pugi::xml_document footnotes;
    pugi::xml_node footnotes_root;
    // Starts at 1 because ids -1 and 0 belong to the separators made in the constructor. It is not
    // reset between documents, so notes are numbered through the whole book.
    int next_footnote = 1;
    int next_relation = 10;
    // Relationship elements as ready XML text, one per link written; finish() pastes them into
    // document.xml.rels.
    std::string hyperlink_rels;
    // Set by a page break node and used up by the next paragraph, which may belong to the next
    // document added. Several breaks in a row therefore make one, and a break with nothing after
    // it leaves no blank page.
    bool pending_page_break = false;
    // Tells blocks() whether a page break would come before any content, in which case it is
    // ignored, and finish() whether the body is still empty.
    bool any_paragraph = false;

    Impl(BookDetails d, std::string m) : details(std::move(d)), modified(std::move(m)) {
        pugi::xml_node root = document.append_child("w:document");
        root.append_attribute("xmlns:w") = kW;
        root.append_attribute("xmlns:r") = kR;
        body = root.append_child("w:body");
        footnotes_root = footnotes.append_child("w:footnotes");
        footnotes_root.append_attribute("xmlns:w") = kW;
        footnotes_root.append_attribute("xmlns:r") = kR;
        // Word draws the rule above footnotes from special entries in the footnotes part: one for
        // the normal rule, one for notes continued from the page before.
        const auto separator = [&](const char* type, int id, const char* child) {
            pugi::xml_node f = footnotes_root.append_child("w:footnote");
            f.append_attribute("w:type") = type;
            f.append_attribute("w:id") = id;
            pugi::xml_node p = f.append_child("w:p");
            pugi::xml_node sp = p.append_child("w:pPr").append_child("w:spacing");
            sp.append_attribute("w:after") = "0";
            sp.append_attribute("w:line") = "240";
            sp.append_attribute("w:lineRule") = "auto";
            p.append_child("w:r").append_child(child);
        };
        // These two ids are repeated in settings.xml by finish(); change them together.
        separator("separator", -1, "w:separator");
        separator("continuationSeparator", 0, "w:continuationSeparator");
    }

    // Opens a paragraph at the end of the body and returns it without runs. w:pPr is created
    // first, as it must precede the runs, and stays even when empty, so the list code can look it
    // up. A null style_id means the default style, Normal.
    pugi::xml_node paragraph(const char* style_id, const std::string& align) {
        pugi::xml_node p = body.append_child("w:p");
        pugi::xml_node ppr = p.append_child("w:pPr");
        if (style_id) ppr.append_child("w:pStyle").append_attribute("w:val") = style_id;
        if (pending_page_break) {
            ppr.append_child("w:pageBreakBefore");
            pending_page_break = false;
        }
        if (const char* jc = alignment(align)) ppr.append_child("w:jc").append_attribute("w:val") = jc;
        any_paragraph = true;
        return p;
    }

    // Makes a run with the node's marks but no text, so that the caller can add text and line
    // breaks that share the formatting. Marks combine freely, except that superscript wins over
    // subscript, since both set the same property.
    pugi::xml_node run(pugi::xml_node parent, const Json& node) {
        pugi::xml_node r = parent.append_child("w:r");
        pugi::xml_node rpr = r.append_child("w:rPr");
        if (has_mark(node, "code")) {
            pugi::xml_node f = rpr.append_child("w:rFonts");
            f.append_attribute("w:ascii") = "Courier New";
            f.append_attribute("w:hAnsi") = "Courier New";
        }
        if (has_mark(node, "bold")) rpr.append_child("w:b");
        if (has_mark(node, "italic")) rpr.append_child("w:i");
        if (has_mark(node, "strike")) rpr.append_child("w:strike");
        if (has_mark(node, "underline")) rpr.append_child("w:u").append_attribute("w:val") = "single";
        if (has_mark(node, "highlight")) rpr.append_child("w:highlight").append_attribute("w:val") = "yellow";
        if (has_mark(node, "superscript"))
            rpr.append_child("w:vertAlign").append_attribute("w:val") = "superscript";
        else if (has_mark(node, "subscript"))
            rpr.append_child("w:vertAlign").append_attribute("w:val") = "subscript";
        // Plain text carries no empty property element. The link code in inline_content() must
        // therefore be ready to create w:rPr again.
        if (!rpr.first_child()) r.remove_child(rpr);
        return r;
    }

    // Writes both halves of a note: the mark in the running text and the note in the footnotes
    // part, joined by the same id.
    void footnote(pugi::xml_node paragraph_node, const std::string& text) {
        const int id = next_footnote++;
        pugi::xml_node r = paragraph_node.append_child("w:r");
        r.append_child("w:rPr").append_child("w:rStyle").append_attribute("w:val") = "FootnoteReference";
        r.append_child("w:footnoteReference").append_attribute("w:id") = id;

        pugi::xml_node f = footnotes_root.append_child("w:footnote");
        f.append_attribute("w:id") = id;
        pugi::xml_node p = f.append_child("w:p");
        p.append_child("w:pPr").append_child("w:pStyle").append_attribute("w:val") = "FootnoteText";
        pugi::xml_node mark = p.append_child("w:r");
        mark.append_child("w:rPr").append_child("w:rStyle").append_attribute("w:val") = "FootnoteReference";
        // Prints the note's own number in front of its text; the space added below keeps the two
        // apart.
        mark.append_child("w:footnoteRef");
        text_run(p.append_child("w:r"), " " + text);
    }

    void inline_content(pugi::xml_node p, const Json& nodes, const std::vector<Footnote>& notes) {
        for (const auto& node : nodes) {
            const std::string type = node.value("type", "");
            if (type == "text") {
                const std::string text = node.value("text", "");
                // Stays p for plain text and becomes the w:hyperlink element for a link, so
                // comparing the two later tells whether a link was made.
                pugi::xml_node parent = p;
                const std::string href = link_href(node);
                if (linkable(href)) {
                    // Numbered across the book, so two links to one address still get separate
                    // relationships. The "rIdLink" prefix keeps them clear of the fixed rId1 to
                    // rId3.
                    const std::string rid = "rIdLink" + std::to_string(next_relation++);
                    hyperlink_rels += "<Relationship Id=\"" + rid +
                                      "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                                      "hyperlink\" Target=\"" +
                                      xml_escape(href) + "\" TargetMode=\"External\"/>";
                    parent = p.append_child("w:hyperlink");
                    parent.append_attribute("r:id") = rid.c_str();
                }
                pugi::xml_node r = run(parent, node);
                if (!href.empty() && parent != p) {
                    pugi::xml_node rpr = r.child("w:rPr");
                    // w:rPr has to be the first child of its run and w:rStyle the first entry in
                    // w:rPr, hence the prepends.
                    if (!rpr) rpr = r.prepend_child("w:rPr");
                    rpr.prepend_child("w:rStyle").append_attribute("w:val") = "Hyperlink";
                }
                // Line feeds inside text are line breaks.
                std::size_t at = 0;
                // For "ab\ncd" the first pass finds end = 2, writes "ab" and a break and sets at
                // to 3; the second finds no line feed, writes "cd" and stops. A trailing line feed
                // leaves at equal to the length, where substr gives an empty string and does not
                // throw.
                while (true) {
                    const auto end = text.find('\n', at);
                    text_run(r, text.substr(at, end == std::string::npos ? std::string::npos : end - at));
                    if (end == std::string::npos) break;
                    r.append_child("w:br");
                    at = end + 1;
                }
            } else if (type == "hardBreak") {
                p.append_child("w:r").append_child("w:br");
            } else if (type == "footnoteReference") {
                // The lookup only decides whether the note is written; 0 drops it. The number
                // printed comes from next_footnote.
                if (footnote_number(notes, node) == 0) continue;
                footnote(p, string_attr(node, "body"));
            } else {
                // An unknown inline node is opened up: text inside it is kept, while the node
                // itself adds no formatting.
                inline_content(p, children(node), notes);
            }
        }
    }

    // Needed just for the relationships, which are assembled as a string. Text that goes through
    // pugixml must not pass here, or its ampersands would be escaped twice.
    static std::string xml_escape(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else if (c == '"')
                out += "&quot;";
            else
                out += c;
        }
        return out;
    }

    // Writes block nodes in order. style_id is the style that plain paragraphs take from their
    // surroundings, null at the top level; headings, code blocks and first paragraphs of list
    // items choose their own. depth counts the enclosing list items and sets the list indent.
    void blocks(const Json& nodes, const std::vector<Footnote>& notes, const char* style_id, int depth) {
        for (const auto& node : nodes) {
            const std::string type = node.value("type", "");
            if (type == "paragraph") {
                inline_content(paragraph(style_id, string_attr(node, "textAlign")), children(node), notes);
            } else if (type == "heading") {
                const std::string id = "Heading" + std::to_string(heading_level(node));
                inline_content(paragraph(id.c_str(), string_attr(node, "textAlign")), children(node), notes);
            } else if (type == "blockquote") {
                blocks(children(node), notes, "Quote", depth);
            } else if (type == "bulletList" || type == "orderedList") {
                const bool ordered = type == "orderedList";
                // Markers are typed as text, with no Word list behind them. A numeric "start" of 5
                // gives 5., 6., 7.; a missing or non-numeric one starts at 1, and a fraction is
                // cut off.
                long long number = 1;
                const auto attrs = node.find("attrs");
                // attrs may be absent or null, and indexing a const object by a missing key is
                // undefined in the JSON library, so each condition guards the ones after it.
                if (ordered && attrs != node.end() && attrs->is_object() && attrs->contains("start") &&
                    (*attrs)["start"].is_number())
                    number = static_cast<long long>((*attrs)["start"].get<double>());
                for (const auto& item : children(node)) {
                    bool first = true;
                    for (const auto& child : children(item)) {
                        // The marker goes on the paragraph that opens the item. An item opening
                        // with something else gets no marker but still uses up its number.
                        if (first && child.value("type", "") == "paragraph") {
                            pugi::xml_node p = paragraph("ListParagraph", string_attr(child, "textAlign"));
                            if (depth > 0) {
                                pugi::xml_node ind = p.child("w:pPr").append_child("w:ind");
                                // A direct indent replaces the one in the style: depth 1 gives
                                // 1440, depth 2 gives 2160. Depth 0 relies on the style's 720.
                                ind.append_attribute("w:left") = 720 * (depth + 1);
                                ind.append_attribute("w:hanging") = 360;
                            }
                            // The marker has a run of its own, so bold or struck-through text
                            // after it does not change how it looks.
                            text_run(p.append_child("w:r"), (ordered ? std::to_string(number) + "." : "\u2022") + "\t");
                            inline_content(p, children(child), notes);
                        } else {
                            // blocks() expects an array, so the child is wrapped in one; passed
                            // bare, the loop would walk the values of the object instead. A nested
                            // list arrives here and comes out one level deeper.
                            blocks(Json::array({child}), notes, "ListParagraph", depth + 1);
                        }
                        first = false;
                    }
                    ++number;
                }
            } else if (type == "listItem") {
                // A list handles its own items above, so this is reached only for an item that is
                // not directly inside a list. Its content is written without a marker.
                blocks(children(node), notes, style_id, depth);
            } else if (type == "codeBlock") {
                std::string text;
                // The pieces are joined before splitting into lines, so a line may span several
                // text nodes. Marks on them are ignored, and the block stays one paragraph with
                // line breaks.
                for (const auto& child : children(node)) text += child.value("text", "");
                pugi::xml_node p = paragraph("SourceCode", "");
                pugi::xml_node r = p.append_child("w:r");
                std::size_t at = 0;
                while (true) {
                    const auto end = text.find('\n', at);
                    text_run(r, text.substr(at, end == std::string::npos ? std::string::npos : end - at));
                    if (end == std::string::npos) break;
                    r.append_child("w:br");
                    at = end + 1;
                }
            } else if (type == "horizontalRule") {
                text_run(paragraph(nullptr, "center").append_child("w:r"), "* * *");
            } else if (type == "pageBreak") {
                // The next paragraph starts a new page.
                if (any_paragraph) pending_page_break = true;
            } else if (node.contains("content")) {
                // An unknown wrapper is opened up like an unknown inline node. One without content
                // writes nothing.
                blocks(children(node), notes, style_id, depth);
            }
        }
    }

    // Notes are collected per document, while the ids they get continue from the document before.
    void add(const ExportDocument& document) {
        const auto notes = collect_footnotes(document.tree);
        blocks(children(document.tree), notes, nullptr, 0);
    }

    std::string finish() {
        // A body with nothing added still gets one empty paragraph, so the file opens as an
        // ordinary blank page.
        if (!any_paragraph) paragraph(nullptr, "");
        // The section properties must be the last child of the body, so no paragraph may be added
        // after this point.
        pugi::xml_node sect = body.append_child("w:sectPr");
        pugi::xml_node size = sect.append_child("w:pgSz");
        // A4 in twentieths of a point: 11906 by 16838 is 210 by 297 mm. The margins of 1440 are
        // one inch.
        size.append_attribute("w:w") = "11906";
        size.append_attribute("w:h") = "16838";
        pugi::xml_node margins = sect.append_child("w:pgMar");
        for (const char* side : {"w:top", "w:right", "w:bottom", "w:left"}) margins.append_attribute(side) = "1440";
        margins.append_attribute("w:header") = "708";
        margins.append_attribute("w:footer") = "708";
        margins.append_attribute("w:gutter") = "0";

        ZipWriter zip;
        // Declares the type of every part in the package. A part added below needs an entry here,
        // and usually a relationship as well, for Word to find and accept it.
        zip.add("[Content_Types].xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "<Override PartName=\"/word/document.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                "<Override PartName=\"/word/styles.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
                "<Override PartName=\"/word/settings.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
                "<Override PartName=\"/word/footnotes.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml\"/>"
                "<Override PartName=\"/docProps/core.xml\" "
                "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
                "</Types>");
        zip.add("_rels/.rels",
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                "Target=\"word/document.xml\"/>"
                "<Relationship Id=\"rId2\" "
                "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
                "Target=\"docProps/core.xml\"/>"
                "</Relationships>");
        // Links the styles, settings and footnotes to the document, followed by the hyperlinks
        // gathered while the text was written.
        zip.add("word/_rels/document.xml.rels",
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "styles\" Target=\"styles.xml\"/>"
                "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "settings\" Target=\"settings.xml\"/>"
                "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "footnotes\" Target=\"footnotes.xml\"/>" +
                        hyperlink_rels + "</Relationships>");
        zip.add("word/document.xml", to_text(document));
        zip.add("word/styles.xml", styles_xml());
        // Names the two separator notes by the ids given to them in the constructor.
        zip.add("word/settings.xml",
                std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:settings xmlns:w=\"") +
                        kW +
                        "\"><w:footnotePr><w:footnote w:id=\"-1\"/><w:footnote "
                        "w:id=\"0\"/></w:footnotePr></w:settings>");
        zip.add("word/footnotes.xml", to_text(footnotes));
        pugi::xml_document core;
        pugi::xml_node props = core.append_child("cp:coreProperties");
        props.append_attribute("xmlns:cp") = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
        props.append_attribute("xmlns:dc") = "http://purl.org/dc/elements/1.1/";
        props.append_attribute("xmlns:dcterms") = "http://purl.org/dc/terms/";
        props.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
        // An empty title or author is left out, so no blank property appears. Both are filtered
        // like body text.
        if (!details.title.empty()) props.append_child("dc:title").text().set(xml_safe(details.title).c_str());
        if (!details.author.empty()) props.append_child("dc:creator").text().set(xml_safe(details.author).c_str());
        pugi::xml_node created = props.append_child("dcterms:created");
        created.append_attribute("xsi:type") = "dcterms:W3CDTF";
        // Goes in unchanged, so the caller must pass a W3C date and time, as the type attribute
        // declares.
        created.text().set(modified.c_str());
        zip.add("docProps/core.xml", to_text(core));
        return zip.finish();
    }
};

DocxRenderer::DocxRenderer(BookDetails details, std::string modified)
    : impl_(std::make_unique<Impl>(std::move(details), std::move(modified))) {}
// Defined here because the owning pointer can only delete Impl where its full definition is known.
DocxRenderer::~DocxRenderer() = default;
void DocxRenderer::add(const ExportDocument& document) {
    impl_->add(document);
}
std::string DocxRenderer::finish() {
    return impl_->finish();
}

} // namespace penwold::exporting
