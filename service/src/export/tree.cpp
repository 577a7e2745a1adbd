/*
 * Turns stored JSON document trees into a form that can be walked without further checks of the
 * root, and answers questions about their nodes. load_tree parses the text, checks the root, then
 * repairs headings and footnote references in place; the accessors only read, and give a default
 * for absent attributes. Footnote numbers come from the list that collect_footnotes builds over a
 * whole tree, so footnote_number needs the list made from the same tree as the reference.
 */
#include "export/tree.hpp"

#include <regex>

namespace penwold::exporting {

namespace {

const Json& empty_array() {
    // A static, because children() hands out a reference to it that must outlive the call.
    static const Json empty = Json::array();
    return empty;
}

Json empty_document() {
    return Json{{"type", "doc"}, {"content", Json::array({Json{{"type", "paragraph"}}})}};
}

bool is_doc_tree(const Json& value) {
    if (!value.is_object()) return false;
    const auto type = value.find("type");
    const auto content = value.find("content");
    // An empty content array is refused too, so a loaded document has at least one child.
    return type != value.end() && *type == "doc" && content != value.end() && content->is_array() && !content->empty();
}

bool is_heading_level(const Json& value) {
    if (!value.is_number()) return false;
    const double level = value.get<double>();
    // A whole number stored as floating point counts: 2.0 passes, 2.5 does not.
    return level == static_cast<int>(level) && level >= 1 && level <= 6;
}

// The footnote bodies listed after the last "Footnotes:" line that opens the
// text or follows a blank line.
std::vector<std::string> appendix_bodies(std::string_view stored) {
    // Line ends become \n first, since the heading pattern and the line split below look only for
    // that.
    std::string text;
    text.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == '\r') {
            text += '\n';
            if (i + 1 < stored.size() && stored[i + 1] == '\n') ++i;
        } else {
            text += stored[i];
        }
    }
    static const std::regex heading(R"((?:^|\n[ \t]*\n)Footnotes:)");
    std::ptrdiff_t start = -1;
    // Each match overwrites `start`, so the last heading wins. position() counts from the
    // beginning of the text, not from the previous match.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), heading); it != std::sregex_iterator(); ++it)
        start = it->position() + it->length();
    std::vector<std::string> bodies;
    if (start < 0) return bodies;
    static const std::regex entry(R"(^\[\d+\] +(.*)$)");
    std::size_t at = static_cast<std::size_t>(start);
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        std::smatch m;
        // The number in brackets is matched but not used: bodies are kept in the order they are
        // listed. Lines that do not fit the pattern are skipped.
        if (std::regex_match(line, m, entry)) {
            std::string body = m[1].str();
            const auto first = body.find_first_not_of(" \t\n\r\f\v");
            const auto last = body.find_last_not_of(" \t\n\r\f\v");
            // A blank body is still pushed, so the entries after it keep their index.
            bodies.push_back(first == std::string::npos ? "" : body.substr(first, last - first + 1));
        }
        // On the last line `end` is text.size(), so `at` moves past it and the loop stops.
        at = end + 1;
    }
    return bodies;
}

// Walks the tree depth first, in document order. `counter` is shared by reference through the
// recursion, so it gives a reference its position in the whole tree, not within its parent.
void repair(Json& node, const std::vector<std::string>& bodies, int& counter) {
    if (!node.is_object()) return;
    const std::string type = node.value("type", "");
    if (type == "heading") {
        auto attrs = node.find("attrs");
        if (attrs != node.end() && attrs->is_object()) {
            auto level = attrs->find("level");
            // A missing or null level is left as it is; heading_level reads it as 1.
            if (level != attrs->end() && !level->is_null() && !is_heading_level(*level)) *level = 3;
        }
    }
    if (type == "footnoteReference") {
        // Complete references advance the counter too; otherwise later ones would be paired with
        // the wrong appendix entries.
        const int k = counter++;
        const std::string id = string_attr(node, "id");
        const std::string body = string_attr(node, "body");
        const std::string label = string_attr(node, "label");
        if (id.empty() || body.empty() || label.empty()) {
            if (!node.contains("attrs") || !node["attrs"].is_object()) node["attrs"] = Json::object();
            Json& attrs = node["attrs"];
            // `k` starts at 1 and `bodies` at 0: a third reference that lacks everything gets the
            // id "fallback-3", bodies[2] and the label "3". If only two bodies are listed, its
            // body stays empty and collect_footnotes passes over it.
            attrs["id"] = !id.empty() ? id : "fallback-" + std::to_string(k);
            attrs["body"] =
                    !body.empty() ? body : (k - 1 < static_cast<int>(bodies.size()) ? bodies[k - 1] : std::string());
            attrs["label"] = !label.empty() ? label : std::to_string(k);
        }
        return;
    }
    auto content = node.find("content");
    if (content == node.end() || !content->is_array()) return;
    for (auto& child : *content) repair(child, bodies, counter);
}

} // namespace

Json load_tree(std::string_view content_json, std::string_view content_text) {
    if (content_json.find_first_not_of(" \t\r\n") == std::string_view::npos) return empty_document();
    Json parsed = Json::parse(content_json, nullptr, false);
    if (parsed.is_discarded() || !is_doc_tree(parsed)) return empty_document();
    int counter = 1;
    // The counter must start at 1, as repair subtracts 1 from it to index the bodies.
    repair(parsed, appendix_bodies(content_text), counter);
    return parsed;
}

std::string string_attr(const Json& node, const char* name) {
    if (!node.is_object()) return {};
    const auto attrs = node.find("attrs");
    if (attrs == node.end() || !attrs->is_object()) return {};
    const auto value = attrs->find(name);
    return value != attrs->end() && value->is_string() ? value->get<std::string>() : std::string();
}

// The result refers into `node` or to the shared empty array, so it must not be used after `node`
// is changed or destroyed.
const Json& children(const Json& node) {
    if (!node.is_object()) return empty_array();
    const auto content = node.find("content");
    return content != node.end() && content->is_array() ? *content : empty_array();
}

// Follows the same rule as repair, so a tree that did not pass through load_tree gives the same
// levels.
int heading_level(const Json& node) {
    const auto attrs = node.find("attrs");
    if (attrs == node.end() || !attrs->is_object()) return 1;
    const auto level = attrs->find("level");
    if (level == attrs->end() || level->is_null()) return 1;
    return is_heading_level(*level) ? static_cast<int>(level->get<double>()) : 3;
}

bool has_mark(const Json& node, std::string_view type) {
    const auto marks = node.find("marks");
    if (marks == node.end() || !marks->is_array()) return false;
    for (const auto& mark : *marks)
        if (mark.is_object() && mark.value("type", "") == type) return true;
    return false;
}

// The first link mark wins. A mark holds its attrs in the same shape as a node, so string_attr
// serves for both.
std::string link_href(const Json& node) {
    const auto marks = node.find("marks");
    if (marks == node.end() || !marks->is_array()) return {};
    for (const auto& mark : *marks)
        if (mark.is_object() && mark.value("type", "") == "link") return string_attr(mark, "href");
    return {};
}

std::vector<Footnote> collect_footnotes(const Json& tree) {
    std::vector<Footnote> found;
    // A lambda cannot name itself, so it receives itself as an argument in order to recurse.
    const auto visit = [&](const auto& self, const Json& node) -> void {
        if (!node.is_object()) return;
        if (node.value("type", "") == "footnoteReference") {
            const std::string id = string_attr(node, "id");
            const std::string body = string_attr(node, "body");
            if (id.empty() || body.empty()) return;
            // A repeated id keeps the body and number of its first reference: the ids a, b, a give
            // a number 1 and b number 2, and the third reference shows 1 again.
            for (const auto& f : found)
                if (f.id == id) return;
            found.push_back({id, body, static_cast<int>(found.size()) + 1});
            return;
        }
        for (const auto& child : children(node)) self(self, child);
    };
    visit(visit, tree);
    return found;
}

int footnote_number(const std::vector<Footnote>& notes, const Json& reference) {
    const std::string id = string_attr(reference, "id");
    // The reference's own body is tested as well, so one with a listed id but an empty body still
    // gives 0.
    if (id.empty() || string_attr(reference, "body").empty()) return 0;
    for (const auto& f : notes)
        if (f.id == id) return f.number;
    return 0;
}

// Other node types contribute the text of their children. The body of a footnote reference sits in
// its attrs, so it does not appear in the result.
std::string inline_text(const Json& nodes) {
    std::string out;
    for (const auto& node : nodes) {
        const std::string type = node.value("type", "");
        if (type == "text")
            out += node.value("text", "");
        else if (type == "hardBreak")
            out += '\n';
        else
            out += inline_text(children(node));
    }
    return out;
}

} // namespace penwold::exporting
