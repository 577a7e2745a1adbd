#pragma once

// What the assistant keeps per project beside the conversations: the
// editorial checklist items it proposed and the writer accepted, the usage
// events of its provider calls (for the usage panel), and the reader
// threads of the ask route. Every call names the owner.

#include "store/database.hpp"
#include "store/pool.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace penwold::assistant {

std::vector<store::Migration> project_record_migrations();

struct NewChecklistItem {
    std::optional<std::string> document_id;
    std::string title;
    std::string description;
    std::string category; // structure | source | continuity | style | decision | risk
};

struct UsageEvent {
    std::string feature; // quick_chat | ask_penwold | ...
    std::string provider;
    std::string model;
    std::int64_t input_tokens = 0;
    std::int64_t output_tokens = 0;
    double cost_usd = 0;
    nlohmann::json metadata = nlohmann::json::object(); // durationMs, reasoningEffort
};

class ProjectRecords {
public:
    explicit ProjectRecords(std::shared_ptr<store::Pool> pool);

    // The item as the project payload lists it.
    nlohmann::json add_checklist_item(const std::string& owner, const std::string& project,
                                      const NewChecklistItem& item);
    nlohmann::json checklist(const std::string& owner, const std::string& project);

    void record_usage(const std::string& owner, const std::string& project, const UsageEvent& event);
    // ProjectUsage: totals, byProvider (every provider id given), the 30
    // newest events.
    nlohmann::json usage(const std::string& owner, const std::string& project,
                         const std::vector<std::string>& provider_ids);

    // Newest first.
    std::vector<std::string> reader_threads(const std::string& owner, const std::string& project);
    void add_reader_thread(const std::string& owner, const std::string& project, const std::string& thread_id);

private:
    std::shared_ptr<store::Pool> pool_;
};

} // namespace penwold::assistant
