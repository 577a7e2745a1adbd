#pragma once

// The project's editorial checklist in SQLite: items the writer adds, and
// those the assistant's proposals and scans add through `add`.

#include "base/clock.hpp"
#include "store/database.hpp"
#include "store/pool.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace penwold::checklist {

std::vector<store::Migration> checklist_migrations();

// The six categories, and the one an unknown category from a proposal becomes.
bool is_category(const std::string& name);
std::string category_or_risk(const std::string& name);
bool is_state(const std::string& name);

struct NewItem {
    std::optional<std::string> document_id; // none for a project-level item
    std::string title;                      // trimmed, not blank
    std::string description;
    std::string category = "risk";
};

struct ItemEdit {
    std::string title; // trimmed, not blank
    std::string description;
    std::string category;
};

class ChecklistStore {
public:
    ChecklistStore(std::shared_ptr<store::Pool> pool, base::Clock clock);

    // Each call checks that the project (or the item's project) is the
    // owner's: someone else's is not found, like a missing one.
    std::string add(const std::string& owner_id, const std::string& project_id, const NewItem& item);
    void edit(const std::string& owner_id, const std::string& item_id, const ItemEdit& edit);
    void set_state(const std::string& owner_id, const std::string& item_id, const std::string& state);
    void remove(const std::string& owner_id, const std::string& item_id);

    // `{"checklistItems": [...]}` in the project's order.
    nlohmann::json collections(const std::string& owner_id, const std::string& project_id);

private:
    std::shared_ptr<store::Pool> pool_;
    base::Clock clock_;
};

} // namespace penwold::checklist
