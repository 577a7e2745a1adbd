#pragma once

// Find and replace on a stored document tree. Each text node is searched on
// its own, left to right, a search resuming after the end of each match, so a
// match never spans a change of marks, a footnote reference or a page break,
// and a replacement keeps the marks of the text node it falls in. Matching is
// plain substring search; without `case_sensitive` code points compare by
// their simple lower-case mapping.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace penwold::manuscript {

struct TreeMatch {
    std::size_t ordinal = 0;    // from 0, in reading order
    std::string preview_before; // up to kPreviewContext code points of the block before the match
    std::string preview_match;
    std::string preview_after;
};

inline constexpr std::size_t kPreviewContext = 48;

// Every match of `query` in the tree's text nodes and footnote bodies, a
// footnote's body searched where its reference stands (an empty query finds
// nothing).
std::vector<TreeMatch> find_in_tree(const nlohmann::json& tree, std::string_view query, bool case_sensitive);

// Replaces every match in place, footnote bodies included; text nodes left
// empty are removed. Returns
// the number of matches replaced.
std::size_t replace_in_tree(nlohmann::json& tree, std::string_view query, std::string_view replacement,
                            bool case_sensitive);

// The plain text the interface stores beside a tree: the block text (a blank
// line before every block but the first, hard breaks as line feeds), then the
// footnote appendix when the tree holds footnotes.
std::string tree_plain_text(const nlohmann::json& tree);

} // namespace penwold::manuscript
