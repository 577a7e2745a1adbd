#pragma once

// The Dropbox backups over HTTP.
//
// With a bearer token, under /api/v1/dropbox/: `GET status`, `POST backup`
// and `POST auto-backup` ({"projectId"}), `POST settings`
// ({"autoBackupEnabled"} and/or {"backupRetentionLimit"}), `POST disconnect`,
// and `POST connect` (the Dropbox address to send the writer to, for a
// client that holds no browser session here, such as the desktop app, which
// opens it in the system browser).
//
// Browser pages: `GET /api/dropbox/connect`, a link the writer follows while
// signed in on this origin (the sign-in pages' session cookie tells who it
// is), and `GET /api/dropbox/callback`, where Dropbox sends the browser back.

#include "api/context.hpp"
#include "backups/backup_service.hpp"
#include "http/message.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace penwold::backups {

void add_backup_routes(api::ApiRouter& router, std::shared_ptr<BackupService> service);

// The account id behind a browser's session cookie, when signed in.
using SessionUser = std::function<std::optional<std::string>(const http::Request&)>;

// Answers the two browser pages; nullopt for any other path.
std::optional<http::Response> backup_pages(BackupService& service, const SessionUser& session_user,
                                           const http::Request& request, const http::Target& target);

} // namespace penwold::backups
