/*
 * Answers the export requests for a project and the edits to its publishing details. A GET query
 * and a multipart form are both reduced to one Request, which export_project() checks, matches
 * with a renderer and runs over the chosen documents before replying with the file as an
 * attachment. Handlers are wrapped by guarded(), so the helpers simply throw base::Error for bad
 * input and need no reply code of their own. The project is looked up under the calling user's id
 * before any document content is read.
 */
#include "export/export_routes.hpp"

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/log.hpp"
#include "base/strings.hpp"
#include "export/docx.hpp"
#include "export/epub.hpp"
#include "export/html.hpp"
#include "export/markdown.hpp"
#include "export/multipart.hpp"
#include "export/pdf.hpp"
#include "export/publishing.hpp"
#include "http/error_reply.hpp"
#include "http/form.hpp"
#include "http/json_reply.hpp"
#include "http/strings.hpp"

#include <chrono>
#include <map>
#include <set>

namespace penwold::exporting {

namespace {

using base::Error;
using base::ErrorKind;

// Returned rather than thrown, so that callers write "throw bad(...)" and the compiler sees that
// the path ends there.
Error bad(const std::string& field, const std::string& message) {
    return std::move(Error(ErrorKind::bad_input, message).at(field));
}

// Turns errors the client can act on into replies and lets faults travel on to the caller.
// Exceptions of other types are not caught here, so a handler has to report bad input as
// base::Error. The wrapped handler is called through a const lambda and must therefore be callable
// as const.
template <class Handler>
api::ApiRouter::Handler guarded(Handler handler) {
    return [handler = std::move(handler)](api::ApiContext& ctx, const http::PathParams& params) -> http::Response {
        try {
            return handler(ctx, params);
        } catch (const Error& error) {
            if (http::is_fault(error.kind())) throw;
            return http::error_reply(error);
        }
    };
}

// What an export request asks for, whichever way it came.
struct Request {
    std::string format;
    std::vector<std::string> document_ids; // empty: the whole project
    bool include_children = false;
    // Raw text values by name. Both readers fill this with emplace, so the first value wins when a
    // name is repeated.
    std::map<std::string, std::string> fields;
    std::optional<CoverImage> cover;
    std::string cover_name;
};

// Splits on commas, trims each piece and drops the empty ones: "a, b,,c" gives a, b and c. Order
// and duplicates are kept; chosen_documents() deals with repeats.
std::vector<std::string> id_list(const std::string& text) {
    std::vector<std::string> ids;
    std::size_t at = 0;
    // The bound includes the size itself because a trailing comma leaves the position there: for
    // "a," it becomes 2, substr(2) is still valid and yields an empty piece, and the loop ends.
    while (at <= text.size()) {
        const auto comma = text.find(',', at);
        const std::string id = base::trim(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (!id.empty()) ids.push_back(id);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return ids;
}

// An absent field takes the fallback, but one that is present and empty means false. The match is
// exact, so "True" is refused rather than guessed at.
bool flag(const std::map<std::string, std::string>& fields, const std::string& name, bool fallback) {
    const auto it = fields.find(name);
    if (it == fields.end()) return fallback;
    if (it->second == "true" || it->second == "1") return true;
    if (it->second == "false" || it->second == "0" || it->second.empty()) return false;
    throw bad(name, "must be \"true\" or \"false\"");
}

// A missing field and an empty one look the same here. Where the difference matters, callers ask
// fields.count() instead.
std::string field(const std::map<std::string, std::string>& fields, const std::string& name) {
    const auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

// Reads from r.fields, so it may run only after the reader has filled them.
void common(Request& r) {
    r.document_ids = id_list(field(r.fields, "documentIds"));
    r.include_children = flag(r.fields, "includeChildren", false);
}

Request query_request(const api::ApiContext& ctx) {
    const auto query = http::parse_query(ctx.target.query);
    if (!query) throw Error(ErrorKind::bad_input, "the query string is malformed");
    Request r;
    for (const auto& [name, value] : query->pairs()) r.fields.emplace(name, value);
    // Stays empty when the query names no format, and export_project() then refuses the request.
    // The form reader falls back to epub instead.
    r.format = field(r.fields, "format");
    common(r);
    return r;
}

// The image type is judged by its leading bytes, so the type declared in the form plays no part.
// The size check makes a file shorter than the signature fail.
bool is_png(std::string_view b) {
    return b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8);
}
bool is_jpeg(std::string_view b) {
    return b.size() >= 3 && b.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3);
}

Request form_request(const api::ApiContext& ctx) {
    const auto type = ctx.request[http::beast_http::field::content_type];
    const auto boundary = multipart_boundary(http::to_std(type));
    if (!boundary) throw Error(ErrorKind::unsupported_media, "the export form must be multipart/form-data");
    const auto parts = parse_multipart(ctx.request.body(), *boundary);
    if (!parts) throw Error(ErrorKind::bad_input, "the form data is malformed");
    Request r;
    for (const auto& part : *parts) {
        // Only a part with a file name counts as an upload; a plain text field called "cover"
        // falls through to the other fields.
        if (part.name == "cover" && part.filename) {
            if (part.body.empty()) continue; // no file chosen
            if (part.body.size() > kCoverLimit) throw bad("cover", "the cover is larger than 3 MB");
            if (is_png(part.body))
                r.cover = CoverImage{"image/png", part.body};
            else if (is_jpeg(part.body))
                r.cover = CoverImage{"image/jpeg", part.body};
            else
                throw bad("cover", "the cover must be a PNG or JPEG image");
            r.cover_name = *part.filename;
            continue;
        }
        // A repeated text field keeps its first value, whereas a repeated cover file replaces the
        // one before it.
        r.fields.emplace(part.name, part.body);
    }
    r.format = field(r.fields, "format");
    if (r.format.empty()) r.format = "epub";
    common(r);
    return r;
}

// The documents to export, in reading order: the whole project (without the
// system folders' cards and profiles, and without the brief, which is the
// writer's plan rather than the book), or the selection in its order, each
// followed by what is nested under it when asked.
std::vector<const store::DocumentRecord*> chosen_documents(const store::ProjectRecord& project, const Request& r) {
    // These maps and the result hold pointers into project.documents, so the project must outlive
    // them and its list must not change meanwhile.
    std::map<std::string, const store::DocumentRecord*> by_id;
    std::map<std::string, std::vector<const store::DocumentRecord*>> kids;
    for (const auto& d : project.documents) {
        by_id[d.id] = &d;
        // Top-level documents are filed under the empty string, which is where the walk of the
        // whole project starts. Siblings keep the order they have in project.documents.
        kids[d.parent_id.value_or("")].push_back(&d);
    }
    std::vector<const store::DocumentRecord*> out;
    std::set<std::string> taken;
    // Folders are never put out themselves; the walk only passes through them to reach their
    // documents. The set lets each id through once: if A contains B and both are selected with
    // children, the result is A, B and not A, B, B.
    const auto take = [&](const store::DocumentRecord* d) {
        if (d->node_kind == "document" && taken.insert(d->id).second) out.push_back(d);
    };
    // Goes by title, but only at the top level, so a nested chapter that happens to carry the same
    // title is still exported.
    const auto brief = [](const store::DocumentRecord* d) {
        return !d->parent_id && d->node_kind == "document" &&
               (d->title == store::kBriefTitle || d->title == store::kSketchTitle);
    };
    // A lambda cannot name itself, so it receives itself as an argument to recurse. Looking up a
    // leaf in kids adds an empty entry, which is harmless during the loops because inserting into
    // a std::map leaves references to its other entries valid.
    const auto walk = [&](const auto& self, const std::string& parent) -> void {
        for (const auto* d : kids[parent]) {
            // Skipping happens before the descent, so whatever is nested under a skipped entry is
            // left out too.
            if (d->system_role || (parent.empty() && brief(d))) continue;
            take(d);
            self(self, d->id);
        }
    };
    if (r.document_ids.empty()) {
        walk(walk, "");
        return out;
    }
    for (const auto& id : r.document_ids) {
        const auto it = by_id.find(id);
        if (it == by_id.end()) throw bad("documentIds", "the project holds no document " + id);
        // A document named outright is taken without the walk's filters, so the brief or a system
        // document can be exported by asking for it. Selecting a folder adds nothing unless its
        // children are asked for as well.
        take(it->second);
        if (r.include_children) walk(walk, id);
    }
    return out;
}

std::string now_stamp() {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::string stamp = base::format_timestamp(now);
    // dcterms:modified takes whole seconds.
    if (const auto dot = stamp.find('.'); dot != std::string::npos) stamp = stamp.substr(0, dot) + "Z";
    return stamp;
}

BookDetails book_details(const store::ProjectRecord& project) {
    const auto details = read_publishing(project.publishing_json);
    BookDetails b;
    // The project's name stands in only when the key is absent. A title stored as an empty string
    // stays empty, and the EPUB export then refuses it unless the request brings its own.
    b.title = details.value("title", project.name);
    b.author = details.value("author", "");
    b.language = project.language.empty() ? "en" : project.language;
    b.isbn = details.value("isbn", "");
    b.publisher = details.value("publisher", "");
    b.publication_date = details.value("publicationDate", "");
    b.series_name = details.value("seriesName", "");
    b.series_index = details.value("seriesIndex", 0);
    b.description = details.value("description", "");
    b.identifier = project.id;
    return b;
}

PdfOptions pdf_options(const Request& r, const ExportSettings& settings) {
    PdfOptions o;
    o.hyphenation_folder = settings.hyphenation_folder;
    const std::string style = field(r.fields, "style");
    // An unknown style quietly becomes the reading copy, unlike an unknown page size or page
    // number choice, which is refused below.
    o.preset = known_preset(style) ? style : "reading-copy";
    o.style = preset_style(o.preset);
    const std::string size = field(r.fields, "pageSize");
    if (!size.empty() && size != "a4" && size != "letter" && size != "digest")
        throw bad("pageSize", "must be \"a4\", \"letter\" or \"digest\"");
    o.page_size = size.empty() ? "a4" : size;
    const std::string numbers = field(r.fields, "pageNumbers");
    if (numbers.empty() || numbers == "footer-center")
        o.page_numbers = PageNumbers::footer_center;
    else if (numbers == "none")
        o.page_numbers = PageNumbers::none;
    else if (numbers == "footer-outer")
        o.page_numbers = PageNumbers::footer_outer;
    else
        throw bad("pageNumbers", "must be \"none\", \"footer-center\" or \"footer-outer\"");
    o.show_first_page_number = flag(r.fields, "showFirstPageNumber", false);
    // Applied last, since it adjusts the style the preset has just supplied. The test is for
    // presence, so an empty override is still passed on to be judged there.
    if (r.fields.count("styleOverride")) o.style = apply_override(o.style, field(r.fields, "styleOverride"));
    return o;
}

// A file name for Content-Disposition: the title without path or control characters.
std::string file_stem(const std::string& title) {
    std::string out;
    // The bytes are read as unsigned because those of a UTF-8 sequence are 0x80 and above; as
    // signed values they would fall below 0x20 and be dropped as control characters.
    for (unsigned char c : title) {
        if (c < 0x20 || c == '/' || c == '\\' || c == '"' || c == ':' || c == '*' || c == '?' || c == '<' || c == '>' ||
            c == '|')
            continue;
        out += static_cast<char>(c);
    }
    // Trimmed after the removal, which can expose spaces: "? Night" first becomes " Night" and
    // then "Night". A title with nothing left gets a fixed name, so the file is never just an
    // extension.
    out = base::trim(out);
    return out.empty() ? "penwold" : out;
}

http::Response file_reply(std::string body, const std::string& content_type, const std::string& name) {
    http::Response res{http::Status::ok, 11};
    res.set(http::beast_http::field::content_type, content_type);
    res.set(http::beast_http::field::cache_control, "no-store");
    std::string ascii;
    // Works byte by byte, so a two-byte letter becomes two underscores. This is the fallback for
    // clients that ignore filename*, which carries the full name. The name goes between quotes
    // unescaped and must hold none; file_stem() removes them.
    for (unsigned char c : name) ascii += c < 0x80 ? static_cast<char>(c) : '_';
    res.set(http::beast_http::field::content_disposition,
            "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + http::percent_encode(name));
    res.body() = std::move(body);
    // Sets the length header from the body, so it has to come after the body is in place.
    res.prepare_payload();
    return res;
}

http::Response export_project(store::WorkspaceStore& store, const ExportSettings& settings, api::ApiContext& ctx,
                              const std::string& project_id, Request r) {
    // The format is checked before the store is touched, so a mistyped request costs no reads. The
    // chain of branches below relies on this set: its final else can only mean html, and a format
    // added here needs a branch there.
    static const std::set<std::string> formats = {"pdf", "epub", "docx", "markdown", "html"};
    if (r.format.empty()) throw bad("format", "is required");
    if (r.format == "archive" || r.format == "zip")
        throw bad("format", "the archive is exported at /api/export/archive");
    if (!formats.count(r.format))
        throw bad("format", "must be one of \"pdf\", \"epub\", \"docx\", \"markdown\" and \"html\"");

    auto projects = store.projects(ctx.user_id, project_id, false);
    if (projects.empty()) throw Error(ErrorKind::not_found, "project not found");
    // Refers into the projects list, as do the document pointers chosen further down, so that list
    // must stay alive and unchanged until the export is done.
    const store::ProjectRecord& project = projects.front();
    BookDetails details = book_details(project);

    std::unique_ptr<Renderer> renderer;
    std::string content_type, extension;
    if (r.format == "pdf") {
        renderer = std::make_unique<PdfRenderer>(pdf_options(r, settings), details);
        content_type = "application/pdf";
        extension = ".pdf";
    } else if (r.format == "epub") {
        const std::string title = base::trim(field(r.fields, "title"));
        const std::string author = base::trim(field(r.fields, "author"));
        // Only the EPUB export lets the request replace the title and author, and nothing is
        // stored. A title sent blank is refused rather than replaced by the project's. The new
        // title also names the downloaded file, because details is read again at the end.
        if (r.fields.count("title")) details.title = title;
        if (r.fields.count("author")) details.author = author;
        if (details.title.empty()) throw bad("title", "must not be blank");
        renderer = std::make_unique<EpubRenderer>(details, r.cover, now_stamp());
        content_type = "application/epub+zip";
        extension = ".epub";
    } else if (r.format == "docx") {
        renderer = std::make_unique<DocxRenderer>(details, now_stamp());
        content_type = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
        extension = ".docx";
    } else if (r.format == "markdown") {
        renderer = std::make_unique<MarkdownRenderer>();
        content_type = "text/markdown; charset=utf-8";
        extension = ".md";
    } else {
        renderer = std::make_unique<HtmlRenderer>(details);
        content_type = "text/html; charset=utf-8";
        extension = ".html";
    }

    // The bodies are read a batch at a time, so that one tree at a time is held.
    const auto documents = chosen_documents(project, r);
    // At least one, since a batch of zero would never move the loop forward. With five documents
    // and a batch of two, the rounds start at 0, 2 and 4, and the last takes a single document.
    const std::size_t batch = std::max<std::size_t>(1, settings.batch);
    for (std::size_t from = 0; from < documents.size(); from += batch) {
        std::vector<std::string> ids;
        for (std::size_t i = from; i < std::min(documents.size(), from + batch); ++i) ids.push_back(documents[i]->id);
        auto contents = store.contents(ctx.user_id, project.id, ids);
        std::map<std::string, store::DocumentContent*> by_id;
        // Contents are matched by id, so the reading order holds whatever order the store answers
        // in. The pointers are good only for this round, as contents is rebuilt in the next.
        for (auto& c : contents) by_id[c.id] = &c;
        for (std::size_t i = from; i < std::min(documents.size(), from + batch); ++i) {
            const auto it = by_id.find(documents[i]->id);
            // A document without stored content is still added with what load_tree makes of empty
            // text, so its title keeps its place in the export.
            ExportDocument doc{documents[i]->id, documents[i]->title,
                               it == by_id.end() ? load_tree("")
                                                 : load_tree(it->second->content_json, it->second->content_text)};
            renderer->add(doc);
        }
    }
    std::string bytes = renderer->finish();
    log::info("export: " + r.format + " of " + std::to_string(documents.size()) + " documents, " +
              std::to_string(bytes.size()) + " bytes");
    return file_reply(std::move(bytes), content_type, file_stem(details.title) + extension);
}

http::Response patch_publishing(store::WorkspaceStore& store, api::ApiContext& ctx, const std::string& project_id) {
    // Parsing is told not to throw: a JSON exception is not a base::Error, so guarded() would let
    // it pass instead of answering with a bad input reply.
    const auto body = nlohmann::json::parse(ctx.request.body(), nullptr, false);
    if (body.is_discarded()) throw Error(ErrorKind::bad_input, "the body is not JSON");
    if (!body.is_object()) throw Error(ErrorKind::bad_input, "the body must be a JSON object");
    auto projects = store.projects(ctx.user_id, project_id, false);
    if (projects.empty()) throw Error(ErrorKind::not_found, "project not found");
    // The changes are merged over the stored details, so the request need not repeat the whole
    // set.
    const auto merged = merge_publishing(read_publishing(projects.front().publishing_json), body);
    store::ProjectChanges changes;
    // Only this member of the changes is set, and the reply carries the very object that was
    // written.
    changes.publishing_json = merged.dump();
    store.update_project(ctx.user_id, project_id, changes);
    return http::json_reply(http::Status::ok, {{"publishing", merged}});
}

} // namespace

void add_export_routes(api::ApiRouter& router, std::shared_ptr<store::WorkspaceStore> store, ExportSettings settings) {
    using http::Verb;
    // Each handler holds its own copy of the shared pointer and of the settings, so both live as
    // long as the route. The request is read inside the guarded handler, which is what turns a
    // malformed query or form into a reply.
    router.add(Verb::get, "/api/v1/projects/{projectId}/export",
               guarded([store, settings](api::ApiContext& ctx, const http::PathParams& params) {
                   return export_project(*store, settings, ctx, params.get("projectId"), query_request(ctx));
               }));
    router.add(Verb::post, "/api/v1/projects/{projectId}/export",
               guarded([store, settings](api::ApiContext& ctx, const http::PathParams& params) {
                   return export_project(*store, settings, ctx, params.get("projectId"), form_request(ctx));
               }));
    // The web version's addresses (/api/export and /api/export/pdf on this
    // origin) arrive here with the project in the query or the form.
    router.add(Verb::get, "/api/v1/export", guarded([store, settings](api::ApiContext& ctx, const http::PathParams&) {
                   Request r = query_request(ctx);
                   // Copied out before the request is moved on, so the id does not depend on the
                   // moved-from fields.
                   const std::string project = field(r.fields, "projectId");
                   if (project.empty()) throw bad("projectId", "is required");
                   return export_project(*store, settings, ctx, project, std::move(r));
               }));
    router.add(Verb::post, "/api/v1/export", guarded([store, settings](api::ApiContext& ctx, const http::PathParams&) {
                   Request r = form_request(ctx);
                   const std::string project = field(r.fields, "projectId");
                   if (project.empty()) throw bad("projectId", "is required");
                   return export_project(*store, settings, ctx, project, std::move(r));
               }));
    router.add(Verb::patch, "/api/v1/projects/{projectId}/publishing",
               guarded([store](api::ApiContext& ctx, const http::PathParams& params) {
                   return patch_publishing(*store, ctx, params.get("projectId"));
               }));
}

} // namespace penwold::exporting
