#pragma once

// The PDF export, laid out here with Pango and drawn with cairo: real text
// (selectable, searchable), fonts through fontconfig, footnotes at the foot
// of the page that refers to them, no single line of a paragraph left alone
// at the foot or the head of a page, headings kept with what follows.

#include "export/pdf_style.hpp"
#include "export/tree.hpp"

#include <memory>
#include <string>

namespace penwold::exporting {

enum class PageNumbers { none, footer_center, footer_outer };

struct PdfOptions {
    std::string preset = "reading-copy";
    PdfStyle style = preset_style("reading-copy");
    std::string page_size = "a4"; // a4 | letter | digest
    PageNumbers page_numbers = PageNumbers::footer_center;
    bool show_first_page_number = false;
    std::string hyphenation_folder = "/usr/share/hyphen";
};

class PdfRenderer final : public Renderer {
public:
    PdfRenderer(PdfOptions options, BookDetails details);
    ~PdfRenderer() override;
    void add(const ExportDocument& document) override;
    std::string finish() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace penwold::exporting
