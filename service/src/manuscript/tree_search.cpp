/*
 * Searches, rewrites and flattens an editor document held as a JSON tree. Searching and replacing
 * share one matcher: text and query are decoded to UTF-32, folded unless case matters, and matched
 * within a single text node or footnote body. The search reads textblocks and cuts previews from
 * the whole block, while replacing rebuilds child lists as it walks the tree. The plain text comes
 * from a separate walk that gathers footnotes on the way and appends them at the end.
 */
#include "manuscript/tree_search.hpp"

#include "base/utf8.hpp"

#include <unicode/uchar.h>

#include <functional>
#include <set>
#include <utility>

namespace penwold::manuscript {

namespace {

using nlohmann::json;

// Folding maps one code point to one code point, so offsets found in the folded copy also fit the
// original. Previews and replacements are cut from the unfolded text and depend on this.
std::u32string folded(std::u32string text, bool case_sensitive) {
    if (!case_sensitive)
        for (auto& cp : text) cp = static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
    return text;
}

// Code point offsets of the needle in the text, without overlaps.
std::vector<std::pair<std::size_t, std::size_t>> matches_in(const std::u32string& hay, const std::u32string& needle) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    // The search moves on by the needle's length, so an empty needle would never advance. Pairs
    // are half-open: "aa" in "aaaa" gives (0, 2) and (2, 4).
    if (needle.empty()) return out;
    for (auto at = hay.find(needle); at != std::u32string::npos; at = hay.find(needle, at + needle.size()))
        out.emplace_back(at, at + needle.size());
    return out;
}

bool is_text(const json& node) {
    return node.is_object() && node.value("type", "") == "text" && node.contains("text") && node["text"].is_string();
}

bool is_inline(const std::string& type) {
    return type == "text" || type == "hardBreak" || type == "footnoteReference";
}

// A textblock: a block whose content is inline.
bool is_textblock(const json& node) {
    if (!node.is_object() || !node.contains("content") || !node["content"].is_array()) return false;
    // One inline child is enough. An empty paragraph has none, so it is not a textblock and is
    // never visited.
    for (const auto& child : node["content"])
        if (child.is_object() && is_inline(child.value("type", ""))) return true;
    return false;
}

// Visits the textblocks of the tree in reading order.
void each_textblock(const json& node, const std::function<void(const json&)>& visit) {
    if (!node.is_object()) return;
    if (is_textblock(node)) {
        visit(node);
        return;
    }
    if (node.contains("content") && node["content"].is_array())
        for (const auto& child : node["content"]) each_textblock(child, visit);
}

// Missing and null marks both read as an empty list, so unmarked text nodes compare equal however
// they were stored.
json marks_of(const json& node) {
    auto it = node.find("marks");
    return it == node.end() || it->is_null() ? json::array() : *it;
}

std::string slice(const std::u32string& text, std::size_t from, std::size_t to) {
    return base::encode_utf8(std::u32string_view(text).substr(from, to - from));
}

std::string attr(const json& node, const char* name) {
    if (!node.contains("attrs") || !node["attrs"].is_object()) return "";
    const auto& attrs = node["attrs"];
    auto it = attrs.find(name);
    return it != attrs.end() && it->is_string() ? it->get<std::string>() : "";
}

} // namespace

std::vector<TreeMatch> find_in_tree(const json& tree, std::string_view query, bool case_sensitive) {
    std::vector<TreeMatch> out;
    const std::u32string needle = folded(base::decode_utf8(query), case_sensitive);
    if (needle.empty()) return out;
    auto add = [&](const std::u32string& context, std::size_t a, std::size_t b) {
        // The offsets are unsigned, so the subtraction is guarded. With 48 code points of context,
        // a match at 60 to 65 in a block of 100 shows 12 to 60 before it and 65 to 100 after.
        const std::size_t before = a > kPreviewContext ? a - kPreviewContext : 0;
        const std::size_t after = std::min(context.size(), b + kPreviewContext);
        out.push_back({out.size(), slice(context, before, a), slice(context, a, b), slice(context, b, after)});
    };
    each_textblock(tree, [&](const json& block) {
        // The block's text (inline leaves other than text add nothing), for the previews.
        struct Piece {
            bool footnote;
            std::size_t start;
            std::u32string text;
        };
        std::u32string block_text;
        std::vector<Piece> pieces;
        for (const auto& child : block["content"]) {
            if (is_text(child)) {
                auto text = base::decode_utf8(child["text"].get<std::string>());
                pieces.push_back({false, block_text.size(), text});
                block_text += text;
            } else if (!child.is_object()) {
                continue;
            } else if (child.value("type", "") == "hardBreak") {
                // The space shows the break in previews and counts towards the start of the pieces
                // after it.
                block_text += U' ';
            } else if (child.value("type", "") == "footnoteReference") {
                // A footnote's body is searched where its reference stands; its previews come from the body.
                auto body = base::decode_utf8(attr(child, "body"));
                if (!body.empty()) pieces.push_back({true, 0, std::move(body)});
            }
        }
        // Searching waits until the whole block is gathered, because a preview may need text from
        // pieces after the one that matched.
        for (const auto& piece : pieces)
            for (auto [from, to] : matches_in(folded(piece.text, case_sensitive), needle)) {
                if (piece.footnote)
                    add(piece.text, from, to);
                else
                    add(block_text, piece.start + from, piece.start + to);
            }
    });
    return out;
}

std::size_t replace_in_tree(json& tree, std::string_view query, std::string_view replacement, bool case_sensitive) {
    const std::u32string needle = folded(base::decode_utf8(query), case_sensitive);
    if (needle.empty()) return 0;
    const std::u32string with = base::decode_utf8(replacement);
    std::size_t count = 0;
    // The text with every match replaced; `count` grows by the matches.
    auto replaced = [&](const std::u32string& text) {
        // Matches are found in the folded copy, but the parts between them come from the original
        // and keep their case. Replacing "cat" with "dog" in "A Cat sat" copies "A ", adds "dog"
        // and copies " sat".
        auto found = matches_in(folded(text, case_sensitive), needle);
        std::u32string out;
        std::size_t at = 0;
        for (auto [from, to] : found) {
            out.append(text, at, from - at);
            out += with;
            at = to;
        }
        out.append(text, at, std::u32string::npos);
        count += found.size();
        return std::make_pair(!found.empty(), out);
    };
    std::function<void(json&)> visit = [&](json& node) {
        if (!node.is_object() || !node.contains("content") || !node["content"].is_array()) return;
        json kept = json::array();
        for (auto& child : node["content"]) {
            if (is_text(child)) {
                auto [changed, out] = replaced(base::decode_utf8(child["text"].get<std::string>()));
                if (changed) {
                    if (out.empty()) continue; // an empty text node is not a node
                    child["text"] = base::encode_utf8(out);
                }
            } else if (child.is_object() && child.value("type", "") == "footnoteReference") {
                auto [changed, out] = replaced(base::decode_utf8(attr(child, "body")));
                // A change means the body was a non-empty string, so `attrs` is already an object
                // and only its value is overwritten.
                if (changed) child["attrs"]["body"] = base::encode_utf8(out);
            } else {
                visit(child);
            }
            // Text next to text with the same marks is one node (as the editor keeps it).
            if (is_text(child) && !kept.empty() && is_text(kept.back()) && marks_of(kept.back()) == marks_of(child)) {
                // Comparing with the last kept node also joins the neighbours of a node dropped
                // above: plain "a", an emptied bold node and plain "c" become "ac".
                kept.back()["text"] = kept.back()["text"].get<std::string>() + child["text"].get<std::string>();
                continue;
            }
            kept.push_back(std::move(child));
        }
        node["content"] = std::move(kept);
    };
    visit(tree);
    return count;
}

std::string tree_plain_text(const json& tree) {
    std::string text;
    bool at_start = true;
    std::vector<std::string> footnotes;
    std::set<std::string> seen;
    std::function<void(const json&)> visit = [&](const json& node) {
        if (!node.is_object()) return;
        const std::string type = node.value("type", "");
        if (type == "text") {
            if (node.contains("text") && node["text"].is_string()) text += node["text"].get<std::string>();
            at_start = false;
            return;
        }
        if (type == "hardBreak") {
            text += '\n';
            at_start = false;
            return;
        }
        if (type == "footnoteReference") {
            const std::string id = attr(node, "id"), body = attr(node, "body");
            // The tests run left to right, so a reference with an empty body does not use up its
            // id. The first body found for an id is kept, and later references to it add no note.
            if (!id.empty() && !body.empty() && seen.insert(id).second) footnotes.push_back(body);
            return;
        }
        if (type != "doc") {
            // Containers count as blocks too. In a document that opens with a list, the list adds
            // nothing, but its first item and the paragraph inside it add a blank line each.
            if (!at_start) text += "\n\n";
            at_start = false;
        }
        if (node.contains("content") && node["content"].is_array())
            for (const auto& child : node["content"]) visit(child);
    };
    visit(tree);
    if (footnotes.empty()) return text;
    // As the interface joins them: the text without its trailing white space, the heading, each note.
    std::vector<std::string> parts;
    // Text made of nothing but these characters trims to an empty string and is left out, so the
    // result then starts with the heading. Text without footnotes has already been returned
    // untrimmed.
    auto end = text.find_last_not_of(" \t\n\r\f\v");
    std::string trimmed = end == std::string::npos ? "" : text.substr(0, end + 1);
    if (!trimmed.empty()) parts.push_back(trimmed);
    parts.push_back("Footnotes:");
    for (std::size_t i = 0; i < footnotes.size(); ++i)
        parts.push_back("[" + std::to_string(i + 1) + "] " + footnotes[i]);
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) joined += "\n\n";
        joined += parts[i];
    }
    return joined;
}

} // namespace penwold::manuscript
