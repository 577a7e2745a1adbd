/*
 * Assembles an EPUB 3 package in one zip writer that is filled as the work proceeds. The
 * constructor settles the fallbacks and writes the fixed entries, each add() renders one document
 * tree to an XHTML page, and finish() writes the cover, the navigation and the package file. Those
 * last two need the full chapter list, which add() builds up in chapters_, so finish() comes last.
 * It moves the cover bytes out and closes the archive, so a renderer yields a single book.
 */
#include "export/epub.hpp"

#include "export/html.hpp"

namespace penwold::exporting {

namespace {

// The html tag is left open on purpose: chapter_page() appends the language attributes and the
// closing bracket. The epub namespace must be declared here because the pages use epub:type.
const char* kXhtmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
                         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"";

const char* kStylesheet = "body { font-family: Georgia, \"Times New Roman\", Times, serif; line-height: 1.5; }\n"
                          "p { margin: 0; text-indent: 1.3em; }\n"
                          "h1 + p, h2 + p, h3 + p, h4 + p, h5 + p, h6 + p, hr + p { text-indent: 0; }\n"
                          "h1, h2, h3, h4, h5, h6 { text-align: center; font-weight: normal; margin: 1.5em 0 1em; }\n"
                          "blockquote { margin: 1em 2em; }\n"
                          "hr.section-break { border: none; margin: 1em 0; text-align: center; }\n"
                          ".page-break { page-break-after: always; }\n"
                          "aside { font-size: 0.9em; }\n"
                          ".cover { text-align: center; margin: 0; padding: 0; }\n"
                          ".cover img { max-width: 100%; max-height: 100%; }\n";

// Serves element text and double-quoted attribute values alike, so the escaping has to cover
// quotes as well as angle brackets and ampersands.
std::string xml(std::string_view text) {
    return escape_html(text);
}

} // namespace

EpubRenderer::EpubRenderer(BookDetails details, std::optional<CoverImage> cover, std::string modified)
    : details_(std::move(details)), cover_(std::move(cover)), modified_(std::move(modified)) {
    // EPUB requires a title and a language in the metadata, so both get a fallback before any page
    // or package text is built from them.
    if (details_.title.empty()) details_.title = "Untitled";
    if (details_.language.empty()) details_.language = "en";
    // The EPUB container format wants mimetype as the first entry, uncompressed, so nothing may be
    // added to the archive ahead of it.
    zip_.add("mimetype", "application/epub+zip", true);
    // Readers find the book through this path, so finish() must write the package file under
    // exactly the same name.
    zip_.add("META-INF/container.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
             "  <rootfiles>\n"
             "    <rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
             "  </rootfiles>\n</container>\n");
    zip_.add("OEBPS/style.css", kStylesheet);
}

// Escapes the title but inserts the body as it is, so callers must pass finished markup. The
// stylesheet link is relative, which means the page has to be stored in OEBPS beside style.css.
std::string EpubRenderer::chapter_page(const std::string& title, const std::string& body) const {
    return std::string(kXhtmlHead) + " xml:lang=\"" + xml(details_.language) + "\" lang=\"" + xml(details_.language) +
           "\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>" + xml(title) +
           "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/>\n</head>\n<body>\n" + body +
           "</body>\n</html>\n";
}

void EpubRenderer::add(const ExportDocument& document) {
    Chapter chapter;
    // Numbered from the size before the push at the end: with two chapters held, the next one is
    // chapter-3.xhtml. finish() derives the manifest ids from the same count, so the list must
    // grow by one for each page written.
    chapter.file = "chapter-" + std::to_string(chapters_.size() + 1) + ".xhtml";
    chapter.title = document.title.empty() ? "Chapter " + std::to_string(chapters_.size() + 1) : document.title;
    const auto notes = collect_footnotes(document.tree);
    // Holds pointers to notes and to chapter.headings, so both must outlive the rendering call.
    // The headings gathered through it feed the navigation, which is why the chapter is moved into
    // the list only afterwards.
    HtmlNotes html_notes{&notes, "", true, &chapter.headings};
    std::string body = document_html(document.tree, html_notes);
    zip_.add("OEBPS/" + chapter.file,
             chapter_page(chapter.title, "<section epub:type=\"chapter\">\n" + body + "</section>\n"));
    chapters_.push_back(std::move(chapter));
}

std::string EpubRenderer::finish() {
    // A spine needs at least one entry, so an export without documents gets one empty chapter
    // carrying the book's title.
    if (chapters_.empty()) add({"", details_.title, Json{{"type", "doc"}, {"content", Json::array()}}});

    std::string cover_file;
    if (cover_) {
        cover_file = cover_->media_type == "image/png" ? "cover.png" : "cover.jpg";
        // The bytes are moved into the archive here. What follows uses only the cover's presence
        // and its media type, both of which survive the move.
        zip_.add("OEBPS/" + cover_file, std::move(cover_->bytes));
        zip_.add("OEBPS/cover.xhtml",
                 chapter_page(details_.title, "<section class=\"cover\" epub:type=\"cover\">\n<img src=\"" +
                                                      cover_file + "\" alt=\"" + xml(details_.title) +
                                                      "\"/>\n</section>\n"));
    }

    // The navigation: every heading of every chapter, or the chapter's title when it has none.
    std::string toc;
    // Headings of all levels go into one flat list. Since there is at least one chapter by now and
    // each gives at least one entry, the list is never empty, as the navigation document requires.
    for (const auto& chapter : chapters_) {
        if (chapter.headings.empty()) {
            toc += "<li><a href=\"" + chapter.file + "\">" + xml(chapter.title) + "</a></li>\n";
            continue;
        }
        for (const auto& [level, id, text] : chapter.headings) {
            // A heading of nothing but whitespace would leave a link without a label, so the
            // chapter's title stands in while the link still leads to that heading.
            const std::string label = text.find_first_not_of(" \t\n") == std::string::npos ? chapter.title : text;
            toc += "<li><a href=\"" + chapter.file + "#" + id + "\">" + xml(label) + "</a></li>\n";
        }
    }
    zip_.add("OEBPS/nav.xhtml",
             chapter_page(details_.title, "<nav epub:type=\"toc\" id=\"toc\">\n<h1>" + xml(details_.title) +
                                                  "</h1>\n<ol>\n" + toc + "</ol>\n</nav>\n"));

    // The ISBN wins when there is one; otherwise the project's own id keeps the identifier the
    // same from one export to the next.
    const std::string identifier =
            !details_.isbn.empty() ? "urn:isbn:" + details_.isbn : "urn:penwold:" + details_.identifier;
    // The unique-identifier attribute must name the id given to dc:identifier below, here book-id.
    std::string opf = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"book-id\" "
                      "xml:lang=\"" +
                      xml(details_.language) +
                      "\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                      "<dc:identifier id=\"book-id\">" +
                      xml(identifier) + "</dc:identifier>\n<dc:title>" + xml(details_.title) + "</dc:title>\n" +
                      "<dc:language>" + xml(details_.language) + "</dc:language>\n";
    if (!details_.author.empty()) opf += "<dc:creator id=\"author\">" + xml(details_.author) + "</dc:creator>\n";
    if (!details_.publisher.empty()) opf += "<dc:publisher>" + xml(details_.publisher) + "</dc:publisher>\n";
    if (!details_.publication_date.empty()) opf += "<dc:date>" + xml(details_.publication_date) + "</dc:date>\n";
    if (!details_.description.empty()) opf += "<dc:description>" + xml(details_.description) + "</dc:description>\n";
    if (!details_.series_name.empty()) {
        opf += "<meta property=\"belongs-to-collection\" id=\"series\">" + xml(details_.series_name) +
               "</meta>\n"
               "<meta refines=\"#series\" property=\"collection-type\">series</meta>\n";
        // The refining entries point at id "series" above, so they belong inside this branch. A
        // position of zero or less counts as unset and is left out.
        if (details_.series_index > 0)
            opf += "<meta refines=\"#series\" property=\"group-position\">" + std::to_string(details_.series_index) +
                   "</meta>\n";
    }
    // The EPUB 2 way of marking the cover, for older readers; its content must equal the manifest
    // id of the image. The cover-image property below is the EPUB 3 way.
    if (cover_) opf += "<meta name=\"cover\" content=\"cover-image\"/>\n";
    opf += "<meta property=\"dcterms:modified\">" + xml(modified_) +
           "</meta>\n</metadata>\n<manifest>\n"
           "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
           "<item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n";
    if (cover_) {
        opf += "<item id=\"cover-image\" href=\"" + cover_file + "\" media-type=\"" + cover_->media_type +
               "\" properties=\"cover-image\"/>\n"
               "<item id=\"cover\" href=\"cover.xhtml\" media-type=\"application/xhtml+xml\"/>\n";
    }
    for (std::size_t i = 0; i < chapters_.size(); ++i)
        opf += "<item id=\"chapter-" + std::to_string(i + 1) + "\" href=\"" + chapters_[i].file +
               "\" media-type=\"application/xhtml+xml\"/>\n";
    opf += "</manifest>\n<spine>\n";
    if (cover_) opf += "<itemref idref=\"cover\" linear=\"yes\"/>\n";
    // The ids here must match the manifest's, so both loops count from 1 over the same list. The
    // order of the spine is the reading order, that is, the order of the add() calls.
    for (std::size_t i = 0; i < chapters_.size(); ++i)
        opf += "<itemref idref=\"chapter-" + std::to_string(i + 1) + "\"/>\n";
    opf += "</spine>\n</package>\n";
    zip_.add("OEBPS/content.opf", std::move(opf));
    return zip_.finish();
}

} // namespace penwold::exporting
