/*
 * Serves project archives over HTTP: one route takes an uploaded ZIP and creates a project from
 * it, the other sends a project back as a ZIP download. An import goes from the multipart form
 * through read_project_archive to the store, and replies with the new project's id and the
 * document to open. An export turns the query into an ArchiveScope and wraps the resulting bytes
 * in a response. Both handlers run inside one wrapper that turns request errors into replies and
 * lets faults pass to the caller.
 */
#include "transfer/routes.hpp"

#include "base/error.hpp"
#include "base/log.hpp"
#include "base/strings.hpp"
#include "http/error_reply.hpp"
#include "http/json_reply.hpp"
#include "http/multipart.hpp"
#include "http/strings.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <set>

namespace penwold::transfer {

namespace {

using base::Error;
using base::ErrorKind;

// A missing Content-Type header gives no boundary, which import_archive reports as an unsupported
// media type rather than as bad input.
std::optional<std::string> multipart_boundary_of(const http::Request& request) {
    auto it = request.find(http::beast_http::field::content_type);
    if (it == request.end()) return std::nullopt;
    return http::multipart_boundary(http::to_std(it->value()));
}

std::vector<std::string> split_ids(const std::string& text) {
    std::vector<std::string> ids;
    std::size_t start = 0;
    // The bound is inclusive because start may equal the size after a trailing comma; substr
    // accepts that position and yields an empty piece, which is dropped. "a, b,,c" gives a, b and
    // c.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string id = base::trim(text.substr(start, comma - start));
        if (!id.empty()) ids.push_back(std::move(id));
        start = comma + 1;
    }
    return ids;
}

// `Content-Disposition` for a download named after the project: an ASCII
// fallback and the UTF-8 name (RFC 6266).
std::string disposition(const std::string& project_name) {
    // Quotes, backslashes and control characters become underscores, so the name cannot end the
    // quoted value or break the header. Bytes of non-ASCII characters are dropped: `Città "2"`
    // gives `Citt _2_`. A name with nothing left takes the fixed fallback, while filename* still
    // carries the full name.
    std::string ascii;
    for (unsigned char c : project_name) {
        if (c >= 0x80) continue;
        ascii += (std::isalnum(c) || c == ' ' || c == '-' || c == '_' || c == '.') ? static_cast<char>(c) : '_';
    }
    ascii = base::trim(ascii);
    if (ascii.empty()) ascii = "penwold-project";
    return "attachment; filename=\"" + ascii + ".zip\"; filename*=UTF-8''" +
           http::percent_encode(project_name.empty() ? std::string("penwold-project") : project_name) + ".zip";
}

// The id of the document an import opens: the first document of the tree
// that is neither the brief nor inside a system folder, else the brief.
std::optional<std::string> first_document(store::WorkspaceStore& store, const std::string& owner,
                                          const std::string& project_id) {
    auto projects = store.projects(owner, project_id, false);
    if (projects.empty()) return std::nullopt;
    // Grows during the walk: parents come first in tree order, so a node below a system folder
    // finds its parent already here, at whatever depth.
    std::set<std::string> system;
    std::optional<std::string> brief;
    for (const auto* node : in_tree_order(projects.front().documents)) {
        const store::DocumentRecord& d = *node;
        if (d.system_role) system.insert(d.id);
        if (d.parent_id && system.count(*d.parent_id)) system.insert(d.id);
        if (d.node_kind != "document" || system.count(d.id)) continue;
        // Only the first top-level document with the brief's title is held back; a second one
        // counts as an ordinary document and is returned.
        if (!d.parent_id && d.title == store::kBriefTitle && !brief) {
            brief = d.id;
            continue;
        }
        return d.id;
    }
    return brief;
}

http::Response import_archive(store::WorkspaceStore& store, const ArchiveLimits& limits, api::ApiContext& ctx) {
    auto boundary = multipart_boundary_of(ctx.request);
    if (!boundary) throw Error(ErrorKind::unsupported_media, "the archive must be sent as multipart/form-data");
    auto parts = http::parse_multipart(ctx.request.body(), *boundary);
    if (!parts) throw Error(ErrorKind::bad_input, "the form data is malformed");
    const http::FormPart* file = nullptr;
    // Goes through the parts to the end so that a second file is noticed; parts with other names
    // are ignored. `file` points into `parts`.
    for (const auto& part : *parts)
        if (part.name == "file") {
            if (file) throw Error(ErrorKind::bad_input, "send one archive at a time").at("file");
            file = &part;
        }
    if (!file) throw Error(ErrorKind::bad_input, "an archive is required").at("file");
    // Checked before the archive is read, so an oversized upload is never unpacked.
    if (file->body.size() > limits.max_upload_bytes)
        throw Error(ErrorKind::too_large,
                    "the archive is larger than " + std::to_string(limits.max_upload_bytes) + " bytes")
                .at("file");

    // Validates the whole archive before the store is touched.
    store::NewProject project = read_project_archive(file->body, ctx.user_id, limits);
    // One transaction: the project exists whole, or not at all.
    const std::string project_id = store.create_project(project);
    log::info("imported a project archive: " + std::to_string(project.nodes.size()) + " nodes, " +
              std::to_string(project.cards.size()) + " cards");
    // firstDocumentId stays null when the tree holds no document to open.
    nlohmann::json reply = {{"projectId", project_id}, {"firstDocumentId", nullptr}};
    if (auto first = first_document(store, ctx.user_id, project_id)) reply["firstDocumentId"] = *first;
    return http::json_reply(http::Status::created, reply);
}

} // namespace

http::Response archive_export_reply(store::WorkspaceStore& store, const std::string& owner_id,
                                    const std::string& project_id, const http::Form& query) {
    ArchiveScope scope;
    // Without documentIds the list stays empty, which exports the whole project.
    if (auto ids = query.get("documentIds")) scope.document_ids = split_ids(*ids);
    if (auto children = query.get("includeChildren")) {
        if (*children != "true" && *children != "false")
            throw Error(ErrorKind::bad_input, "must be true or false").at("includeChildren");
        scope.include_children = *children == "true";
    }
    std::string bytes = export_project_archive(store, owner_id, project_id, scope);
    std::string name;
    // The export returns only bytes, so the name needs a lookup of its own. If that finds nothing,
    // the name stays empty and disposition uses its fallback.
    for (const auto& p : store.projects(owner_id, project_id, false)) name = p.name;
    // In Beast, 11 stands for HTTP/1.1.
    http::Response reply{http::Status::ok, 11};
    reply.set(http::beast_http::field::content_type, "application/zip");
    reply.set(http::beast_http::field::content_disposition, disposition(name));
    reply.set(http::beast_http::field::cache_control, "no-store");
    reply.body() = std::move(bytes);
    // Must follow the body assignment, since it sets the length header from the body.
    reply.prepare_payload();
    return reply;
}

void add_transfer_routes(api::ApiRouter& router, std::shared_ptr<store::WorkspaceStore> store, ArchiveLimits limits) {
    using http::Verb;
    // Wraps a handler so that an Error about the request becomes its reply. Other exception types
    // are not caught here.
    auto guarded = [](auto handler) {
        return [handler](api::ApiContext& ctx, const http::PathParams& params) -> http::Response {
            try {
                return handler(ctx, params);
            } catch (const Error& error) {
                // A bare throw passes on the original exception, not a copy.
                if (http::is_fault(error.kind())) throw;
                return http::error_reply(error);
            }
        };
    };
    // The lambdas hold the shared_ptr by value, so the store lives as long as the routes do.
    router.add(Verb::post, "/api/v1/import/archive",
               guarded([store, limits](api::ApiContext& ctx, const http::PathParams&) {
                   return import_archive(*store, limits, ctx);
               }));
    router.add(Verb::get, "/api/v1/projects/{projectId}/export/archive",
               guarded([store](api::ApiContext& ctx, const http::PathParams& params) {
                   // Parsed inside the guarded handler, so a malformed query is answered like
                   // other bad input.
                   auto query = http::parse_query(ctx.target.query);
                   if (!query) throw Error(ErrorKind::bad_input, "the query string is malformed");
                   return archive_export_reply(*store, ctx.user_id, params.get("projectId"), *query);
               }));
}

} // namespace penwold::transfer
