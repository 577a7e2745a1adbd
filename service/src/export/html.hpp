#pragma once

// The HTML of trees: shared by the HTML export (one standalone page) and the
// EPUB's chapter files (XHTML). Footnote references link to their notes and
// the notes back to the text.

#include "export/tree.hpp"

#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace penwold::exporting {

std::string escape_html(std::string_view text);

struct HtmlNotes {
    const std::vector<Footnote>* notes = nullptr;
    std::string prefix; // makes the anchors of one document unique in the page
    bool epub = false;  // EPUB footnote semantics (epub:type)
    // When set, headings get ids ("h1", "h2"... in `prefix`) and are listed
    // here with their level and text (the EPUB's navigation).
    std::vector<std::tuple<int, std::string, std::string>>* headings = nullptr; // level, id, text
    // The notes referred to so far: a note referred to again links to it
    // without taking the anchor id a second time.
    mutable std::set<int> referenced;
};

// The body of one document, then its footnotes as a list at its end.
std::string document_html(const Json& tree, const HtmlNotes& notes);

class HtmlRenderer final : public Renderer {
public:
    explicit HtmlRenderer(BookDetails details);
    void add(const ExportDocument& document) override;
    std::string finish() override;

private:
    BookDetails details_;
    std::string body_;
    std::size_t documents_ = 0;
};

} // namespace penwold::exporting
