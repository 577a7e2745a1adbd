#pragma once

// Turns plain text (such as the brief typed when a project is created) into
// an editor document: one paragraph per block of text between blank lines,
// single line feeds as hard breaks. The returned plain text is the one the
// interface derives from that tree, so the stored pair always agrees.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace penwold::manuscript {

struct PlainDocument {
    nlohmann::json tree; // {"type":"doc","content":[...]}
    std::string text;    // the tree's plain text
};

PlainDocument document_from_plain_text(std::string_view text);

} // namespace penwold::manuscript
