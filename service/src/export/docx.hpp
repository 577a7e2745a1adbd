#pragma once

// The DOCX export (Office Open XML): headings as Word's heading styles,
// marks as run properties, footnotes as Word footnotes, page breaks.

#include "export/tree.hpp"

#include <memory>
#include <string>

namespace penwold::exporting {

class DocxRenderer final : public Renderer {
public:
    DocxRenderer(BookDetails details, std::string modified);
    ~DocxRenderer() override;
    void add(const ExportDocument& document) override;
    std::string finish() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace penwold::exporting
