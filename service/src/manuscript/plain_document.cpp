/*
 * Cuts plain text into blocks at blank lines, then builds the editor tree and its matching plain
 * text in one pass over those blocks. Carriage returns are dropped first, so CRLF input splits the
 * same way as LF input. Both results come from the same block list, which keeps them in step.
 */
#include "manuscript/plain_document.hpp"

#include <vector>

namespace penwold::manuscript {

namespace {

// True for an empty string too, so blocks left empty by trimming are dropped.
bool blank(std::string_view s) {
    return s.find_first_not_of(" \t\f\v") == std::string_view::npos;
}

} // namespace

PlainDocument document_from_plain_text(std::string_view input) {
    std::string text;
    text.reserve(input.size());
    for (char c : input)
        if (c != '\r') text.push_back(c);

    // Blocks are separated by runs of two or more line feeds.
    std::vector<std::string> blocks;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i <= text.size()) {
        // "a\n\nb\nc" splits at index 1 into "a" and "b\nc"; the single line feed stays inside its
        // block.
        bool boundary = i == text.size() || (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\n');
        if (!boundary) {
            ++i;
            continue;
        }
        std::string block = text.substr(start, i - start);
        // Line feeds at the edges of a block would become empty hard breaks.
        while (!block.empty() && block.front() == '\n') block.erase(block.begin());
        while (!block.empty() && block.back() == '\n') block.pop_back();
        if (!blank(block)) blocks.push_back(std::move(block));
        while (i < text.size() && text[i] == '\n') ++i;
        // The loop's only exit: at the end `i` stays equal to the size, so the while condition
        // would hold forever.
        if (i == text.size()) break;
        start = i;
    }

    PlainDocument doc;
    nlohmann::json content = nlohmann::json::array();
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        nlohmann::json inline_nodes = nlohmann::json::array();
        std::string_view block = blocks[b];
        std::size_t from = 0;
        while (true) {
            std::size_t nl = block.find('\n', from);
            std::string_view line = block.substr(from, nl == std::string_view::npos ? nl : nl - from);
            if (!line.empty()) inline_nodes.push_back({{"type", "text"}, {"text", std::string(line)}});
            if (nl == std::string_view::npos) break;
            inline_nodes.push_back({{"type", "hardBreak"}});
            from = nl + 1;
        }
        nlohmann::json paragraph = {{"type", "paragraph"}};
        if (!inline_nodes.empty()) paragraph["content"] = inline_nodes;
        content.push_back(paragraph);
        if (b > 0) doc.text += "\n\n";
        doc.text += blocks[b];
    }
    // Empty or blank input still yields one empty paragraph, with empty text.
    if (content.empty()) content.push_back({{"type", "paragraph"}});
    doc.tree = {{"type", "doc"}, {"content", content}};
    return doc;
}

} // namespace penwold::manuscript
