#pragma once

// The EPUB 3 export: package metadata from the publishing details, the cover
// image, one XHTML file per document, a navigation document from the
// headings, footnotes as EPUB footnotes.

#include "export/tree.hpp"
#include "export/zip_writer.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace penwold::exporting {

struct CoverImage {
    std::string media_type; // image/png | image/jpeg
    std::string bytes;
};

class EpubRenderer final : public Renderer {
public:
    // `modified` is the package's dcterms:modified, "YYYY-MM-DDThh:mm:ssZ".
    EpubRenderer(BookDetails details, std::optional<CoverImage> cover, std::string modified);
    void add(const ExportDocument& document) override;
    std::string finish() override;

private:
    struct Chapter {
        std::string file;
        std::string title;
        std::vector<std::tuple<int, std::string, std::string>> headings;
    };
    std::string chapter_page(const std::string& title, const std::string& body) const;
    BookDetails details_;
    std::optional<CoverImage> cover_;
    std::string modified_;
    ZipWriter zip_;
    std::vector<Chapter> chapters_;
};

} // namespace penwold::exporting
