#pragma once

// The assistant's settings and the parts its routes share.

#include "assistant/conversation_store.hpp"
#include "assistant/project_records.hpp"
#include "assistant/providers.hpp"
#include "assistant/research.hpp"
#include "assistant/upstream.hpp"
#include "bible/card_store.hpp"
#include "store/workspace_store.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace penwold::http {
class StreamWriter;
}

namespace penwold::assistant {

struct GuideModel {
    std::string provider; // empty: no guide
    std::string model;
    std::string api_key;
    bool configured() const { return !provider.empty() && !api_key.empty(); }
};

struct Settings {
    // Provider id (AI or research) to base URL; one not listed uses its
    // public default.
    std::map<std::string, std::string> base_urls;
    int step_limit = 8;
    // Steps of a turn in the low-spend mode.
    int bounded_step_limit = 3;
    GuideModel guide;
    // The service's advanced model for readings; unset: none is offered.
    GuideModel advanced;
    std::map<std::string, ModelPrice> prices = default_prices();
    // A turn's request body; a larger conversation is refused with 413.
    std::size_t max_turn_bytes = 4 * 1024 * 1024;

    std::string base_url(const ProviderInfo& provider) const {
        auto it = base_urls.find(provider.id);
        return it == base_urls.end() || it->second.empty() ? provider.default_base_url : it->second;
    }
    std::string research_base_url(const std::string& provider) const {
        auto it = base_urls.find(provider);
        return it == base_urls.end() || it->second.empty() ? default_research_base_url(provider) : it->second;
    }
};

struct TurnPlan;

// Runs before a turn's reply when the turn carries a `scan`: reads the
// target and updates the project's memory, then tells the plan what the
// reply reports on. An error text ends the turn instead.
using ScanStep =
        std::function<boost::asio::awaitable<std::optional<std::string>>(TurnPlan& plan, http::StreamWriter& out)>;

struct Services {
    Settings settings;
    std::shared_ptr<store::WorkspaceStore> workspace;
    std::shared_ptr<ConversationStore> conversations;
    std::shared_ptr<ProjectRecords> records;
    std::shared_ptr<bible::CardStore> cards;
    std::shared_ptr<Upstream> upstream;
    // Where an accepted checklist proposal goes: the project checklist's
    // store; without one, the assistant's own table.
    std::function<void(const std::string& owner, const std::string& project, const NewChecklistItem&)>
            add_checklist_item;
    ScanStep scan_step;
    // Records one use of the advanced model by the owner; false when none is
    // left today.
    std::function<bool(const std::string& owner_id)> spend_advanced;
};

} // namespace penwold::assistant
