/*
 * Checks what the static site handler answers for a path: a file's bytes with its content type,
 * the page for a path it doesn't know, or a plain 404. Each test starts from a fresh temporary
 * folder holding a small build under dist, with one file beside it that must stay unreachable. The
 * handler is called directly, without a server, and its status, headers and body are compared.
 */
#include "temp_dir.hpp"
#include "web/static_site.hpp"

#include <gtest/gtest.h>

using namespace penwold;

namespace {

class StaticSiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("dist/index.html", "<!doctype html><title>Penwold</title>");
        dir.write("dist/assets/app.css", "body{}");
        dir.write("dist/assets/main.js", "console.log(1)");
        dir.write("dist/assets/font.woff2", "wOF2");
        dir.write("dist/favicon.ico", "ico");
        dir.write("secret.txt", "outside");
        // The link sits inside dist and its request path has no dots, so the path text alone looks
        // harmless; the target must be resolved to see that it lies outside.
        std::filesystem::create_symlink(dir.path() / "secret.txt", dir.path() / "dist/assets/link.txt");
    }
    TempDir dir;
};

TEST_F(StaticSiteTest, ServesFilesWithFallbackToThePage) {
    web::StaticSite site(dir.path() / "dist", {"https://avatars.example"});
    struct Case {
        const char* path;
        http::Status status;
        const char* content_type;
        const char* body;
    };
    // An unknown path is a 200 with the page, while a path that climbs out is a 404. A lone dot
    // segment is refused too, though /assets/./app.css would resolve to a file in the build.
    const Case cases[] = {
            {"/", http::Status::ok, "text/html; charset=utf-8", "<!doctype html><title>Penwold</title>"},
            {"/index.html", http::Status::ok, "text/html; charset=utf-8", "<!doctype html><title>Penwold</title>"},
            {"/assets/app.css", http::Status::ok, "text/css; charset=utf-8", "body{}"},
            {"//assets/app.css", http::Status::ok, "text/css; charset=utf-8", "body{}"},
            {"/assets/main.js", http::Status::ok, "text/javascript; charset=utf-8", "console.log(1)"},
            {"/assets/font.woff2", http::Status::ok, "font/woff2", "wOF2"},
            {"/favicon.ico", http::Status::ok, "application/octet-stream", "ico"},
            // Unknown paths and folders get the page, which routes itself.
            {"/projects/abc", http::Status::ok, "text/html; charset=utf-8", "<!doctype html><title>Penwold</title>"},
            {"/assets", http::Status::ok, "text/html; charset=utf-8", "<!doctype html><title>Penwold</title>"},
            // Nothing outside the build folder, by name or through a link.
            {"/../secret.txt", http::Status::not_found, "text/plain; charset=utf-8", "not found"},
            {"/assets/../../secret.txt", http::Status::not_found, "text/plain; charset=utf-8", "not found"},
            {"/assets/./app.css", http::Status::not_found, "text/plain; charset=utf-8", "not found"},
            {"/assets\\..\\..\\secret.txt", http::Status::not_found, "text/plain; charset=utf-8", "not found"},
            {"/assets/link.txt", http::Status::not_found, "text/plain; charset=utf-8", "not found"},
    };
    for (const auto& c : cases) {
        auto res = site.serve(c.path, false);
        EXPECT_EQ(res.result(), c.status) << c.path;
        EXPECT_EQ(res[http::beast_http::field::content_type], c.content_type) << c.path;
        EXPECT_EQ(res.body(), c.body) << c.path;
    }
}

TEST_F(StaticSiteTest, CarriesTheContentPolicy) {
    web::StaticSite site(dir.path() / "dist", {"https://avatars.example"});
    auto res = site.serve("/", false);
    std::string csp(res["Content-Security-Policy"]);
    EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
    // The origin given to the constructor must come out as the last image source; the closing
    // semicolon pins that.
    EXPECT_NE(csp.find("img-src 'self' data: https://avatars.example;"), std::string::npos);
    // The semicolon right after 'self' shows that no further script source follows.
    EXPECT_NE(csp.find("script-src 'self';"), std::string::npos);
    EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
    auto head = site.serve("/", true);
    EXPECT_TRUE(head.body().empty());
    // A HEAD answer has no body but announces the length a GET would send, so the size comes from
    // the earlier answer.
    EXPECT_EQ(head[http::beast_http::field::content_length], std::to_string(res.body().size()));
}

TEST_F(StaticSiteTest, MissingBuildAnswersNotFoundWithAReason) {
    // Constructing the site on a folder that doesn't exist must succeed; the lack shows in
    // has_index and in the answer.
    web::StaticSite site(dir.path() / "no-such-dist", {});
    EXPECT_FALSE(site.has_index());
    auto res = site.serve("/", false);
    EXPECT_EQ(res.result(), http::Status::not_found);
    EXPECT_NE(res.body().find("interface is not built"), std::string::npos);
}

} // namespace
