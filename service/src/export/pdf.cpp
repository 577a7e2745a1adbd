/*
 * Typesets documents into a PDF held in memory: Pango shapes and breaks the text, Cairo draws it.
 * Tree nodes become blocks of measured lines, which pass through a slot that holds back a heading
 * until its follower is known, and then to the page filler, which counts how many lines fit
 * together with the footnotes they bring. The used height, the pending gap, the page's notes and
 * the page number are shared by these steps and carry over from one document to the next.
 * Documents are added in reading order, and finishing comes last and once, because it closes the
 * surface.
 */
#include "export/pdf.hpp"

#include "export/hyphenate.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace penwold::exporting {

namespace {

struct PageGeometry {
    double width, height, top, bottom, inner, outer;
};

// Sizes are in points, 72 to the inch, and a size not named here gives A4. Book margins move 9
// points from the outer to the inner side, so the column keeps its width: on letter 81 + 63 and 72
// + 72 both take 144.
PageGeometry geometry(const std::string& size, bool book_margins) {
    if (size == "letter")
        return book_margins ? PageGeometry{612, 792, 72, 72, 81, 63} : PageGeometry{612, 792, 72, 72, 72, 72};
    if (size == "digest")
        return book_margins ? PageGeometry{396, 612, 54, 58, 63, 45} : PageGeometry{396, 612, 54, 58, 54, 54};
    return book_margins ? PageGeometry{595.28, 841.89, 72, 72, 81, 63} : PageGeometry{595.28, 841.89, 72, 72, 72, 72};
}

// "Georgia, \"Times New Roman\", serif" as Pango's family list.
std::string pango_families(const std::string& css) {
    std::string out;
    for (char c : css)
        if (c != '"' && c != '\'') out += c;
    std::string cleaned;
    // Spaces are dropped only at the start and after a comma, so those inside a family name stay.
    // The example above becomes `Georgia,Times New Roman,serif`.
    bool after_comma = false;
    for (char c : out) {
        if (c == ',') {
            cleaned += ',';
            after_comma = true;
        } else if (c == ' ' && (after_comma || cleaned.empty())) {
            continue;
        } else {
            cleaned += c;
            after_comma = false;
        }
    }
    while (!cleaned.empty() && (cleaned.back() == ' ' || cleaned.back() == ',')) cleaned.pop_back();
    return cleaned.empty() ? "serif" : cleaned;
}

PangoAlignment pango_align(Align a) {
    switch (a) {
    case Align::center:
        return PANGO_ALIGN_CENTER;
    case Align::right:
        return PANGO_ALIGN_RIGHT;
    // Justified text lands here too: Pango switches justification separately, in `new_layout`, and
    // the alignment then governs the lines it does not stretch.
    default:
        return PANGO_ALIGN_LEFT;
    }
}

// Cairo calls this with pieces of the file as it writes them, up to the closing of the surface.
// The closure is the string they are joined in, so that string has to stay at one address while
// the surface lives.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The look of a block of text.
struct TextLook {
    double size = 12;
    double line_height = 18;
    Align align = Align::left;
    bool bold = false;
    bool italic = false;
    bool uppercase = false;
    bool monospace = false;
    double indent = 0; // first line
    double left = 0;   // whole block, from the text column's edge
    double right = 0;
};

// One line, measured once in points so that `draw_lines` can draw any range of a block without
// walking the layout again. The line pointer holds no reference of its own and dies with the
// layout.
struct Line {
    PangoLayoutLine* line = nullptr; // owned by the block's layout
    double x = 0;                    // from the block's left edge
    double baseline = 0;             // from the top of the line box
    std::vector<int> notes;          // footnotes first referred to on this line (indexes into the block's notes)
};

// A plain handle with no destructor: copies share one reference, so just one holder may release
// it. Notes that reach the page are released by `finish_page`, and the fitting tests release those
// they made for measuring.
struct PlacedNote {
    PangoLayout* layout = nullptr;
    double height = 0;
    double line_height = 0;
};

// A piece of the flow, laid out and ready to place. It owns its layout and marker, so it can be
// moved but not copied; with a copy, two destructors would release the same objects.
struct Block {
    PangoLayout* layout = nullptr;
    PangoLayout* marker = nullptr; // a list item's bullet or number
    double marker_x = 0;
    TextLook look;
    std::vector<Line> lines;
    std::vector<std::string> note_ids; // ids of the footnotes this block refers to first
    double margin_top = 0;
    double margin_bottom = 0;
    bool break_before = false;
    bool break_after = false;
    bool keep_with_next = false;
    bool splittable = true;
    bool rule = false; // a drawn scene-break rule instead of text

    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Block(Block&& o) noexcept { *this = std::move(o); }
    // The swap hands this block's old layouts to the source, whose destructor releases them. The
    // other fields are listed by hand, so a new field has to be added here or it is lost on the
    // way into and out of `held_heading`.
    Block& operator=(Block&& o) noexcept {
        std::swap(layout, o.layout);
        std::swap(marker, o.marker);
        marker_x = o.marker_x;
        look = o.look;
        lines = std::move(o.lines);
        note_ids = std::move(o.note_ids);
        margin_top = o.margin_top;
        margin_bottom = o.margin_bottom;
        break_before = o.break_before;
        break_after = o.break_after;
        keep_with_next = o.keep_with_next;
        splittable = o.splittable;
        rule = o.rule;
        return *this;
    }
    ~Block() {
        if (layout) g_object_unref(layout);
        if (marker) g_object_unref(marker);
    }
    double line_height() const { return look.line_height; }
};

} // namespace

struct PdfRenderer::Impl {
    // Members are initialised in the order declared, and `page` and `hyphenator` read `options`
    // and `details`, so these two have to stay above them.
    PdfOptions options;
    BookDetails details;
    PageGeometry page;
    Hyphenator hyphenator;
    std::string output;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoContext* context = nullptr;
    std::string families;
    double body_size = 12;
    double body_line = 18;
    double first_indent = 0;
    double para_top = 0;
    double para_bottom = 0;

    // The page being filled.
    int page_number = 1;
    // False only until the first block or break asks for a page; after that `new_page` opens the
    // next page as soon as it closes one.
    bool page_started = false;
    double y = 0;                  // used height of the text column
    double pending_gap = 0;        // the previous block's space below
    bool page_empty = true;        // nothing placed on this page yet
    std::vector<PlacedNote> notes; // footnotes of this page
    // Document id and note id of the notes already at the foot of this page, so a second reference
    // on the page does not print the note again. The list is emptied with each page, so a later
    // block on another page prints it there once more.
    std::vector<std::string> placed_note_keys;

    // The document being added.
    std::vector<Footnote> footnotes;
    std::string document_key;
    // Set by headings, scene breaks and section breaks, and used up by the next paragraph, which
    // may then start without its first-line indent.
    bool after_heading = false;
    // A heading waiting for the block after it, so that the two can be kept on one page.
    std::optional<Block> held_heading;

    Impl(PdfOptions o, BookDetails d)
        : options(std::move(o)), details(std::move(d)),
          page(geometry(options.page_size, options.preset == "paperback-draft")),
          hyphenator(details.language, options.hyphenation_folder) {
        surface = cairo_pdf_surface_create_for_stream(append_bytes, &output, page.width, page.height);
        cairo_pdf_surface_restrict_to_version(surface, CAIRO_PDF_VERSION_1_5);
        if (!details.title.empty())
            cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, details.title.c_str());
        if (!details.author.empty())
            cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, details.author.c_str());
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Penwold");
        cr = cairo_create(surface);
        context = pango_cairo_create_context(cr);
        // At 72 dots per inch a point is one unit of the PDF surface, so Pango's sizes and Cairo's
        // coordinates need no conversion beyond PANGO_SCALE.
        pango_cairo_context_set_resolution(context, 72);
        cairo_font_options_t* fo = cairo_font_options_create();
        // Hinting and rounding fit glyphs to a pixel grid, which here would be a whole point wide
        // and would space the letters unevenly. Both are switched off.
        cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(context, fo);
        cairo_font_options_destroy(fo);
        pango_context_set_round_glyph_positions(context, FALSE);

        const Typography& t = options.style.typography;
        families = pango_families(t.font_family);
        // Values from the style are held to a range a page can carry. At a 12 point body the line
        // height stays between 9.6 and 48, and one that can't be read becomes 16.8.
        body_size = std::clamp(length_points(t.font_size, 12).value_or(12.0), 4.0, 72.0);
        body_line = std::clamp(line_height_points(t.line_height, body_size).value_or(body_size * 1.4), body_size * 0.8,
                               body_size * 4);
        first_indent = std::min(length_points(options.style.paragraph.first_line_indent, body_size).value_or(0), 144.0);
        para_top = std::min(length_points(options.style.paragraph.margin_top, body_size).value_or(0), 144.0);
        para_bottom = std::min(length_points(options.style.paragraph.margin_bottom, body_size).value_or(0), 144.0);
    }

    ~Impl() {
        // Layouts and context go before the Cairo objects they were made for. `finish` sets `cr`
        // and `surface` to null, so they are not released a second time here.
        held_heading.reset();
        if (context) g_object_unref(context);
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }

    // The width is the same on left and right pages, so a block can be laid out once and drawn on
    // either. Only `text_left` depends on the page number.
    double text_width() const { return page.width - page.inner - page.outer; }
    double text_height() const { return page.height - page.top - page.bottom; }
    // Odd pages are right-hand pages: their inner margin is on the left.
    double text_left() const { return page_number % 2 == 1 ? page.inner : page.outer; }

    // ---- text runs

    struct Runs {
        std::string text;
        // Each Runs has to end in `text_block`, which gives this list to the layout and releases
        // it.
        PangoAttrList* attrs = pango_attr_list_new();
        std::vector<std::pair<std::size_t, std::string>> references; // byte offset, footnote id
    };

    // The range is in bytes of the UTF-8 text, with `to` just past the end. The list takes
    // ownership of the attribute.
    void add_attr(Runs& runs, PangoAttribute* attr, std::size_t from, std::size_t to) {
        attr->start_index = static_cast<guint>(from);
        attr->end_index = static_cast<guint>(to);
        pango_attr_list_insert(runs.attrs, attr);
    }

    // Flattens inline nodes into one string plus attributes over byte ranges. A node of an unknown
    // type adds only what its children hold, so its text is kept and its own look is lost.
    void append_inline(Runs& runs, const Json& nodes, bool hyphenate, double size) {
        for (const auto& node : nodes) {
            const std::string type = node.value("type", "");
            if (type == "text") {
                const bool code = has_mark(node, "code");
                std::string text = node.value("text", "");
                // A line feed inside text shows as a line break, not a new paragraph.
                std::string cleaned;
                for (std::size_t i = 0; i < text.size(); ++i) {
                    if (text[i] == '\n')
                        cleaned += "\u2028";
                    else if (text[i] == '\r' || text[i] == '\t')
                        cleaned += ' ';
                    else
                        cleaned += text[i];
                }
                // This comes before `from` and `to` are taken, because it may change the length in
                // bytes and the attributes have to cover the final text. Code is left as written.
                if (hyphenate && !code) cleaned = hyphenator.hyphenate(cleaned);
                const std::size_t from = runs.text.size();
                runs.text += cleaned;
                const std::size_t to = runs.text.size();
                if (from == to) continue;
                if (has_mark(node, "bold")) add_attr(runs, pango_attr_weight_new(PANGO_WEIGHT_BOLD), from, to);
                if (has_mark(node, "italic")) add_attr(runs, pango_attr_style_new(PANGO_STYLE_ITALIC), from, to);
                if (has_mark(node, "underline") || !link_href(node).empty())
                    add_attr(runs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), from, to);
                if (has_mark(node, "strike")) add_attr(runs, pango_attr_strikethrough_new(TRUE), from, to);
                if (has_mark(node, "highlight"))
                    add_attr(runs, pango_attr_background_new(0xFFFF, 0xF3F3, 0x9999), from, to);
                if (code) {
                    add_attr(runs, pango_attr_family_new("monospace"), from, to);
                    add_attr(runs, pango_attr_size_new_absolute(static_cast<int>(size * 0.88 * PANGO_SCALE)), from, to);
                }
                // With both marks superscript wins. At 12 points the text shrinks to 8.4 and is
                // raised by 4.2, or lowered by 2.4 for a subscript.
                const bool sup = has_mark(node, "superscript"), sub = has_mark(node, "subscript");
                if (sup || sub) {
                    add_attr(runs, pango_attr_rise_new(static_cast<int>((sup ? 0.35 : -0.2) * size * PANGO_SCALE)),
                             from, to);
                    add_attr(runs, pango_attr_size_new_absolute(static_cast<int>(size * 0.7 * PANGO_SCALE)), from, to);
                }
            } else if (type == "hardBreak") {
                // A line separator stays within the same Pango paragraph, so the text after the
                // break gets no first-line indent.
                runs.text += "\u2028";
            } else if (type == "footnoteReference") {
                const int number = footnote_number(footnotes, node);
                // Zero means that the reference has no number in this document, so it leaves
                // neither a figure in the text nor a note on the page.
                if (number == 0) continue;
                const std::size_t from = runs.text.size();
                runs.text += std::to_string(number);
                const std::size_t to = runs.text.size();
                add_attr(runs, pango_attr_rise_new(static_cast<int>(0.35 * size * PANGO_SCALE)), from, to);
                add_attr(runs, pango_attr_size_new_absolute(static_cast<int>(size * 0.65 * PANGO_SCALE)), from, to);
                // The offset of the figure's first byte is kept so that `text_block` can find the
                // line it fell on once the text has been broken.
                runs.references.emplace_back(from, string_attr(node, "id"));
            } else {
                append_inline(runs, children(node), hyphenate, size);
            }
        }
    }

    PangoLayout* new_layout(const TextLook& look, double width) {
        PangoLayout* layout = pango_layout_new(context);
        PangoFontDescription* font = pango_font_description_new();
        pango_font_description_set_family(font, look.monospace ? "monospace" : families.c_str());
        pango_font_description_set_absolute_size(font, look.size * PANGO_SCALE);
        pango_font_description_set_weight(font, look.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_style(font, look.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        // Nested quotes and lists eat into the column: on digest, 288 points wide, six quotes at a
        // 12 point body take 48 each and leave nothing. The floor of 20 keeps a width that text
        // can still be wrapped to.
        pango_layout_set_width(layout, static_cast<int>(std::max(width, 20.0) * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(layout, pango_align(look.align));
        pango_layout_set_justify(layout, look.align == Align::justify);
        pango_layout_set_indent(layout, static_cast<int>(look.indent * PANGO_SCALE));
        return layout;
    }

    // Lays out text runs as a block and measures its lines.
    Block text_block(Runs& runs, const TextLook& look) {
        Block block;
        block.look = look;
        const double width = text_width() - look.left - look.right;
        block.layout = new_layout(look, width);
        // Pango changes the case while shaping, so the text itself and the byte offsets of
        // attributes and references stay as they are. The range ends at G_MAXUINT to cover
        // whatever length the text has.
        if (look.uppercase) {
            PangoAttribute* upper = pango_attr_text_transform_new(PANGO_TEXT_TRANSFORM_UPPERCASE);
            upper->start_index = 0;
            upper->end_index = G_MAXUINT;
            pango_attr_list_insert(runs.attrs, upper);
        }
        // Pango adds a hyphen where it breaks inside a word, so it has to be told not to when
        // hyphenation is off or the text is code.
        if (!hyphenation_on(look)) {
            PangoAttribute* none = pango_attr_insert_hyphens_new(FALSE);
            none->start_index = 0;
            none->end_index = G_MAXUINT;
            pango_attr_list_insert(runs.attrs, none);
        }
        pango_layout_set_text(block.layout, runs.text.c_str(), static_cast<int>(runs.text.size()));
        pango_layout_set_attributes(block.layout, runs.attrs);
        pango_attr_list_unref(runs.attrs);
        // The layout now holds its own reference to the attributes. Clearing the pointer marks
        // these runs as spent: they can be laid out only once.
        runs.attrs = nullptr;

        PangoLayoutIter* iter = pango_layout_get_iter(block.layout);
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            Line line;
            line.line = pango_layout_iter_get_line_readonly(iter);
            line.x = logical.x / static_cast<double>(PANGO_SCALE);
            const double natural = logical.height / static_cast<double>(PANGO_SCALE);
            const double ascent = (pango_layout_iter_get_baseline(iter) - logical.y) / static_cast<double>(PANGO_SCALE);
            // Each line gets the same height, with its text centred in it, whatever fonts it
            // mixes. With a line height of 18, a natural height of 14 and an ascent of 11, the
            // baseline is (18 - 14) / 2 + 11 = 13 below the top.
            line.baseline = (look.line_height - natural) / 2 + ascent;
            block.lines.push_back(line);
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);

        for (const auto& [offset, id] : runs.references) {
            // A note referred to twice in a block belongs to the line of its first reference, so
            // `note_ids` holds no duplicates.
            if (std::find(block.note_ids.begin(), block.note_ids.end(), id) != block.note_ids.end()) continue;
            int line_index = 0;
            pango_layout_index_to_line_x(block.layout, static_cast<int>(offset), FALSE, &line_index, nullptr);
            if (line_index < 0 || line_index >= static_cast<int>(block.lines.size())) line_index = 0;
            // The index is the size of `note_ids` before the id is added, so these two steps have
            // to keep their order.
            block.lines[static_cast<std::size_t>(line_index)].notes.push_back(static_cast<int>(block.note_ids.size()));
            block.note_ids.push_back(id);
        }
        return block;
    }

    bool hyphenation_on(const TextLook& look) const {
        return options.style.typography.hyphenation && !look.monospace && hyphenator.available();
    }

    // ---- footnotes at the foot of the page

    static constexpr double kNoteRuleGap = 10;

    // Notes are set at four fifths of the body size, but not below 6 points. A 12 point body with
    // 18 point lines gives 9.6 point notes on 13.5 point lines.
    double note_size() const { return std::max(6.0, body_size * 0.8); }
    double note_line() const { return std::max(note_size() * 1.2, body_line * 0.75); }

    // Makes a new layout at each call, which the caller has to release. The note is set as one
    // plain paragraph, with its line breaks turned into spaces, and its height is the line count
    // times the line height plus 2: two lines of 13.5 take 29.
    PlacedNote note_layout(const std::string& id) {
        const Footnote* note = nullptr;
        for (const auto& f : footnotes)
            if (f.id == id) note = &f;
        PlacedNote placed;
        if (!note) return placed;
        TextLook look;
        look.size = note_size();
        look.line_height = note_line();
        look.align = Align::left;
        PangoLayout* layout = new_layout(look, text_width());
        std::string text = std::to_string(note->number) + ". " + note->body;
        for (auto& c : text)
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
        placed.layout = layout;
        placed.line_height = look.line_height;
        placed.height = pango_layout_get_line_count(layout) * look.line_height + 2;
        return placed;
    }

    // Room for the rule is counted once, and only if there are notes: 10 above it and 4 below. One
    // note 29 high therefore takes 43 from the column.
    double notes_height(const std::vector<PlacedNote>& list) const {
        if (list.empty()) return 0;
        double h = kNoteRuleGap + 4;
        for (const auto& n : list) h += n.height;
        return h;
    }

    // ---- pages

    void start_page() {
        // Calling this on an open page changes nothing, so code can ask for a page before it reads
        // `y` or `page_empty`.
        if (page_started) return;
        page_started = true;
        y = 0;
        pending_gap = 0;
        page_empty = true;
    }

    void finish_page() {
        if (!page_started) return;
        // Footnotes, above the bottom margin.
        if (!notes.empty()) {
            // This is the height of the rule. Starting 10 below the top of the reserved area and
            // stepping 4 more to the text makes the last note end at the bottom of the column.
            double ny = page.top + text_height() - notes_height(notes) + kNoteRuleGap;
            cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
            cairo_set_line_width(cr, 0.5);
            cairo_move_to(cr, text_left(), ny);
            cairo_line_to(cr, text_left() + std::min(120.0, text_width() / 3), ny);
            cairo_stroke(cr);
            // The grey was for the rule only. The colour stays set on the context, so later text
            // would be grey without this.
            cairo_set_source_rgb(cr, 0, 0, 0);
            ny += 4;
            for (auto& n : notes) {
                draw_layout_lines(n.layout, text_left(), ny, n.line_height);
                ny += n.height;
                g_object_unref(n.layout);
            }
            notes.clear();
        }
        placed_note_keys.clear();
        const bool numbered =
                options.page_numbers != PageNumbers::none && (page_number > 1 || options.show_first_page_number);
        if (numbered) {
            TextLook look;
            look.size = std::max(7.0, body_size * 0.85);
            look.line_height = look.size * 1.2;
            PangoLayout* layout = new_layout(look, text_width());
            const std::string text = std::to_string(page_number);
            pango_layout_set_text(layout, text.c_str(), -1);
            PangoRectangle ink;
            pango_layout_get_pixel_extents(layout, nullptr, &ink);
            // Centred by default. The outer position is the right edge on odd pages and the left
            // edge on even ones.
            double x = text_left() + (text_width() - ink.width) / 2;
            if (options.page_numbers == PageNumbers::footer_outer)
                x = page_number % 2 == 1 ? text_left() + text_width() - ink.width : text_left();
            // The number's baseline sits halfway down the bottom margin, at 756 on a letter page.
            // Showing a whole layout starts from its top, so its own baseline is taken off.
            const double baseline = page.height - page.bottom / 2;
            cairo_move_to(cr, x, baseline - pango_layout_get_baseline(layout) / static_cast<double>(PANGO_SCALE));
            pango_cairo_show_layout(cr, layout);
            g_object_unref(layout);
        }
        cairo_show_page(cr);
        page_started = false;
        // This comes last, since `text_left` and the number in the footer still need the number of
        // the page being closed.
        ++page_number;
    }

    void new_page() {
        finish_page();
        start_page();
    }

    // Draws line by line at a fixed height instead of with Pango's own spacing, so that notes take
    // up just the height `note_layout` counted for them.
    void draw_layout_lines(PangoLayout* layout, double x, double top, double line_height) {
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        double at = top;
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            const double natural = logical.height / static_cast<double>(PANGO_SCALE);
            const double ascent = (pango_layout_iter_get_baseline(iter) - logical.y) / static_cast<double>(PANGO_SCALE);
            cairo_move_to(cr, x + logical.x / static_cast<double>(PANGO_SCALE),
                          at + (line_height - natural) / 2 + ascent);
            pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter));
            at += line_height;
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
    }

    // The notes a run of lines would add to this page.
    std::vector<PlacedNote> notes_for(const Block& block, std::size_t from, std::size_t to) {
        std::vector<PlacedNote> added;
        for (std::size_t i = from; i < to; ++i)
            for (int n : block.lines[i].notes) {
                const std::string key = document_key + "/" + block.note_ids[static_cast<std::size_t>(n)];
                if (std::find(placed_note_keys.begin(), placed_note_keys.end(), key) != placed_note_keys.end())
                    continue;
                added.push_back(note_layout(block.note_ids[static_cast<std::size_t>(n)]));
            }
        return added;
    }

    // How many lines of the block from `from` fit on this page, with their footnotes.
    std::size_t lines_that_fit(const Block& block, std::size_t from, double gap) {
        // The copies share their layouts with `notes`, so only those gathered in `extra` are
        // released at the end.
        std::vector<PlacedNote> trial = notes;
        std::vector<PlacedNote> extra;
        double used = y + gap;
        std::size_t count = 0;
        for (std::size_t i = from; i < block.lines.size(); ++i) {
            auto added = notes_for(block, i, i + 1);
            std::vector<PlacedNote> with = trial;
            with.insert(with.end(), added.begin(), added.end());
            // The small allowance keeps rounding in the sums from turning away a line that fills
            // the column exactly.
            if (used + block.line_height() + notes_height(with) > text_height() + 0.01) {
                for (auto& n : added) g_object_unref(n.layout);
                break;
            }
            used += block.line_height();
            for (auto& n : added) extra.push_back(n);
            trial = std::move(with);
            ++count;
        }
        for (auto& n : extra) g_object_unref(n.layout);
        return count;
    }

    void draw_lines(const Block& block, std::size_t from, std::size_t to, double gap) {
        y += gap;
        const double left = text_left() + block.look.left;
        for (std::size_t i = from; i < to; ++i) {
            const Line& line = block.lines[i];
            // The marker goes with the block's first line only, so an item that runs onto another
            // page does not repeat it. Its top is set so that both baselines meet.
            if (i == 0 && block.marker) {
                cairo_move_to(cr, text_left() + block.marker_x,
                              page.top + y + line.baseline -
                                      pango_layout_get_baseline(block.marker) / static_cast<double>(PANGO_SCALE));
                pango_cairo_show_layout(cr, block.marker);
            }
            cairo_move_to(cr, left + line.x, page.top + y + line.baseline);
            pango_cairo_show_layout_line(cr, line.line);
            // The notes are fetched before their keys are recorded; the other way round they would
            // count as placed and be left out. Their layouts then belong to the page until
            // `finish_page`.
            auto added = notes_for(block, i, i + 1);
            for (int n : line.notes)
                placed_note_keys.push_back(document_key + "/" + block.note_ids[static_cast<std::size_t>(n)]);
            notes.insert(notes.end(), added.begin(), added.end());
            y += block.line_height();
        }
        page_empty = false;
    }

    void draw_rule(const Block& block, double gap) {
        y += gap;
        const double mid = page.top + y + block.line_height() / 2;
        const double cx = text_left() + text_width() / 2;
        cairo_set_line_width(cr, 0.6);
        cairo_move_to(cr, cx - 30, mid);
        cairo_line_to(cr, cx + 30, mid);
        cairo_stroke(cr);
        y += block.line_height();
        page_empty = false;
    }

    // Spaces between blocks overlap instead of adding up: 12 below one block and 8 above the next
    // give 12. At the top of a page there is no gap.
    double gap_before(const Block& block) const { return page_empty ? 0 : std::max(pending_gap, block.margin_top); }

    void place(const Block& block) {
        start_page();
        // A break on a page that is still empty is skipped, so a break before a block just after
        // another break leaves no blank page.
        if (block.break_before && !page_empty) new_page();
        if (block.rule) {
            if (y + gap_before(block) + block.line_height() > text_height() - notes_height(notes)) new_page();
            // The gap is worked out again here, because a new page has just made it zero.
            draw_rule(block, gap_before(block));
            pending_gap = block.margin_bottom;
            if (block.break_after) new_page();
            return;
        }
        const std::size_t n = block.lines.size();
        std::size_t i = 0;
        // Each turn either draws at least one line or moves on to an empty page, and the tests
        // that move on without drawing need a page with something on it, so the loop ends.
        while (i < n) {
            const double gap = i == 0 ? gap_before(block) : 0;
            // `k` is what would fit, and the tests below may lower it or give up the page. Ten
            // lines with room for nine are drawn as eight, so that two go over together.
            std::size_t k = lines_that_fit(block, i, gap);
            if (k >= n - i) {
                draw_lines(block, i, n, gap);
                i = n;
                break;
            }
            // A block that must stay whole moves to a new page. If it is too tall even for an
            // empty one, it falls through and is split after all.
            if (!block.splittable && !page_empty) {
                new_page();
                continue;
            }
            // No single line left at the foot of this page...
            if (i == 0 && k < 2 && n >= 2 && !page_empty) {
                new_page();
                continue;
            }
            // ...nor at the head of the next.
            if (n - (i + k) == 1 && k >= 2 && !(i == 0 && k == 2 && !page_empty))
                k -= 1;
            else if (n - (i + k) == 1 && i == 0 && k == 2 && !page_empty) {
                // Three lines with room for two: holding one back would leave a single line at the
                // foot, so all three move.
                new_page();
                continue;
            }
            if (k == 0) {
                if (!page_empty) {
                    new_page();
                    continue;
                }
                k = 1; // a line taller than the page
            }
            draw_lines(block, i, i + k, gap);
            i += k;
            new_page();
        }
        pending_gap = block.margin_bottom;
        if (block.break_after) new_page();
    }

    // Whether the held heading and the start of `next` fit on this page.
    bool fits_with_next(const Block& heading, const Block& next) {
        const double gap = gap_before(heading);
        const double heading_h = heading.lines.size() * heading.line_height();
        // The first two lines of the next block have to fit below the heading, or one if it has no
        // more. A scene break has no lines and asks only for the gap.
        const std::size_t lead = std::min<std::size_t>(next.lines.size(), 2);
        // The gap is reckoned as `gap_before` will reckon it once the heading is placed. With 580
        // used, a gap of 24, a heading of 26, a gap of 12 and two 18 point lines, the total of 678
        // is over 648 and the heading moves.
        const double next_gap = std::max(heading.margin_bottom, next.margin_top);
        std::vector<PlacedNote> with = notes;
        auto added = notes_for(next, 0, lead);
        with.insert(with.end(), added.begin(), added.end());
        const bool fits =
                y + gap + heading_h + next_gap + lead * next.line_height() + notes_height(with) <= text_height() + 0.01;
        for (auto& a : added) g_object_unref(a.layout);
        return fits;
    }

    void push(Block block) {
        if (held_heading) {
            Block heading = std::move(*held_heading);
            held_heading.reset();
            start_page();
            // The heading's own break is taken first, so the fit is tested on the page it will
            // really stand on.
            if (heading.break_before && !page_empty) new_page();
            if (!page_empty && !heading.break_after && !fits_with_next(heading, block)) new_page();
            place(heading);
        }
        // Of two headings in a row, the first is placed after being tested against the second, and
        // the second is then held in turn.
        if (block.keep_with_next) {
            held_heading = std::move(block);
            return;
        }
        place(block);
    }

    // Places a heading that has no follower to wait for, at a page break or at the end of a
    // document, so it is not tested against what comes after.
    void flush_held() {
        if (!held_heading) return;
        Block heading = std::move(*held_heading);
        held_heading.reset();
        place(heading);
    }

    // ---- blocks of the tree

    TextLook body_look(const Json& node) const {
        TextLook look;
        look.size = body_size;
        look.line_height = body_line;
        look.align = parse_align(options.style.typography.text_align);
        // An alignment on the node itself overrides the one in the style.
        const std::string align = string_attr(node, "textAlign");
        if (!align.empty()) look.align = parse_align(align);
        return look;
    }

    void paragraph(const Json& node, double left, double right, bool indent, PangoLayout* marker = nullptr,
                   double marker_x = 0) {
        TextLook look = body_look(node);
        look.left = left;
        look.right = right;
        // The flag is read here and cleared below, so only the first paragraph after a heading or
        // break starts flush.
        const bool first_after_heading = after_heading && !options.style.paragraph.first_after_heading_indent;
        look.indent = indent && !first_after_heading ? first_indent : 0;
        Runs runs;
        append_inline(runs, children(node), true, look.size);
        Block block = text_block(runs, look);
        block.margin_top = para_top;
        block.margin_bottom = para_bottom;
        // The block takes over the marker's layout and releases it.
        block.marker = marker;
        block.marker_x = marker_x;
        after_heading = false;
        push(std::move(block));
    }

    void heading(const Json& node) {
        const int level = heading_level(node);
        const HeadingStyle& h = options.style.headings[static_cast<std::size_t>(level - 1)];
        TextLook look;
        look.size = std::clamp(length_points(h.font_size, body_size).value_or(body_size), 4.0, 96.0);
        // The line height and margins are measured against the heading's own size, so that size
        // has to be known first.
        look.line_height = std::clamp(line_height_points(h.line_height, look.size).value_or(look.size * 1.3),
                                      look.size * 0.8, look.size * 4);
        look.bold = h.font_weight == "bold";
        look.italic = h.font_style == "italic";
        look.uppercase = h.text_transform == "uppercase";
        look.align = parse_align(h.text_align);
        const std::string align = string_attr(node, "textAlign");
        if (!align.empty()) look.align = parse_align(align);
        Runs runs;
        append_inline(runs, children(node), false, look.size);
        Block block = text_block(runs, look);
        block.margin_top = std::min(length_points(h.margin_top, look.size).value_or(0), 288.0);
        block.margin_bottom = std::min(length_points(h.margin_bottom, look.size).value_or(0), 288.0);
        block.break_before = h.page_break_before;
        block.break_after = h.page_break_after;
        // This makes `push` hold the heading back, and not being splittable keeps its lines on one
        // page.
        block.keep_with_next = true;
        block.splittable = false;
        push(std::move(block));
        after_heading = true;
    }

    void code_block(const Json& node, double left) {
        TextLook look;
        look.monospace = true;
        look.size = body_size * 0.85;
        look.line_height = look.size * 1.35;
        look.left = left;
        Runs runs;
        // Only the plain text is taken, without marks. Line feeds stay as they are, and at 12
        // points the code is set at 10.2.
        for (const auto& child : children(node)) runs.text += child.value("text", "");
        for (auto& c : runs.text)
            if (c == '\t') c = ' ';
        Block block = text_block(runs, look);
        block.margin_top = body_line * 0.5;
        block.margin_bottom = body_line * 0.5;
        after_heading = false;
        push(std::move(block));
    }

    PangoLayout* marker_layout(const std::string& text) {
        TextLook look = body_look(Json::object());
        PangoLayout* layout = new_layout(look, 60);
        // Markers stay at the left whatever the body's alignment, which would otherwise shift a
        // bullet within its 60 point box.
        pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
        pango_layout_set_justify(layout, FALSE);
        pango_layout_set_text(layout, text.c_str(), -1);
        return layout;
    }

    void blocks(const Json& nodes, double left, double right) {
        for (const auto& node : nodes) block(node, left, right);
    }

    void list(const Json& node, double left, double right, bool ordered) {
        long long number = 1;
        if (ordered) {
            const auto attrs = node.find("attrs");
            if (attrs != node.end() && attrs->is_object() && attrs->contains("start") && (*attrs)["start"].is_number())
                number = std::max(0LL, static_cast<long long>((*attrs)["start"].get<double>()));
        }
        // Each level moves in by 19.2 points at a 12 point body, with the marker 4.8 into that
        // step.
        const double step = body_size * 1.6;
        for (const auto& item : children(node)) {
            bool first = true;
            for (const auto& child : children(item)) {
                // Only a paragraph that opens the item carries the marker. An item that opens with
                // something else shows none, yet still takes up a number.
                if (first && child.value("type", "") == "paragraph") {
                    const std::string marker = ordered ? std::to_string(number) + "." : "\u2022";
                    paragraph(child, left + step, right, false, marker_layout(marker), left + step * 0.25);
                } else {
                    block(child, left + step, right);
                }
                first = false;
            }
            ++number;
        }
    }

    void block(const Json& node, double left, double right) {
        const std::string type = node.value("type", "");
        // Only paragraphs at the left edge are indented; those inside lists and quotes are already
        // set in.
        if (type == "paragraph")
            paragraph(node, left, right, left == 0);
        else if (type == "heading")
            heading(node);
        else if (type == "blockquote")
            blocks(children(node), left + body_size * 2, right + body_size * 2);
        else if (type == "bulletList")
            list(node, left, right, false);
        else if (type == "orderedList")
            list(node, left, right, true);
        else if (type == "listItem")
            blocks(children(node), left, right);
        else if (type == "codeBlock")
            code_block(node, left);
        else if (type == "horizontalRule") {
            Block rule;
            rule.rule = true;
            rule.look.line_height = body_line;
            rule.margin_top = body_line * 0.5;
            rule.margin_bottom = body_line * 0.5;
            after_heading = true; // the paragraph after a scene break starts flush
            push(std::move(rule));
        } else if (type == "pageBreak") {
            // A held heading has to be placed before the break, or it would end up on the page
            // after it.
            flush_held();
            start_page();
            // Breaks in a row open one page, not several.
            if (!page_empty) new_page();
            after_heading = string_attr(node, "kind") == "section";
        } else if (node.contains("content")) {
            blocks(children(node), left, right);
        }
    }

    void add(const ExportDocument& document) {
        // Collected before any block is laid out, since references take their numbers and notes
        // their text from this list. The page is left as it is, so a document goes on where the
        // last one stopped.
        footnotes = collect_footnotes(document.tree);
        document_key = document.id;
        after_heading = false;
        blocks(children(document.tree), 0, 0);
        // The held heading's footnotes belong to this document.
        flush_held();
    }

    std::string finish() {
        flush_held();
        // A page opened by a last break and left blank is not kept.
        if (!(page_started && page_empty && page_number > 1)) {
            // The first page is kept even when blank, so an export without documents still gives
            // one page.
            start_page();
            finish_page();
        }
        cairo_destroy(cr);
        cr = nullptr;
        // Finishing the surface writes the end of the file through `append_bytes`, so `output` is
        // complete only after this and may not be moved out earlier.
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
        surface = nullptr;
        return std::move(output);
    }
};

PdfRenderer::PdfRenderer(PdfOptions options, BookDetails details)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(details))) {}
// Defined here, where Impl is complete, because the unique_ptr needs that to delete it.
PdfRenderer::~PdfRenderer() = default;
void PdfRenderer::add(const ExportDocument& document) {
    impl_->add(document);
}
std::string PdfRenderer::finish() {
    return impl_->finish();
}

} // namespace penwold::exporting
