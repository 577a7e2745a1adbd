#pragma once

// What scans and notes keep: the reading of each scanned text (so an
// unchanged document is not read again), the document intakes, the
// checklist items scans propose, and the writer's notes (annotations) on
// passages of a document. Schema versions 400 to 499.
//
// Every call takes the owner's account id; a document or note of another
// owner, or in the trash, is a not_found error like a missing one.

#include "base/clock.hpp"
#include "scan/reading.hpp"
#include "store/database.hpp"
#include "store/pool.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace penwold::scan {

std::vector<store::Migration> scan_migrations();

struct ScannedDocument {
    std::string id;
    std::string project_id;
    std::string title;
    std::string text;
    std::string scan_state;
    std::string project_language;
};

struct Annotation {
    std::string id;
    std::string document_id;
    std::int64_t range_from = 0;
    std::int64_t range_to = 0;
    std::string quote;
    std::string body;
    std::string state = "open"; // open | resolved | ignored
    std::string created_at;
    std::string updated_at;
};

struct AnnotationChange {
    std::optional<std::string> body;
    std::optional<std::string> state;
    // Where the passage now stands after edits (both or neither).
    std::optional<std::int64_t> range_from;
    std::optional<std::int64_t> range_to;
    std::optional<std::string> quote;
};

class ScanStore {
public:
    ScanStore(std::shared_ptr<store::Pool> pool, base::Clock clock);

    // A live document of the owner.
    ScannedDocument document(const std::string& owner_id, const std::string& document_id);

    // The reading kept for this text of the document, if any.
    std::optional<nlohmann::json> cached_reading(const std::string& document_id, const std::string& fingerprint);
    bool has_reading(const std::string& document_id, const std::string& fingerprint);
    void keep_reading(const std::string& document_id, const std::string& fingerprint, const nlohmann::json& reading);

    // A new intake (newest first when listed) for the document.
    void add_intake(const std::string& document_id, const Reading& reading);
    // Checklist items of the project; one of the same title for the same
    // document is not added twice. How many were added.
    std::size_t add_checks(const std::string& project_id, const std::optional<std::string>& document_id,
                           const std::vector<FoundCheck>& checks);
    // `fresh`, unless the text changed since it was read (then false).
    bool mark_fresh(const std::string& document_id, const std::string& text_read);

    std::string create_annotation(const std::string& owner_id, const Annotation& a);
    Annotation update_annotation(const std::string& owner_id, const std::string& id, const AnnotationChange& change);
    // False when there was no such note of the owner.
    bool remove_annotation(const std::string& owner_id, const std::string& id);

    // The project's `annotations` and `checklistItems`, and each document's
    // intakes (`intakesByDocument`, newest first), as the payload carries them.
    nlohmann::json collections(const std::string& owner_id, const std::string& project_id);
    // Document id to its intakes (newest first), for documents the caller
    // has already checked; ids without any are left out.
    nlohmann::json intakes_of(const std::vector<std::string>& document_ids);

private:
    std::string now() const;
    std::shared_ptr<store::Pool> pool_;
    base::Clock clock_;
};

nlohmann::json annotation_json(const Annotation& a);

} // namespace penwold::scan
