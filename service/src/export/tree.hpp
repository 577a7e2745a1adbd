#pragma once

// The stored document trees as every renderer reads them: loading (with the
// editor's repairs), attribute access, the footnotes of a tree and the
// documents of an export in reading order.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace penwold::exporting {

using Json = nlohmann::json;

// Loads a stored tree: text that is empty, not JSON or not a document gives a
// document with one empty paragraph; heading levels outside 1 to 6 become 3;
// footnote references missing an id, body or label are completed from the
// "Footnotes:" appendix of the stored plain text.
Json load_tree(std::string_view content_json, std::string_view content_text = {});

// The value of a string attribute, or "" when it is absent or not a string.
std::string string_attr(const Json& node, const char* name);
// The node's children (an empty array when it has none).
const Json& children(const Json& node);
// The level a heading is shown with (absent: 1; outside 1 to 6: 3).
int heading_level(const Json& node);
// Whether a text node carries a mark of this type.
bool has_mark(const Json& node, std::string_view type);
// The href of a text node's link mark, or "".
std::string link_href(const Json& node);

struct Footnote {
    std::string id;
    std::string body;
    int number = 0; // 1, 2, ... in order of first reference, as the editor numbers them
};

// The footnotes of a tree in order of first reference: a reference counts
// only with a non-empty id and body, and a repeated id counts once.
std::vector<Footnote> collect_footnotes(const Json& tree);
// The number of a reference among `notes`, 0 when it does not count.
int footnote_number(const std::vector<Footnote>& notes, const Json& reference);

// The plain text of inline content (text nodes; breaks as line feeds).
std::string inline_text(const Json& nodes);

// A document handed to a renderer.
struct ExportDocument {
    std::string id;
    std::string title;
    Json tree;
};

// What a renderer is told about the book as a whole.
struct BookDetails {
    std::string title;
    std::string author;
    std::string language = "en";
    std::string isbn;
    std::string publisher;
    std::string publication_date;
    std::string series_name;
    int series_index = 0; // 0: none
    std::string description;
    std::string identifier; // a stable id of the project, used when there is no ISBN
};

// Renderers take the documents one at a time, in reading order, so that an
// export of a large project holds one tree at a time.
class Renderer {
public:
    virtual ~Renderer() = default;
    virtual void add(const ExportDocument& document) = 0;
    // The finished file.
    virtual std::string finish() = 0;
};

} // namespace penwold::exporting
