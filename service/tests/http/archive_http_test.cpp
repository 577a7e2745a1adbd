// The project archive over HTTP: a project exported and imported again
// comes back with the same tree, texts, statuses and cards; a refused upload
// leaves the writer's projects as they were; another writer's project does
// not export.

#include "writer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

using namespace penwold::testing;
using nlohmann::json;

namespace {

// Read in binary so the archive's bytes arrive unchanged. A file that does not open fails the test
// but does not stop it: the caller goes on with an empty string.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(PENWOLD_FIXTURES_DIR) + "/import/files/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Builds the multipart form by hand, so a test can put arbitrary bytes under any field name. The
// file name and the part's content type stay those of a zip even when the bytes are not one.
HttpReply upload(const Writer& w, const std::string& bytes, const std::string& field = "file") {
    // Must not occur inside the uploaded bytes, since a delimiter line would end the part early.
    const std::string boundary = "----penwold-test-7d1";
    HttpRequest request;
    request.verb = Verb::post;
    request.target = "/api/v1/import/archive";
    // The blank line ends the part's headers. The line break before the closing delimiter belongs
    // to the delimiter, so the file is exactly the given bytes.
    request.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field +
                   "\"; filename=\"book.zip\"\r\nContent-Type: application/zip\r\n\r\n" + bytes + "\r\n--" + boundary +
                   "--\r\n";
    request.headers = {{"Authorization", "Bearer " + w.token},
                       {"Content-Type", "multipart/form-data; boundary=" + boundary}};
    return send_request(w.port, request);
}

// The same text goes in twice, as a one-paragraph document tree and as plain text; shape compares
// the plain one.
json body_for(const std::string& text) {
    return {{"contentJson",
             {{"type", "doc"},
              {"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", text}}}}}}}}},
            {"contentText", text}};
}

// The project's tree as paths of titles, each with its place among its
// siblings and what it holds, sorted by path.
json shape(const Writer& w, const std::string& project) {
    json docs = w.documents(project, false);
    // Indexed first, so a parent is found wherever it stands in the list.
    std::map<std::string, json> by_id;
    for (const auto& d : docs) by_id[d["id"].get<std::string>()] = d;
    // Climbs from a document to its root through parentId: a Scene inside Scenes inside Part One
    // becomes "Part One/Scenes/Scene". It is a std::function because the lambda calls itself. A
    // parent that is not in the list makes at() throw.
    std::function<std::string(const json&)> path = [&](const json& d) -> std::string {
        const std::string title = d["title"].get<std::string>();
        return d["parentId"].is_null() ? title : path(by_id.at(d["parentId"].get<std::string>())) + "/" + title;
    };
    std::map<std::string, json> out;
    for (const auto& d : docs) {
        // Counts the siblings that sort earlier instead of keeping sortOrder itself: siblings at
        // 10, 20 and 30 get places 0, 1 and 2, the same as siblings at 0, 1 and 2. The copy may
        // therefore number its documents differently as long as their order holds.
        std::size_t place = 0;
        for (const auto& other : docs)
            if (other["parentId"] == d["parentId"] && other["sortOrder"] < d["sortOrder"]) ++place;
        // Ids are left out because a copy has its own. Two siblings with one title would share a
        // key and the later would replace the earlier, so tests give siblings distinct titles. A
        // missing text counts as empty, a missing synopsis as null.
        out[path(d)] = {{"place", place},
                        {"kind", d["nodeKind"]},
                        {"role", d["systemRole"]},
                        {"status", d["status"]},
                        {"text", d.value("contentText", "")},
                        {"synopsis", d.value("synopsis", json(nullptr))}};
    }
    // The map hands out its entries in path order, so two shapes compare equal whatever order the
    // service listed the documents in.
    json list = json::array();
    for (auto& [p, node] : out) {
        node["path"] = p;
        list.push_back(node);
    }
    return list;
}

// The tests share one running pair of writers, and projects made by one test are still there for
// the next. Tests therefore look projects up by id or compare counts taken before and after, and
// do not expect an empty workspace.
class ArchiveHttp : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shared = new TwoWriters(); }
    static void TearDownTestSuite() { delete shared; }
    void SetUp() override {
        alice = shared->as_alice();
        bob = shared->as_bob();
    }
    std::size_t project_count(const Writer& w) const {
        return w.ok(Verb::get, "/api/v1/workspace?lean=1")["projects"].size();
    }
    static TwoWriters* shared;
    // Placeholders until SetUp replaces them with the shared service's writers.
    Writer alice{0, ""};
    Writer bob{0, ""};
};
TwoWriters* ArchiveHttp::shared = nullptr;

TEST_F(ArchiveHttp, AnExportedProjectImportsBackWithItsTreeTextsAndCards) {
    // The spaces and the ampersand make the download's file name need percent-encoding, which the
    // content-disposition check below looks for.
    const std::string project = alice.project("Salt & Ash");
    const std::string part = alice.node(project, "Part One", "folder");
    const std::string one = alice.node(project, "Chapter 1", "document", part);
    const std::string two = alice.node(project, "Chapter 2", "document", part);
    const std::string scenes = alice.node(project, "Scenes", "folder", part);
    const std::string scene = alice.node(project, "Scene", "document", scenes);
    // A folder with nothing under it must survive the round trip too.
    alice.node(project, "Empty folder", "folder");
    // Accents and guillemets take several bytes each in UTF-8, so a text damaged on the way would
    // show in the shapes.
    alice.ok(Verb::put, "/api/v1/documents/" + one + "/content", body_for("Mara lands. «Été»"));
    alice.ok(Verb::put, "/api/v1/documents/" + scene + "/content", body_for("The tide turns."));
    alice.ok(Verb::post, "/api/v1/documents/status", json{{"documentIds", {two}}, {"status", "canon"}});
    alice.ok(Verb::post, "/api/v1/documents/" + one + "/synopsis", json{{"synopsis", "Arrival"}});
    // The card is created from an empty object and filled in by the patch, which needs the id from
    // this reply.
    auto card = alice.send(Verb::post, "/api/v1/projects/" + project + "/characters", json::object());
    ASSERT_EQ(card.status, 201) << card.body;
    const std::string mara = card.json()["createdId"].get<std::string>();
    alice.ok(Verb::patch, "/api/v1/characters/" + mara,
             json{{"name", "Mara"}, {"aliases", {"Captain"}}, {"role", "protagonist"}, {"status", "canon"}});
    // The profile is made before the export, because the copy's card is expected to have one.
    alice.ok(Verb::post, "/api/v1/characters/" + mara + "/profile", json::object());

    auto exported = alice.send(Verb::get, "/api/v1/projects/" + project + "/export/archive");
    ASSERT_EQ(exported.status, 200) << exported.body;
    EXPECT_EQ(exported.header("content-type"), std::optional<std::string>("application/zip"));
    EXPECT_NE(exported.header("content-disposition").value_or("").find("filename*=UTF-8''Salt%20%26%20Ash.zip"),
              std::string::npos);

    auto imported = upload(alice, exported.body);
    ASSERT_EQ(imported.status, 201) << imported.body;
    const std::string copy = imported.json()["projectId"].get<std::string>();
    // Importing makes a new project beside the original instead of writing over it.
    EXPECT_NE(copy, project);
    // The first document outside the brief and the system folders opens.
    json first = alice.find(copy, "id", imported.json()["firstDocumentId"].get<std::string>());
    EXPECT_EQ(first["title"], "Chapter 1");

    EXPECT_EQ(shape(alice, copy), shape(alice, project));
    json projects = alice.ok(Verb::get, "/api/v1/workspace?lean=1")["projects"];
    json original_record, copy_record;
    // Matched by id, since both projects now carry the same name.
    for (const auto& p : projects) {
        if (p["id"] == project) original_record = p;
        if (p["id"] == copy) copy_record = p;
    }
    EXPECT_EQ(copy_record["name"], "Salt & Ash");
    // Stops the test here when the count is wrong, as the next line takes the first element.
    ASSERT_EQ(copy_record["characters"].size(), 1u);
    const json& c = copy_record["characters"][0];
    EXPECT_EQ(c["name"], "Mara");
    EXPECT_EQ(c["role"], "protagonist");
    // The aliases come as a string holding JSON, so they are parsed before comparing.
    EXPECT_EQ(json::parse(c["aliasesJson"].get<std::string>()), json({"Captain"}));
    // The profile document is the copy's own, in its Characters folder.
    ASSERT_TRUE(c["profileDocument"].is_object()) << c;
    json profile = alice.find(copy, "id", c["profileDocument"]["id"].get<std::string>());
    EXPECT_EQ(profile["parentId"], alice.find(copy, "systemRole", "characters")["id"]);
}

// Chosen is the only id asked for. Its parent Part comes along in both cases, Child only while
// children are included, and the unrelated document in neither.
TEST_F(ArchiveHttp, ASelectionExportsWithItsAncestorsAndChildren) {
    const std::string project = alice.project("Selection");
    const std::string part = alice.node(project, "Part", "folder");
    const std::string chosen = alice.node(project, "Chosen", "folder", part);
    alice.node(project, "Child", "document", chosen);
    alice.node(project, "Left out");
    struct Case {
        const char* query;
        std::vector<std::string> paths;
    };
    // The empty query shows the default, which includes children.
    for (const Case& c : {Case{"", {"Part", "Part/Chosen", "Part/Chosen/Child"}},
                          Case{"&includeChildren=false", {"Part", "Part/Chosen"}}}) {
        auto exported = alice.send(Verb::get,
                                   "/api/v1/projects/" + project + "/export/archive?documentIds=" + chosen + c.query);
        ASSERT_EQ(exported.status, 200) << exported.body;
        auto imported = upload(alice, exported.body);
        ASSERT_EQ(imported.status, 201) << imported.body;
        std::vector<std::string> paths;
        // Leaves out the system folders and the brief, which the new project has besides the
        // selection. The remaining paths are already sorted, so they can be compared as a list.
        for (const auto& node : shape(alice, imported.json()["projectId"].get<std::string>()))
            if (node["role"].is_null() && node["path"] != "Project Brief") paths.push_back(node["path"]);
        EXPECT_EQ(paths, c.paths) << c.query;
    }
}

TEST_F(ArchiveHttp, ARefusedUploadSaysWhyInJsonAndCreatesNothing) {
    // Other tests in the suite may have left projects behind, so the count is compared with this
    // one and not with zero.
    const std::size_t before = project_count(alice);
    struct Case {
        std::string bytes;
        std::string field;
        // A fragment looked for inside the error text, not the whole message.
        const char* reason;
    };
    // The last row is refused for its field name: the form carries its file as "upload" where the
    // route wants "file".
    const std::vector<Case> cases = {
            {fixture("bomb-lying.zip"), "file", "inflates past"},
            {fixture("traversal.zip"), "file", "leaves its folder"},
            {fixture("many.zip"), "file", "more than 5000 entries"},
            {fixture("truncated.zip"), "file", "cut short"},
            {fixture("folder.zip"), "file", "holds no project.json"},
            {fixture("archive-missing-document.zip"), "file", "is missing"},
            {fixture("archive-salt.zip"), "upload", "file: an archive is required"},
    };
    for (const auto& c : cases) {
        auto reply = upload(alice, c.bytes, c.field);
        EXPECT_EQ(reply.status, 400) << c.reason;
        EXPECT_NE(reply.json().value("error", "").find(c.reason), std::string::npos) << reply.body;
    }
    // The archive sent as the bare body, without a form around it, is refused for its content
    // type: 415, not 400.
    HttpRequest not_a_form;
    not_a_form.verb = Verb::post;
    not_a_form.target = "/api/v1/import/archive";
    not_a_form.body = fixture("archive-salt.zip");
    not_a_form.headers = {{"Authorization", "Bearer " + alice.token}, {"Content-Type", "application/zip"}};
    auto reply = send_request(alice.port, not_a_form);
    EXPECT_EQ(reply.status, 415);
    EXPECT_TRUE(reply.json().contains("error"));
    EXPECT_EQ(project_count(alice), before);

    // Unsigned uploads never reach the reader.
    EXPECT_EQ(upload(Writer{alice.port, "not-a-token"}, fixture("archive-salt.zip")).status, 401);
}

// Bob gets 404, the answer for a project that does not exist, and not a refusal that would confirm
// it does. Alice owns the project, so her 400 comes from the parameter's value: "yes" is not
// accepted.
TEST_F(ArchiveHttp, AnotherWritersProjectDoesNotExport) {
    const std::string project = alice.project("Private");
    EXPECT_EQ(bob.send(Verb::get, "/api/v1/projects/" + project + "/export/archive").status, 404);
    EXPECT_EQ(alice.send(Verb::get, "/api/v1/projects/" + project + "/export/archive?includeChildren=yes").status, 400);
}

// Starts a service of its own, since the limits are passed in its environment at start and the
// shared one must keep its defaults.
TEST(ArchiveSettings, TheLimitsComeFromTheSettings) {
    TwoWriters service([](ServiceProcess::Options& options) {
        // The message is expected to name the configured number, so the default cannot pass by
        // accident.
        options.env["PENWOLD_SERVICE_ARCHIVE_MAX_ENTRIES"] = "2";
        options.env["PENWOLD_SERVICE_ARCHIVE_MAX_UPLOAD_BYTES"] = "8192";
    });
    Writer alice = service.as_alice();
    auto few = upload(alice, fixture("archive-salt.zip")); // three entries
    EXPECT_EQ(few.status, 400);
    EXPECT_NE(few.json().value("error", "").find("more than 2 entries"), std::string::npos) << few.body;
    // Past the limit: refused while the request comes in, or by the route
    // when only the form's own lines were left to spare.
    for (std::size_t size : {std::size_t{64 * 1024}, std::size_t{8192 + 100}}) {
        // Sizes of 65536 and 8292 bytes against a limit of 8192. The bytes are no zip at all, so
        // 413 instead of 400 shows that size is judged before content.
        auto large = upload(alice, std::string(size, 'x'));
        EXPECT_EQ(large.status, 413) << size << ": " << large.body;
    }
    // This service has seen only refused uploads, so the count can be compared with zero.
    EXPECT_EQ(alice.ok(Verb::get, "/api/v1/workspace?lean=1")["projects"].size(), 0u);
}

} // namespace
