// The renderers, read back by the tools readers use: the PDF through
// pdftotext and pdfinfo, the EPUB through epubcheck, the DOCX through pandoc
// and LibreOffice.

#include "book_fixture.hpp"
#include "tools.hpp"

#include "base/error.hpp"
#include "export/docx.hpp"
#include "export/epub.hpp"
#include "export/html.hpp"
#include "export/pdf.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace penwold::exporting;
using tools::quoted;

namespace {

// Fills in the details that the PDF and EPUB tests look up again in the finished files, so a
// changed value here has to be changed in their expectations too.
BookDetails details() {
    BookDetails d;
    d.title = "The Harbour Book";
    d.author = "Ana Lima";
    d.language = "en";
    d.isbn = "978-0-306-40615-7";
    d.publisher = "Quay Press";
    d.publication_date = "2026-08-17";
    d.series_name = "Harbour";
    d.series_index = 2;
    d.description = "A story of a harbour.";
    d.identifier = "project-1";
    return d;
}

// Works for any renderer with add() and finish(). The two fixture documents go in by order, since
// the EPUB test expects Chapter One in the first chapter file and Chapter Two in the second.
template <class R>
std::string render(R& renderer) {
    for (const auto& doc : book::documents()) renderer.add(doc);
    return renderer.finish();
}

std::string pdf(PdfOptions options) {
    PdfRenderer renderer(std::move(options), details());
    return render(renderer);
}

// The style is filled in next to the preset's name, so a test can still change single fields of it
// before rendering, as the hyphenation test does.
PdfOptions preset(const std::string& id, const std::string& size, PageNumbers numbers, bool first = false) {
    PdfOptions o;
    o.preset = id;
    o.style = preset_style(id);
    o.page_size = size;
    o.page_numbers = numbers;
    o.show_first_page_number = first;
    return o;
}

// Gives 0 when pdfinfo printed no page count, for instance because the PDF could not be read. The
// callers then fail on their own checks: no page is visited, so too few pages or no split
// paragraphs are found.
int page_count(const std::string& info) {
    std::smatch m;
    return std::regex_search(info, m, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(m[1]) : 0;
}

// Pages count from 1. The same number as first and last page limits the output to that page, and
// the final dash sends it to standard output. With layout set, lines keep their place on the page
// instead of following the reading order.
std::string page_text(const std::filesystem::path& file, int page, bool layout = false) {
    return tools::run("pdftotext " + std::string(layout ? "-layout " : "") + "-f " + std::to_string(page) + " -l " +
                      std::to_string(page) + " " + quoted(file) + " -")
            .text;
}

// The left and top edges of a word in points, measured from the top left corner of the page, so a
// larger y_min lies further down.
struct Word {
    double x_min, y_min;
    std::string text;
};

std::vector<Word> page_words(const std::filesystem::path& file, int page) {
    const auto html = tools::run("pdftotext -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                                 quoted(file) + " -")
                              .text;
    std::vector<Word> words;
    // Static, so the expression is compiled once and not for every page. The text is taken as it
    // stands in the HTML, with entities such as &amp; still encoded.
    static const std::regex word(
            R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>)re");
    // The iterator points into html, which therefore has to be a named variable that outlives the
    // loop.
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]});
    return words;
}

class PdfExport : public ::testing::Test {
protected:
    // Without pdftotext the page texts would come back empty and the tests would fail with
    // misleading messages, so the missing tool is named first.
    static void SetUpTestSuite() { ASSERT_TRUE(tools::available("pdftotext")) << "poppler-utils is needed"; }
    tools::Folder folder;
};

TEST_F(PdfExport, TextIsRealAndMetadataComesFromTheDetails) {
    const auto file = folder.write("book.pdf", pdf(preset("manuscript", "a4", PageNumbers::footer_center)));
    const auto info = tools::run("pdfinfo " + quoted(file)).text;
    // The line break at the end of the pattern makes the value match to its end, so a title with
    // something appended would fail.
    EXPECT_TRUE(std::regex_search(info, std::regex("Title:\\s+The Harbour Book\n"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("Author:\\s+Ana Lima\n"))) << info;
    // A4 in points: 210 by 297 mm at 72 points to the inch.
    EXPECT_NE(info.find("595.28 x 841.89 pts"), std::string::npos) << info;
    const auto text = tools::run("pdftotext " + quoted(file) + " -").text;
    // Finding both markers shows that the start and the end of each paragraph arrived. The letter
    // after the number keeps P1a from being found inside P11a.
    for (int n = 1; n <= 36; ++n) {
        EXPECT_NE(text.find("P" + std::to_string(n) + "a"), std::string::npos) << n;
        EXPECT_NE(text.find("P" + std::to_string(n) + "z"), std::string::npos) << n;
    }
    for (const char* expected : {"Chapter One", "Chapter Two", "First item", "A quoted line.", "After the break."})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

TEST_F(PdfExport, PageSizesFollowTheChoice) {
    // Letter is 8.5 by 11 inches and digest 5.5 by 8.5; at 72 points to the inch that gives 612 by
    // 792 and 396 by 612.
    const struct {
        const char* size;
        const char* points;
    } cases[] = {{"a4", "595.28 x 841.89 pts"}, {"letter", "612 x 792 pts"}, {"digest", "396 x 612 pts"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto file =
                folder.write(std::string(c.size) + ".pdf", pdf(preset("reading-copy", c.size, PageNumbers::none)));
        EXPECT_NE(tools::run("pdfinfo " + quoted(file)).text.find(c.points), std::string::npos);
    }
}

// Each footnote is printed once, at the foot of the page whose text refers to it.
TEST_F(PdfExport, FootnotesSitOnThePageOfTheirReference) {
    // The small digest page spreads the book over many pages, which gives a note the chance to
    // land on a wrong one.
    const auto file = folder.write("digest.pdf", pdf(preset("paperback-draft", "digest", PageNumbers::footer_outer)));
    const int pages = page_count(tools::run("pdfinfo " + quoted(file)).text);
    ASSERT_GT(pages, 6);
    const struct {
        const char* reference; // the paragraph's last word, right after the reference
        const char* note;
    } notes[] = {{"P12z", book::kNoteOne}, {"P30z", book::kNoteTwo}};
    for (const auto& n : notes) {
        SCOPED_TRACE(n.note);
        // Zero stands for not found, as pages count from 1. Counting the pages that hold the note,
        // besides remembering the last, catches a note printed twice.
        int reference_page = 0, note_pages = 0, note_page = 0;
        for (int p = 1; p <= pages; ++p) {
            const auto text = page_text(file, p);
            if (text.find(n.reference) != std::string::npos) reference_page = p;
            // The note is looked for as one string, so it has to fit on a single printed line; a
            // longer fixture text could be broken and missed.
            if (text.find(n.note) != std::string::npos) {
                ++note_pages;
                note_page = p;
            }
        }
        EXPECT_EQ(note_pages, 1);
        EXPECT_EQ(note_page, reference_page);
        // Below the text of its page.
        const auto layout = page_text(file, note_page, true);
        // In layout mode the text runs down the page, so a later position in the string means
        // lower on the paper.
        EXPECT_GT(layout.find(n.note), layout.find(n.reference));
    }
}

// Outer page numbers: right on odd (right-hand) pages, left on even ones;
// none on the first page unless asked.
TEST_F(PdfExport, OuterPageNumbersAlternateAndTheFirstPageIsBareUnlessAsked) {
    // The digest page in points, as pdfinfo reports it in the page size test.
    const double width = 396, height = 612;
    for (bool first : {false, true}) {
        SCOPED_TRACE(first ? "first page numbered" : "first page bare");
        const auto file =
                folder.write("outer.pdf", pdf(preset("paperback-draft", "digest", PageNumbers::footer_outer, first)));
        for (int page = 1; page <= 4; ++page) {
            const auto words = page_words(file, page);
            const Word* number = nullptr;
            // Only the bottom 60 points count, that is y above 552 on this page, so the same
            // digits in the running text are not taken for the page number. The pointer refers
            // into words and is valid for this round of the loop.
            for (const auto& w : words)
                if (w.text == std::to_string(page) && w.y_min > height - 60) number = &w;
            if (page == 1 && !first) {
                // The first page must be bare in the first round only; with the flag set it goes
                // through the same position check as the others.
                EXPECT_EQ(number, nullptr);
                continue;
            }
            ASSERT_NE(number, nullptr) << "page " << page;
            // The middle is at 198 points: pages 1 and 3 need their number to the right of it,
            // pages 2 and 4 to the left.
            if (page % 2 == 1)
                EXPECT_GT(number->x_min, width / 2) << "page " << page;
            else
                EXPECT_LT(number->x_min, width / 2) << "page " << page;
        }
    }
}

// A paragraph split across pages leaves at least two of its lines on each.
TEST_F(PdfExport, NoParagraphLeavesOneLineAloneAtAPageEdge) {
    // Page numbers are switched off because a number at the foot would be counted as a line of
    // text below.
    const auto file = folder.write("lines.pdf", pdf(preset("manuscript", "digest", PageNumbers::none)));
    const int pages = page_count(tools::run("pdfinfo " + quoted(file)).text);
    // Splits a page into its printed lines. Lines of nothing but blanks are left out, as is the
    // form feed that pdftotext puts at the end of a page, so an index in the result is a count of
    // real lines.
    const auto lines_of = [&](int page) {
        std::vector<std::string> lines;
        std::stringstream text(page_text(file, page, true));
        for (std::string line; std::getline(text, line);)
            if (line.find_first_not_of(" \f") != std::string::npos) lines.push_back(line);
        return lines;
    };
    int splits = 0;
    // Stops one short of the last page because each round compares a page with the one after it.
    for (int p = 1; p < pages; ++p) {
        const auto here = lines_of(p);
        const auto next = lines_of(p + 1);
        for (int n = 1; n <= 36; ++n) {
            const std::string start = "P" + std::to_string(n) + "a", end = "P" + std::to_string(n) + "z";
            const auto find = [](const std::vector<std::string>& lines, const std::string& word) {
                for (std::size_t i = 0; i < lines.size(); ++i)
                    if (std::regex_search(lines[i], std::regex("\\b" + word + "\\b"))) return static_cast<int>(i);
                // The position counts from 0, so absence needs a value of its own, and the callers
                // test for below zero.
                return -1;
            };
            const int s = find(here, start), e = find(next, end);
            // Keeps paragraphs that start on this page and end on the next. One that ends here is
            // not split, and one running over three pages is skipped, as its end is not on the
            // next page.
            if (s < 0 || e < 0 || find(here, end) >= 0) continue;
            ++splits;
            // Lines of this paragraph on this page: from its start to the last text line.
            int last_text = static_cast<int>(here.size()) - 1;
            while (last_text > s && here[last_text].find("Footnote of") != std::string::npos) --last_text;
            // If the start is at index 28 and the last text line at index 29, then 29 - 28 + 1 = 2
            // lines stay on this page, the fewest allowed.
            EXPECT_GE(last_text - s + 1, 2) << start << " on page " << p;
            // The ending's index on the next page counts from 0 at the top: an index of 0 would be
            // one line alone, 1 means two lines.
            EXPECT_GE(e + 1, 2) << end << " on page " << p + 1;
        }
    }
    // Without this check the test would pass without having compared anything if the page breaks
    // happened to fall between paragraphs.
    EXPECT_GT(splits, 0) << "the fixture should split some paragraphs";
}

TEST_F(PdfExport, HyphenationBreaksLongWordsOnlyWhenTheStyleAsksForIt) {
    Json tree = {{"type", "doc"}, {"content", Json::array()}};
    std::string words;
    // The words are long enough to be worth breaking and contain no hyphen themselves, so a hyphen
    // at a line end can come only from hyphenation.
    for (int i = 0; i < 40; ++i) words += "extraordinarily incomprehensible responsibilities ";
    tree["content"].push_back(book::paragraph(Json::array({book::text(words)})));
    for (bool on : {true, false}) {
        PdfOptions o = preset("reading-copy", "digest", PageNumbers::none);
        // The single difference between the two rounds; tree, preset and page size stay the same.
        o.style.typography.hyphenation = on;
        PdfRenderer renderer(o, details());
        renderer.add({"d", "D", tree});
        const auto file = folder.write("hyphen.pdf", renderer.finish());
        const auto text = tools::run("pdftotext " + quoted(file) + " -").text;
        // A word broken at a line end (the soft hyphen it broke at, or a drawn hyphen).
        const bool broken = std::regex_search(text, std::regex("[a-z](-|\u00AD)\n"));
        // Checked in both directions: breaks must appear with the setting on and be absent with it
        // off.
        EXPECT_EQ(broken, on) << text.substr(0, 400);
    }
}

TEST(PdfStyle, AnOverrideLaysItsFieldsOverThePreset) {
    const auto style = apply_override(preset_style("manuscript"),
                                      R"({"typography":{"fontSize":"14pt"},"headings":{"h2":{"fontSize":"20pt"}}})");
    // Only the sizes named in the override change. The line height, the margin above and the page
    // break still come from the manuscript preset. Index 1 is h2, as the headings count from 0.
    EXPECT_EQ(style.typography.font_size, "14pt");
    EXPECT_EQ(style.typography.line_height, "22pt");
    EXPECT_EQ(style.headings[1].font_size, "20pt");
    EXPECT_EQ(style.headings[1].margin_top, "36pt");
    EXPECT_TRUE(style.headings[1].page_break_before);
    // An unknown preset name gives a usable style instead of an error.
    EXPECT_EQ(preset_style("no-such-preset").typography.font_size, "12.5pt");
    // In turn: text that does not parse, an array in place of an object, a group that is a number,
    // a size without quotes, and a word where true or false belongs.
    for (const char* bad : {"not json", "[1]", R"({"typography":3})", R"({"typography":{"fontSize":12}})",
                            R"({"headings":{"h1":{"pageBreakBefore":"yes"}}})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(apply_override(preset_style("manuscript"), bad), penwold::base::Error);
    }
}

TEST(PdfStyle, LengthsReadAsCssDoes) {
    // The second argument is the font size that em refers to, so 1.5em of 10 is 15. CSS has 96
    // pixels to the inch and 72 points, hence 16px is 16 * 72 / 96 = 12.
    EXPECT_DOUBLE_EQ(*length_points("12pt", 10), 12);
    EXPECT_DOUBLE_EQ(*length_points("1.5em", 10), 15);
    EXPECT_DOUBLE_EQ(*length_points("16px", 10), 12);
    EXPECT_DOUBLE_EQ(*length_points("1in", 10), 72);
    // A bare number is a factor of the font size here: 1.5 times 10 gives 15.
    EXPECT_DOUBLE_EQ(*line_height_points("1.5", 10), 15);
    // Words and negative lengths give an empty result, not zero, so the caller can tell them from
    // a real length.
    EXPECT_FALSE(length_points("wide", 10).has_value());
    EXPECT_FALSE(length_points("-3pt", 10).has_value());
}

// ---- EPUB

// Debian installs epubcheck as a jar (run through binfmt where that is set up).
const std::string kEpubcheck = "java -jar /usr/share/java/epubcheck.jar ";

std::string tiny_png() {
    // A 1 by 1 PNG.
    static const unsigned char bytes[] = {
            0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
            0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
            0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
            0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // The length is passed because the data contains zero bytes; built from the pointer alone, the
    // string would end at the first of them.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

TEST(EpubExport, PassesEpubcheckWithCoverDetailsAndFootnotes) {
    ASSERT_TRUE(tools::available("java")) << "epubcheck (and a Java runtime) is needed";
    tools::Folder folder;
    EpubRenderer renderer(details(), CoverImage{"image/png", tiny_png()}, "2026-08-17T10:00:00Z");
    const auto file = folder.write("book.epub", render(renderer));
    const auto check = tools::run(kEpubcheck + quoted(file));
    EXPECT_EQ(check.status, 0) << check.text;
    EXPECT_EQ(check.text.find("ERROR"), std::string::npos) << check.text;

    // The package file is read straight from the archive: unzip -p prints one entry to standard
    // output without unpacking anything.
    const auto opf = tools::run("unzip -p " + quoted(file) + " OEBPS/content.opf").text;
    // The fragments follow the values in details(): the ISBN appears as the book's urn and the
    // series number 2 as its group position.
    for (const char* expected :
         {"urn:isbn:978-0-306-40615-7", "<dc:title>The Harbour Book</dc:title>", "<dc:creator id=\"author\">Ana Lima",
          "<dc:publisher>Quay Press</dc:publisher>", "<dc:date>2026-08-17</dc:date>", "A story of a harbour.",
          "belongs-to-collection\" id=\"series\">Harbour", "group-position\">2<", "properties=\"cover-image\""})
        EXPECT_NE(opf.find(expected), std::string::npos) << expected;
    const auto nav = tools::run("unzip -p " + quoted(file) + " OEBPS/nav.xhtml").text;
    // Both links end in heading-1 because heading ids need to be unique only within one chapter
    // file.
    EXPECT_NE(nav.find("chapter-1.xhtml#heading-1\">Chapter One"), std::string::npos) << nav;
    EXPECT_NE(nav.find("chapter-2.xhtml#heading-1\">Chapter Two"), std::string::npos) << nav;
    const auto chapter = tools::run("unzip -p " + quoted(file) + " OEBPS/chapter-1.xhtml").text;
    EXPECT_NE(chapter.find("epub:type=\"footnote\" id=\"fn-1\""), std::string::npos);
    EXPECT_NE(chapter.find(book::kNoteOne), std::string::npos);
}

TEST(EpubExport, AnEmptySelectionStillMakesAValidBook) {
    ASSERT_TRUE(tools::available("java"));
    tools::Folder folder;
    BookDetails d;
    // The ampersand, angle brackets and quotes would make the XML invalid if they were written
    // unescaped, and epubcheck would report it.
    d.title = "Empty & <odd> \"title\"";
    d.identifier = "p";
    EpubRenderer renderer(d, std::nullopt, "2026-08-17T10:00:00Z");
    // finish() is called without a single add(). An EPUB has to list something to read, so the
    // renderer must cope with having no documents.
    const auto file = folder.write("empty.epub", renderer.finish());
    const auto check = tools::run(kEpubcheck + quoted(file));
    EXPECT_EQ(check.status, 0) << check.text;
}

// ---- DOCX

class DocxExport : public ::testing::Test {
protected:
    // Runs before each test of this fixture, so both readers start from a newly rendered file.
    void SetUp() override {
        DocxRenderer renderer(details(), "2026-08-17T10:00:00Z");
        file = folder.write("book.docx", render(renderer));
    }
    // Shared by both readers, so it looks for plain text alone, which reads the same in Markdown
    // and in HTML. The trace says which reader lost something.
    void expect_everything(const std::string& text, const std::string& reader) {
        SCOPED_TRACE(reader);
        for (int n = 1; n <= 36; ++n) {
            EXPECT_NE(text.find("P" + std::to_string(n) + "a"), std::string::npos) << n;
            EXPECT_NE(text.find("P" + std::to_string(n) + "z"), std::string::npos) << n;
        }
        for (const char* expected :
             {"Chapter One", "Chapter Two", "First item", "Second item", "A quoted line.", "After the break.",
              book::kNoteOne, book::kNoteTwo, "A note in the second chapter."})
            EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
    tools::Folder folder;
    std::filesystem::path file;
};

TEST_F(DocxExport, PandocReadsHeadingsParagraphsFootnotesAndMarks) {
    ASSERT_TRUE(tools::available("pandoc")) << "pandoc is needed";
    // Without --wrap=none pandoc would break long lines, and a phrase of several words could be
    // split and not found.
    const auto md = tools::run("pandoc -f docx -t markdown --wrap=none " + quoted(file));
    ASSERT_EQ(md.status, 0) << md.text;
    expect_everything(md.text, "pandoc");
    // The number of signs shows the heading level: the fixture gives Chapter One level 1 and
    // Chapter Two level 2.
    EXPECT_NE(md.text.find("# Chapter One"), std::string::npos) << md.text.substr(0, 300);
    EXPECT_NE(md.text.find("## Chapter Two"), std::string::npos);
    EXPECT_NE(md.text.find("**bold**"), std::string::npos);
    EXPECT_NE(md.text.find("*slanted*"), std::string::npos);
    // Three real footnotes.
    EXPECT_NE(md.text.find("[^1]: " + std::string(book::kNoteOne)), std::string::npos);
    // The fixture refers to its third note twice, so the check asks that a third footnote exists
    // and leaves open whether the repeat gets another number.
    EXPECT_NE(md.text.find("[^3]"), std::string::npos);
}

TEST_F(DocxExport, LibreOfficeOpensItWithItsFootnotes) {
    // A missing LibreOffice skips the test, while a missing pandoc fails the one above.
    if (!tools::available("soffice"))
        GTEST_SKIP() << "LibreOffice is not installed (scripts/install-office.sh installs it)";
    // With a profile of its own the run does not touch the user's settings and is not handed over
    // to a LibreOffice that is already open.
    const auto profile = folder.path() / "profile";
    // The converter writes into the current directory, so changing to the folder first puts
    // book.html where it is read below.
    const auto converted = tools::run("cd " + quoted(folder.path()) + " && soffice -env:UserInstallation=file://" +
                                      profile.string() + " --headless --convert-to html book.docx");
    ASSERT_EQ(converted.status, 0) << converted.text;
    const auto html = folder.read("book.html");
    // A zero exit status does not prove that a file was written, so the result is checked before
    // its content, with the converter's output as the message.
    ASSERT_FALSE(html.empty()) << converted.text;
    expect_everything(html, "LibreOffice");
    // LibreOffice uses this name for footnotes in its HTML; notes flattened into ordinary text
    // would not carry it.
    EXPECT_NE(html.find("sdfootnote"), std::string::npos) << "footnotes come back as footnotes";
}

TEST(DocxLinks, OnlyWebAndMailAddressesBecomeHyperlinks) {
    const auto link = [](const std::string& text, const std::string& href) {
        return Json{{"type", "text"},
                    {"text", text},
                    {"marks", Json::array({{{"type", "link"}, {"attrs", {{"href", href}}}}})}};
    };
    // One address that may become a hyperlink and two that may not, in the same paragraph, so the
    // outcome for each can be compared in one file.
    Json tree = {{"type", "doc"},
                 {"content", Json::array({book::paragraph(Json::array({link("site", "https://example.test/a?b=1&c=2"),
                                                                       link("script", "javascript:alert(1)"),
                                                                       link("file", "file:///etc/passwd")}))})}};
    DocxRenderer renderer(details(), "2026-08-17T10:00:00Z");
    renderer.add({"d", "D", tree});
    tools::Folder folder;
    const auto file = folder.write("links.docx", renderer.finish());
    // A DOCX keeps link targets in this relationships file and not beside the text, so both the
    // accepted and the refused addresses are looked for here.
    const auto rels = tools::run("unzip -p " + quoted(file) + " word/_rels/document.xml.rels").text;
    // The ampersand of the address has to be written as an entity, since the relationships file is
    // XML.
    EXPECT_NE(rels.find("Target=\"https://example.test/a?b=1&amp;c=2\" TargetMode=\"External\""), std::string::npos)
            << rels;
    EXPECT_EQ(rels.find("javascript:"), std::string::npos);
    EXPECT_EQ(rels.find("file:"), std::string::npos);
    const auto xml = tools::run("unzip -p " + quoted(file) + " word/document.xml").text;
    // The words of a refused link must still be in the document: the address is dropped, not the
    // text.
    for (const char* text : {"site", "script", "file"})
        EXPECT_NE(xml.find(std::string(">") + text + "<"), std::string::npos) << text;
}

// ---- HTML

TEST(HtmlExport, IsOneStandalonePageWithEscapedTextAndLinkedFootnotes) {
    HtmlRenderer renderer(details());
    // One paragraph covers three risks: special characters in the text, a tag inside a footnote
    // and a script address in a link.
    Json tree = {{"type", "doc"},
                 {"content", Json::array({book::paragraph(Json::array(
                                     {book::text("a <b> & c"),
                                      book::footnote("n", "Note <i>."),
                                      {{"type", "text"},
                                       {"text", "link"},
                                       {"marks", Json::array({{{"type", "link"},
                                                               {"attrs", {{"href", "javascript:alert(1)"}}}}})}}}))})}};
    renderer.add({"d", "D", tree});
    const auto html = renderer.finish();
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("a &lt;b&gt; &amp; c"), std::string::npos);
    // The reference and the note must share one name for the jump to work. It is d1-fn-1 and does
    // not use the note's own id, n.
    EXPECT_NE(html.find("href=\"#d1-fn-1\""), std::string::npos);
    EXPECT_NE(html.find("id=\"d1-fn-1\""), std::string::npos);
    EXPECT_NE(html.find("Note &lt;i&gt;."), std::string::npos);
    // Searched in the whole page, so the address may not turn up in an attribute or in the text.
    EXPECT_EQ(html.find("javascript:"), std::string::npos);
}

} // namespace
