#pragma once

// The Markdown form of a tree, written by the same rules as the interface's
// codec (fixtures/manuscript/ holds both to the same bytes), and the
// Markdown export: every document's Markdown, in reading order.

#include "export/tree.hpp"

#include <memory>
#include <string>

namespace penwold::exporting {

// The Markdown of one loaded tree: its blocks, then its footnote definitions.
std::string tree_to_markdown(const Json& tree);

// Footnotes are numbered across the whole export, their definitions at the
// end; a label another document already took gives way to the next free one.
class MarkdownRenderer final : public Renderer {
public:
    MarkdownRenderer();
    ~MarkdownRenderer() override;
    void add(const ExportDocument& document) override;
    std::string finish() override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace penwold::exporting
