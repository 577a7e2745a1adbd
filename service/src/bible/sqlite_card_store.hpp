/*
 * Declares the SQLite side of the card store: callers reach it through the CardStore interface,
 * and it works from a shared connection pool and a clock, both handed in at construction. Its
 * calls name the owner, and those that touch existing cards also give the card type beside the
 * ids. The migrations listed by the free function supply the schema the store relies on.
 */
#pragma once

#include "base/clock.hpp"
#include "bible/card_store.hpp"
#include "store/pool.hpp"

#include <memory>

namespace penwold::bible {

// The story bible's schema, versions 300 to 399 (the workspace uses 1 to 99,
// accounts 100 and up). The character and location tables themselves came
// with the workspace's second migration.
std::vector<store::Migration> bible_migrations();

class SqliteCardStore final : public CardStore {
public:
    SqliteCardStore(std::shared_ptr<store::Pool> pool, base::Clock clock);

    nlohmann::json collections(const std::string& owner_id, const std::string& project_id) override;
    // Default arguments follow the static type of the call, so this empty default serves only
    // calls made on a SqliteCardStore. A call through CardStore uses whatever default that class
    // declares, and the two should be kept alike.
    std::string create(const std::string& owner_id, const std::string& project_id, CardType type,
                       const Fields& fields = {}) override;
    void update(const std::string& owner_id, CardType type, const std::string& id, const Fields& fields) override;
    std::int64_t remove(const std::string& owner_id, CardType type, const std::vector<std::string>& ids) override;
    void merge(const std::string& owner_id, CardType type, const std::string& target_id,
               const std::string& duplicate_id) override;
    std::string add_evidence(const std::string& owner_id, CardType type, const std::string& card_id,
                             const FoundEvidence& evidence) override;
    void set_evidence_status(const std::string& owner_id, CardType type, const std::string& card_id,
                             const std::string& evidence_id, const std::string& status) override;
    void remove_evidence(const std::string& owner_id, CardType type, const std::string& card_id,
                         const std::string& evidence_id) override;
    ProfileDocument ensure_profile(const std::string& owner_id, CardType type, const std::string& card_id) override;
    void reorder(const std::string& owner_id, CardType type, const std::vector<std::string>& ids) override;
    std::string record_card(const std::string& owner_id, const std::string& project_id, CardType type,
                            const std::string& name, const std::optional<FoundEvidence>& evidence,
                            const std::optional<std::string>& source_document_id) override;
    std::string propose_rule(const std::string& owner_id, const std::string& project_id,
                             const ProposedRule& rule) override;

private:
    std::string now() const;
    // Shared ownership keeps the pool alive for at least as long as this store.
    std::shared_ptr<store::Pool> pool_;
    base::Clock clock_;
};

} // namespace penwold::bible
