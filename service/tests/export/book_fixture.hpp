#pragma once

// A small book for the renderer tests: two chapters of numbered paragraphs
// (each paragraph starts with "P<n>a" and ends with "P<n>z", words that no
// dictionary hyphenates), footnotes, marks, a list, a quotation and a page
// break, as stored trees.

#include "export/tree.hpp"

#include <string>
#include <vector>

namespace book {

using penwold::exporting::Json;

inline Json text(const std::string& t, std::vector<std::string> marks = {}) {
    Json node = {{"type", "text"}, {"text", t}};
    if (!marks.empty()) {
        node["marks"] = Json::array();
        for (const auto& m : marks) node["marks"].push_back({{"type", m}});
    }
    return node;
}

inline Json footnote(const std::string& id, const std::string& body) {
    return {{"type", "footnoteReference"}, {"attrs", {{"id", id}, {"body", body}, {"label", ""}}}};
}

inline Json paragraph(Json content) {
    return {{"type", "paragraph"}, {"content", std::move(content)}};
}

inline Json heading(int level, const std::string& t) {
    return {{"type", "heading"}, {"attrs", {{"level", level}}}, {"content", Json::array({text(t)})}};
}

inline const char* kSentence = "The harbour lights came on one after another while the ferry turned against the "
                               "tide, and nobody on the quay seemed to notice how late it had become. ";

// Paragraph n: "P<n>a", `sentences` sentences, "P<n>z".
inline Json numbered(int n, int sentences, Json extra = Json::array()) {
    std::string body = "P" + std::to_string(n) + "a ";
    for (int i = 0; i < sentences; ++i) body += kSentence;
    Json content = Json::array({text(body)});
    for (auto& e : extra) content.push_back(e);
    content.push_back(text(" P" + std::to_string(n) + "z"));
    return paragraph(std::move(content));
}

inline const char* kNoteOne = "Footnote of the twelfth paragraph.";
inline const char* kNoteTwo = "Footnote of the thirtieth paragraph.";

// The first chapter: a heading, 36 paragraphs of 3 to 6 sentences, two footnotes.
inline Json chapter_one() {
    Json content = Json::array({heading(1, "Chapter One")});
    for (int n = 1; n <= 36; ++n) {
        Json extra = Json::array();
        if (n == 12) extra.push_back(footnote("fn-1", kNoteOne));
        if (n == 30) extra.push_back(footnote("fn-2", kNoteTwo));
        content.push_back(numbered(n, 3 + n % 4, extra));
    }
    return {{"type", "doc"}, {"content", content}};
}

// The second chapter: marks, a list, a quotation, a page break.
inline Json chapter_two() {
    Json content = Json::array({
            heading(2, "Chapter Two"),
            paragraph(Json::array({text("Marked "), text("bold", {"bold"}), text(" and "), text("slanted", {"italic"}),
                                   text(" words."), footnote("fn-3", "A note in the second chapter.")})),
            {{"type", "bulletList"},
             {"content", Json::array({{{"type", "listItem"},
                                       {"content", Json::array({paragraph(Json::array({text("First item")}))})}},
                                      {{"type", "listItem"},
                                       {"content", Json::array({paragraph(Json::array({text("Second item")}))})}}})}},
            {{"type", "blockquote"}, {"content", Json::array({paragraph(Json::array({text("A quoted line.")}))})}},
            {{"type", "pageBreak"}, {"attrs", {{"kind", "page"}}}},
            // The same note referred to a second time.
            paragraph(Json::array({text("After the break."), footnote("fn-3", "A note in the second chapter.")})),
    });
    return {{"type", "doc"}, {"content", content}};
}

inline std::vector<penwold::exporting::ExportDocument> documents() {
    return {{"doc-1", "Chapter One", chapter_one()}, {"doc-2", "Chapter Two", chapter_two()}};
}

} // namespace book
