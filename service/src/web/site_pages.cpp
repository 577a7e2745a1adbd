/*
 * Builds four fixed HTML pages in memory and wraps the requested one in a response with strict
 * browser headers. The path picks the text, a shared template turns it into a full document, and
 * the headers are added once at the end for whichever page was chosen. No files are read and no
 * state is kept between calls, so changing a page means rebuilding the service. The template's
 * inline style and the policy header depend on each other and must change together.
 */
#include "web/site_pages.hpp"

#include "http/json_reply.hpp"

#include <string>

namespace penwold::web {

namespace {

// Puts the title in twice, as the tab title and as the heading: "Privacy" gives "Privacy ·
// Penwold" in the tab and a plain "Privacy" above the text. Both arguments are inserted as they
// are, with no escaping, so they must already be valid HTML. The views are only read during the
// call and the result owns its text, which is why callers may pass temporaries.
std::string page(std::string_view title, std::string_view body) {
    std::string html;
    html += "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
            "<title>";
    html += title;
    // The style sits in the page because the policy header sent with it allows inline styles but
    // no style sheet from a URL. The "·" is not ASCII, so the page relies on the UTF-8 charset
    // being declared.
    html += " · Penwold</title><style>"
            "body{font:16px/1.6 system-ui,sans-serif;color:#1f2328;background:#faf8f5;margin:0}"
            "main{max-width:40rem;margin:3rem auto;padding:0 1.25rem}"
            "h1{font-size:1.6rem;margin:0 0 1rem}h2{font-size:1.1rem;margin:2rem 0 .5rem}"
            "</style></head><body><main><h1>";
    html += title;
    html += "</h1>\n";
    html += body;
    html += "\n</main></body></html>\n";
    return html;
}

} // namespace

// Paths must match exactly: "/docs/" or "/docs?x=1" gives nullopt, so any query has to be cut off
// before the call.
std::optional<http::Response> site_page(std::string_view path, std::string_view version) {
    std::string html;
    if (path == "/changelog") {
        // The version is copied into a std::string so that `+` can join it to the literals; only
        // this page uses it. With "1.2.0" the heading reads "Penwold 1.2.0".
        html = page("Release notes",
                    "<h2>Penwold " + std::string(version) +
                            "</h2>"
                            "<p>The first release of the Penwold service: accounts with sign-in from the desktop "
                            "app and the browser, projects with their brief and story-bible folders, and the "
                            "workspace on the web.</p>");
    } else if (path == "/docs") {
        // The ids `the-scan` and `the-brief` are link targets, as in "/docs#the-scan", so renaming
        // one breaks links to that section. The text also states concrete behaviour, such as the
        // two-second save delay, the shortcuts and the file locations, and has to be updated when
        // those change.
        html = page("Help and docs",
                    "<p>Penwold is a quiet place to write a book: projects hold documents in folders, "
                    "the brief says where the book is going, and the cards keep its people, places and "
                    "sources.</p>"
                    "<h2 id=\"the-scan\">The Scan</h2>"
                    "<p>A Scan lets the assistant read a document and fill in the project's cards: the "
                    "characters, locations and periods it meets. It uses your own AI provider key and "
                    "reads only the document (or the selection) you scan.</p>"
                    "<h2 id=\"the-brief\">The Brief</h2>"
                    "<p>The Brief is where you say what the book should be, where it is going and what "
                    "must not be lost. The assistant reads it to tell you when a chapter drifts from "
                    "it.</p>"
                    "<h2>Getting started</h2>"
                    "<p>Sign in from the desktop app or the browser, start a project, and create a document. "
                    "Everything you type is saved to the service two seconds after you stop; the status at the "
                    "top of the window says when it has arrived.</p>"
                    "<h2>Closing and quitting</h2>"
                    "<p>When you close the desktop window or quit, text still waiting is sent first. If the "
                    "service cannot be reached, the app asks before it quits: keep the window open and it keeps "
                    "trying.</p>"
                    "<h2>Keyboard</h2>"
                    "<p>Ctrl+N new document · Ctrl+F find · Ctrl+Z undo · Ctrl+Shift+Z redo · Ctrl+R reload · "
                    "Ctrl+Q quit. Edit › Undo and Redo in the menu share the editor's history with the keys.</p>"
                    "<h2>Your files</h2>"
                    "<p>The desktop app keeps its settings in <code>~/.config/penwold/host.json</code>, its log in "
                    "<code>~/.local/state/penwold/Penwold.log</code> and your sign-in in the system keyring. "
                    "Your projects live on the service.</p>");
    } else if (path == "/terms") {
        html = page("Terms of use",
                    "<p>This Penwold service is run by its operator, who sets the terms under which "
                    "accounts are offered. Your projects and documents are yours; the service stores them "
                    "so that you can reach them from the desktop app and the browser.</p>"
                    "<p>The software is provided as it is, without warranty of any kind.</p>");
    } else if (path == "/privacy") {
        // These sentences make definite statements about stored data, cookies and analytics, so a
        // change to any of those needs a matching change here.
        html = page("Privacy", "<p>The service keeps what it needs to run your account: your email address, your "
                               "name, a one-way hash of your password (never the password itself), and the projects "
                               "and documents you write. Sign-in tokens are stored only as hashes.</p>"
                               "<p>It sets cookies only to keep you signed in to its own pages. It runs no analytics "
                               "and shares nothing with third parties.</p>");
    } else {
        // Leaves before a response exists, so the caller can tell "not one of these pages" from a
        // reply and try something else.
        return std::nullopt;
    }
    auto res = http::text_reply(http::Status::ok, html, "text/html; charset=utf-8");
    // `default-src 'none'` blocks scripts, images and fonts, so adding any of them to a page also
    // needs a new source here. Without the `style-src` entry the browser would ignore the
    // template's style block. `frame-ancestors` is spelled out because `default-src` does not
    // cover it.
    res.set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'");
    res.set("X-Content-Type-Options", "nosniff");
    return res;
}

} // namespace penwold::web
