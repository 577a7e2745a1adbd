#pragma once

// The workspace routes: the workspace, projects, the tree, document bodies
// with their versions and pulse, the trash, settings and feedback.

#include "api/context.hpp"
#include "mail/smtp.hpp"
#include "store/workspace_store.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace penwold::api {

// The card collections of one project of the owner, by the payload's names
// (`characters`, `locations`, `periods`, `charterItems`,
// `bibliographyItems`, `checklistItems`, `writingGoals`), and `documentGoals`,
// an object of each node's goals by node id: what the story bible, the
// checklist and the goals add to the workspace payload.
using ProjectCollections = std::function<nlohmann::json(const std::string& owner_id, const std::string& project_id)>;

// The announcements the writer sees, as `GET /api/v1/announcements` lists them.
using WriterAnnouncements = std::function<nlohmann::json(const std::string& owner_id)>;

// The intakes of documents already checked to be the caller's: document id
// to its list, newest first (what the scans add to loaded content).
using DocumentIntakes = std::function<nlohmann::json(const std::vector<std::string>& document_ids)>;

// `mailer` delivers feedback by mail; without one (or unconfigured) feedback
// is only kept. `collections`, when given, fills each project's cards (and
// the other records of the project: goals, the checklist, the scans'
// `annotations` and `intakesByDocument`); `announcements` the payload's news
// (an empty list without); `intakes` the loaded contents' intakes.
void add_workspace_routes(ApiRouter& router, std::shared_ptr<store::WorkspaceStore> store,
                          std::shared_ptr<mail::Mailer> mailer = nullptr, ProjectCollections collections = nullptr,
                          WriterAnnouncements announcements = nullptr, DocumentIntakes intakes = nullptr);

// Records as the interface reads them (camelCase keys, every collection
// present). `with_content` adds `contentJson` and `contentText` to nodes.
nlohmann::json node_json(const store::DocumentRecord& node, bool with_content);
nlohmann::json project_json(const store::ProjectRecord& project, bool with_content);

} // namespace penwold::api
