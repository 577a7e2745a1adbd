#pragma once

// The story bible's storage seam: character, location and period cards,
// charter rules and sources, with their evidence and profile documents.
//
// Every call that names a card takes the owner's account id and treats a
// card of another owner (or of a project in the trash) exactly like a
// missing one: a not_found error, so nobody learns whether someone else's
// identifier exists.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace penwold::bible {

enum class CardType { character, location, period, charter, source };

// The card type as the service names it (`character` ... `source`), and back.
std::string_view type_name(CardType type);
std::optional<CardType> parse_type(std::string_view name);

// The path segment of the card routes (`characters`, `locations`, `periods`,
// `charter`, `bibliography`) and the project collection of the payload
// (`characters`, `locations`, `periods`, `charterItems`, `bibliographyItems`).
std::string_view segment_of(CardType type);
std::string_view collection_of(CardType type);

// Field changes, keyed by the stored column name; the store accepts only the
// columns of the card's own kind. A value of none stores NULL (a source's
// linked document). Lists (aliases) travel as their JSON text.
using Fields = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ProfileDocument {
    std::string id;
    std::optional<std::string> parent_id;
};

// A passage a scan found for a card.
struct FoundEvidence {
    std::string excerpt;
    std::optional<std::string> document_id;
    std::string source = "scan";
};

// A charter rule a scan proposes.
struct ProposedRule {
    std::string title;
    std::string content;
    std::string category = "watchlist";
    std::string evidence;
    std::optional<std::string> document_id; // none: a project-level rule
};

class CardStore {
public:
    virtual ~CardStore() = default;

    // The project's five collections as the workspace payload carries them
    // (`characters`, `locations`, `periods`, `charterItems`,
    // `bibliographyItems`), each in its stored order.
    virtual nlohmann::json collections(const std::string& owner_id, const std::string& project_id) = 0;

    // A new card at the end of its list; its id.
    virtual std::string create(const std::string& owner_id, const std::string& project_id, CardType type,
                               const Fields& fields = {}) = 0;
    virtual void update(const std::string& owner_id, CardType type, const std::string& id, const Fields& fields) = 0;

    // Deletes every card named, or none when one of them is not the owner's;
    // the number deleted.
    virtual std::int64_t remove(const std::string& owner_id, CardType type, const std::vector<std::string>& ids) = 0;

    // Folds the duplicate into the target (aliases, evidence, source
    // documents, fields the target leaves empty, its profile document when
    // the target has none) and deletes the duplicate, in one transaction.
    virtual void merge(const std::string& owner_id, CardType type, const std::string& target_id,
                       const std::string& duplicate_id) = 0;

    // A passage the writer quotes by hand (source `manual`); its evidence id.
    // The same passage of the same document is kept once.
    virtual std::string add_evidence(const std::string& owner_id, CardType type, const std::string& card_id,
                                     const FoundEvidence& evidence) = 0;

    // `verified` (with the check's time and the document's version) or `missing`.
    virtual void set_evidence_status(const std::string& owner_id, CardType type, const std::string& card_id,
                                     const std::string& evidence_id, const std::string& status) = 0;
    virtual void remove_evidence(const std::string& owner_id, CardType type, const std::string& card_id,
                                 const std::string& evidence_id) = 0;

    // The card's profile document in the project's system folder for its
    // kind, created when it has none.
    virtual ProfileDocument ensure_profile(const std::string& owner_id, CardType type, const std::string& card_id) = 0;

    // The given cards first, in the given order, then the project's others.
    virtual void reorder(const std::string& owner_id, CardType type, const std::vector<std::string>& ids) = 0;

    // ---- what a scan calls

    // The character, location or period of that name (or alias, ignoring
    // case) gains the passage and the source document; without one, a new
    // card of that name is made. Its id.
    virtual std::string record_card(const std::string& owner_id, const std::string& project_id, CardType type,
                                    const std::string& name, const std::optional<FoundEvidence>& evidence,
                                    const std::optional<std::string>& source_document_id) = 0;
    // An open rule; a rule with the same title and text is not proposed
    // twice (its id is answered).
    virtual std::string propose_rule(const std::string& owner_id, const std::string& project_id,
                                     const ProposedRule& rule) = 0;
};

} // namespace penwold::bible
