#pragma once

// The scan: the reading of a selection, the brief or a document by the
// turn's model with structured output, checked, and the project's memory
// updated from it (intake, cards with evidence, charter proposals,
// checklist items, the scan state), before the turn's short reply.

#include "assistant/assistant.hpp"
#include "assistant/turn.hpp"
#include "bible/card_store.hpp"
#include "scan/scan_store.hpp"

#include <memory>

namespace penwold::scan {

struct ScanSettings {
    // The largest piece of text one request reads (bytes).
    std::size_t piece_bytes = 48000;
    // Above this many words a scan asks the writer first.
    std::int64_t consent_words = 4000;
    // Advanced readings granted to each writer a day.
    std::int64_t advanced_daily = 3;
};

struct ScanServices {
    ScanSettings settings;
    std::shared_ptr<ScanStore> store;
    std::shared_ptr<bible::CardStore> cards;
    std::shared_ptr<assistant::Services> assistant;
};

// What a scan changed, for the reply and the log.
struct ScanOutcome {
    bool cached = false;
    std::size_t pieces = 0;
    std::size_t dropped_quotes = 0;
    std::vector<std::string> new_cards;
    std::vector<std::string> known_cards;
    std::size_t rules = 0;
    std::size_t checks = 0;
    bool fresh = false;
};

// Stores a checked reading of `text` (the whole of the document unless
// `selection`) for the document; the outcome.
ScanOutcome apply_reading(ScanServices& s, const std::string& owner_id, const ScannedDocument& document,
                          const Reading& reading, bool selection, const std::string& text_read);

// The ScanStep for the assistant's turns.
assistant::ScanStep make_scan_step(std::shared_ptr<ScanServices> services);

// The system text of a structured reading request.
std::string reading_instructions(const std::string& language);

} // namespace penwold::scan
