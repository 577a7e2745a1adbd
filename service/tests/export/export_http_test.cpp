// The export routes and the publishing details over real HTTP, against a
// started service with two writers.

#include "writer.hpp"

#include <gtest/gtest.h>

using namespace penwold::testing;
using nlohmann::json;

namespace {

// The extra braces around the text node make content an array of one: nlohmann reads a list of
// string-keyed pairs as an object and other lists as an array.
json paragraph(const std::string& text) {
    return {{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", text}}}}};
}

// One service, one project and three nodes serve the whole suite, so a test that changes the
// project must put it back. The file names and bodies expected below rely on the project being
// called Spring, on its having no publishing title, and on the two saved texts staying as they
// are.
class ExportHttp : public ::testing::Test {
protected:
    // Runs once, before the first test. The folder has to exist before the nested document, whose
    // creation takes the folder's id as parent.
    static void SetUpTestSuite() {
        writers = new TwoWriters();
        const Writer alice = writers->as_alice();
        project = alice.project("Spring");
        first = alice.node(project, "One");
        folder = alice.node(project, "Part", "folder");
        nested = alice.node(project, "Nested", "document", folder);
        save(alice, first, "First words.");
        save(alice, nested, "Nested words.");
    }
    static void TearDownTestSuite() {
        delete writers;
        writers = nullptr;
    }
    // Sends the tree and its plain text together, both made from the same string so that they
    // agree.
    static void save(const Writer& w, const std::string& id, const std::string& text) {
        w.ok(Verb::put, "/api/v1/documents/" + id + "/content",
             json{{"contentJson", {{"type", "doc"}, {"content", {paragraph(text)}}}}, {"contentText", text}});
    }
    // The query is appended as it stands, so callers must percent-encode it themselves, as the
    // styleOverride cases do.
    static std::string export_target(const std::string& query) {
        return "/api/v1/projects/" + project + "/export?" + query;
    }
    // Writes the form by hand: every part is a delimiter line, its headers, a blank line and the
    // value. An empty cover means no cover part at all. The cover type is merely what the part
    // declares, so a test can pair it with whatever bytes it likes.
    static std::string multipart(const std::vector<std::pair<std::string, std::string>>& fields,
                                 const std::string& cover = "", const std::string& cover_type = "image/png") {
        std::string body;
        for (const auto& [name, value] : fields)
            body += "--b0undary\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
        if (!cover.empty())
            body += "--b0undary\r\nContent-Disposition: form-data; name=\"cover\"; filename=\"cover.png\"\r\n"
                    "Content-Type: " +
                    cover_type + "\r\n\r\n" + cover + "\r\n";
        // The two dashes after the boundary mark the end of the form; a body without them counts
        // as cut off.
        return body + "--b0undary--\r\n";
    }
    // The boundary named in the header must stay the same as the one written by multipart(), or
    // the service would find no parts in the body.
    static HttpReply post_form(const Writer& w, const std::string& body) {
        HttpRequest request;
        request.verb = Verb::post;
        request.target = "/api/v1/projects/" + project + "/export";
        request.body = body;
        request.headers = {{"Authorization", "Bearer " + w.token},
                           {"Content-Type", "multipart/form-data; boundary=b0undary"}};
        return send_request(w.port, request);
    }

    // GoogleTest creates a new fixture object for every test, so what the suite shares has to be
    // static.
    static TwoWriters* writers;
    static std::string project, first, folder, nested;
};

TwoWriters* ExportHttp::writers = nullptr;
std::string ExportHttp::project, ExportHttp::first, ExportHttp::folder, ExportHttp::nested;

TEST_F(ExportHttp, EachFormatComesBackAsAFileNamedAfterTheProject) {
    const struct {
        const char* format;
        const char* type;
        const char* name;
        // The opening bytes of the body: a DOCX is a ZIP archive and so begins with PK.
        std::string starts;
    } cases[] = {
            {"markdown", "text/markdown; charset=utf-8", "Spring.md", "First words."},
            {"html", "text/html; charset=utf-8", "Spring.html", "<!DOCTYPE html>"},
            {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "Spring.docx", "PK"},
            {"pdf", "application/pdf", "Spring.pdf", "%PDF-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const auto reply = writers->as_alice().send(Verb::get, export_target(std::string("format=") + c.format));
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.header("content-type"), c.type);
        // A missing header becomes an empty string, in which the name is not found, so the check
        // fails instead of reading an empty optional.
        EXPECT_NE(reply.header("content-disposition").value_or("").find(std::string("filename=\"") + c.name + "\""),
                  std::string::npos);
        // Searching backwards from position 0 can match at the very start only, which makes this a
        // prefix test.
        EXPECT_EQ(reply.body.rfind(c.starts, 0), 0u);
    }
}

TEST_F(ExportHttp, TheWholeProjectOrTheSelectionWithOrWithoutWhatIsNested) {
    const Writer alice = writers->as_alice();
    // The order of documentIds decides the order of the output: nested before first gives the
    // nested words first. A folder has no text of its own, so selecting it alone gives status 200
    // with an empty body, and includeChildren brings in the document inside it.
    const struct {
        std::string query;
        std::string expected;
    } cases[] = {
            {"format=markdown", "First words.\n\nNested words.\n"},
            {"format=markdown&documentIds=" + nested + "," + first, "Nested words.\n\nFirst words.\n"},
            {"format=markdown&documentIds=" + folder + "&includeChildren=true", "Nested words.\n"},
            {"format=markdown&documentIds=" + folder, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto reply = alice.send(Verb::get, export_target(c.query));
        ASSERT_EQ(reply.status, 200) << reply.body;
        // The whole body is compared, so the blank line between documents and the single newline
        // at the end count too.
        EXPECT_EQ(reply.body, c.expected);
    }
}

TEST_F(ExportHttp, BadParametersAreRefusedWithAClearError) {
    const Writer alice = writers->as_alice();
    // Each error is a fragment of the message and starts with the parameter at fault. Of the two
    // encoded styles, %7Bnot decodes to {not, which does not parse, while the other decodes to
    // {"typography":3}, which is valid JSON of the wrong shape.
    const struct {
        std::string query;
        std::string error;
    } cases[] = {
            {"", "format: is required"},
            {"format=rtf", "format: must be one of"},
            {"format=pdf&pageSize=a5", "pageSize: must be"},
            {"format=pdf&pageNumbers=top", "pageNumbers: must be"},
            {"format=pdf&styleOverride=%7Bnot", "styleOverride: is not JSON"},
            {"format=pdf&styleOverride=%7B%22typography%22%3A3%7D", "styleOverride: typography must be an object"},
            {"format=pdf&showFirstPageNumber=maybe", "showFirstPageNumber: must be"},
            {"format=docx&documentIds=nope", "documentIds: the project holds no document nope"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto reply = alice.send(Verb::get, export_target(c.query));
        EXPECT_EQ(reply.status, 400);
        EXPECT_NE(reply.json().value("error", "").find(c.error), std::string::npos) << reply.body;
    }
}

TEST_F(ExportHttp, AnotherWritersProjectIsNotFound) {
    const Writer bob = writers->as_bob();
    // Bob gets 404 rather than a refusal of access, so the reply does not tell him that the
    // project exists. Export by GET, export by form and the publishing change must agree on this.
    EXPECT_EQ(bob.send(Verb::get, export_target("format=html")).status, 404);
    EXPECT_EQ(post_form(bob, multipart({{"title", "Mine"}})).status, 404);
    EXPECT_EQ(bob.send(Verb::patch, "/api/v1/projects/" + project + "/publishing", json{{"title", "Mine"}}).status,
              404);
}

TEST_F(ExportHttp, TheEpubFormTakesTitleAuthorAndACoverAndRefusesBadCovers) {
    const Writer alice = writers->as_alice();
    // The eight signature bytes of a PNG followed by filler. It is no real image, yet the form is
    // accepted with it.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
    const auto good =
            post_form(alice, multipart({{"title", "  Spring  "}, {"author", "Ana"}, {"includeChildren", "true"}}, png));
    ASSERT_EQ(good.status, 200) << good.body;
    EXPECT_EQ(good.header("content-type"), "application/epub+zip");
    EXPECT_NE(good.header("content-disposition").value_or("").find("filename=\"Spring.epub\""), std::string::npos);
    // An EPUB must begin with an uncompressed entry named mimetype. A ZIP local header takes 30
    // bytes; the name (8 bytes) and the content (20 bytes) follow directly, 28 in all. An extra
    // field or compression in that entry would shift or change these bytes.
    EXPECT_EQ(good.body.substr(30, 28), "mimetypeapplication/epub+zip");

    // The second cover is 3145728 filler bytes (3 times 1024 times 1024) plus the 12 bytes of png,
    // so it passes the limit by 12. The last body has neither a blank line after its headers nor a
    // closing delimiter.
    const struct {
        std::string body;
        std::string error;
    } refused[] = {
            {multipart({{"title", "Spring"}}, "GIF89a....", "image/gif"),
             "cover: the cover must be a PNG or JPEG image"},
            {multipart({{"title", "Spring"}}, png + std::string(3145728, 'x')), "cover: the cover is larger than 3 MB"},
            {multipart({{"title", "   "}}), "title: must not be blank"},
            {"--b0undary\r\nbroken", "the form data is malformed"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.error);
        const auto reply = post_form(alice, r.body);
        EXPECT_EQ(reply.status, 400);
        EXPECT_NE(reply.json().value("error", "").find(r.error), std::string::npos) << reply.body;
    }
}

// The web version links /api/export and /api/export/pdf on the service's own origin.
TEST_F(ExportHttp, TheWebAddressesOfThePageAreAnsweredToo) {
    const Writer alice = writers->as_alice();
    // These routes take the project from the projectId parameter instead of the path, so leaving
    // it out is an error of its own, answered with 400 below.
    auto reply = alice.send(Verb::get, "/api/export?projectId=" + project + "&format=markdown&documentIds=" + first);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, "First words.\n");
    reply = alice.send(Verb::get, "/api/export/pdf?projectId=" + project + "&style=paperback-draft&pageSize=digest");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("content-type"), "application/pdf");
    EXPECT_EQ(alice.send(Verb::get, "/api/export?format=markdown").status, 400);
    EXPECT_EQ(writers->as_bob().send(Verb::get, "/api/export?projectId=" + project + "&format=html").status, 404);
    // No token is passed here, hence 401; Bob's valid token in the line above gets 404 instead.
    EXPECT_EQ(http_get(writers->service->port(), "/api/export?projectId=" + project + "&format=html").status, 401);

    HttpRequest request;
    request.verb = Verb::post;
    request.target = "/api/export";
    // On this route the project id and the format travel as form fields. The request is built here
    // because post_form() has the other address fixed in it.
    request.body = multipart({{"projectId", project}, {"title", "Spring"}, {"format", "epub"}});
    request.headers = {{"Authorization", "Bearer " + alice.token},
                       {"Content-Type", "multipart/form-data; boundary=b0undary"}};
    const auto epub = send_request(alice.port, request);
    ASSERT_EQ(epub.status, 200) << epub.body;
    EXPECT_EQ(epub.header("content-type"), "application/epub+zip");
}

TEST_F(ExportHttp, PublishingDetailsAreMergedStoredAndUsedByTheExport) {
    const Writer alice = writers->as_alice();
    const std::string target = "/api/v1/projects/" + project + "/publishing";
    // Three fields go in and two come back: the title is trimmed, the en dashes of the ISBN become
    // hyphens, and the date is dropped without an error because its month has one digit.
    auto reply = alice.ok(Verb::patch, target,
                          json{{"title", " The Spring Book "},
                               {"isbn", "978\u20130\u2013306\u201340615\u20137"},
                               {"publicationDate", "2026-8-17"}});
    EXPECT_EQ(reply["publishing"], (json{{"title", "The Spring Book"}, {"isbn", "978-0-306-40615-7"}}));
    // A null clears the ISBN, and the title, which is not mentioned, keeps its stored value.
    reply = alice.ok(Verb::patch, target, json{{"author", "Ana"}, {"isbn", nullptr}});
    EXPECT_EQ(reply["publishing"], (json{{"title", "The Spring Book"}, {"author", "Ana"}}));
    const auto stored = alice.find(project, "id", project);
    const auto projects = alice.ok(Verb::get, "/api/v1/workspace?projectId=" + project + "&lean=1")["projects"];
    ASSERT_EQ(projects.size(), 1u);
    // The workspace carries the details as JSON text inside JSON, so they are parsed a second
    // time. Comparing objects keeps the order of the keys out of it.
    EXPECT_EQ(json::parse(projects[0]["publishingJson"].get<std::string>()),
              (json{{"title", "The Spring Book"}, {"author", "Ana"}}));
    // The publishing title now takes the place of the project's name, both in the page and in the
    // file name.
    const auto html = alice.send(Verb::get, export_target("format=html"));
    EXPECT_NE(html.body.find("<title>The Spring Book</title>"), std::string::npos);
    EXPECT_NE(html.header("content-disposition").value_or("").find("The Spring Book.html"), std::string::npos);
    // A title of the wrong type is refused, unlike the malformed date above, which was dropped. A
    // body that is not an object is refused as well.
    EXPECT_EQ(alice.send(Verb::patch, target, json{{"title", 3}}).status, 400);
    EXPECT_EQ(alice.send(Verb::patch, target, json::array()).status, 400);
    // Back to none, for the other cases.
    alice.ok(Verb::patch, target, json{{"title", nullptr}, {"author", nullptr}});
}

} // namespace
