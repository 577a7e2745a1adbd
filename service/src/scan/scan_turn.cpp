/*
 * Runs a scan as a step of a chat turn. run_scan picks the selected passage or the whole document,
 * reuses the kept reading if the text is unchanged, or else sends the text to the model piece by
 * piece through ask(). Quotes are checked against the text, the readings are merged, and
 * apply_reading writes the result to cards, rule proposals, checklist and intakes. Nothing is
 * stored until the last piece has been read well. The step then adds a summary and the writer's
 * request to the plan's system text; a returned text means the scan failed.
 */
#include "scan/scan_turn.hpp"

#include "assistant/providers.hpp"
#include "base/log.hpp"
#include "base/strings.hpp"
#include "http/stream.hpp"
#include "store/workspace_store.hpp"

#include <set>

namespace penwold::scan {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

json status_chunk(const std::string& text) {
    return {{"type", "data-status"}, {"data", {{"text", text}}}, {"transient", true}};
}

// The data of a transient status chunk (sent by the caller: temporaries stay
// out of co_await expressions, which GCC 12 cannot always compile right).
std::string status_data(const std::string& text) {
    // The blank line ends the server-sent event. dump() escapes line breaks inside the text, so
    // the event stays on one data line.
    return "data: " + status_chunk(text).dump() + "\n\n";
}

std::string scan_error(const char* code, const char* fallback) {
    return assistant::chat_error_text(json{{"code", code}, {"fallback", fallback}});
}

// i counts from 0 and the label from 1: i = 0 of n = 3 gives "Reading part 1 of 3...".
std::string part_label(std::size_t i, std::size_t n) {
    return n == 1 ? std::string("Reading...")
                  : "Reading part " + std::to_string(i + 1) + " of " + std::to_string(n) + "...";
}

std::string redact(std::string text, const std::string& key) {
    // find() reports an empty string at position 0 each time, so without this test the loop would
    // never end.
    if (key.empty()) return text;
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), "[key]");
    return text;
}

// At most one of value and error is set. With neither, the reply arrived complete but was not
// JSON; run_scan reports that as an invalid reading, not as a provider failure.
struct Answer {
    std::optional<json> value;
    std::optional<std::string> error; // a chat error text
    std::string raw;
};

// One structured request: the answer's JSON (the forced tool's input, else
// the reply's text).
asio::awaitable<Answer> ask(assistant::Services& a, const assistant::TurnPlan& plan, const std::string& system,
                            std::string_view piece) {
    using assistant::ProviderEvent;
    const auto& provider = *plan.provider;
    assistant::ModelRequest request;
    request.base_url = a.settings.base_url(provider);
    request.api_key = plan.api_key;
    request.model = plan.model;
    request.system = system;
    request.messages.push_back({"user", std::string(piece)});
    request.max_tokens = 8192;
    request.structured_output = assistant::ToolSpec{
            kReadingName, "Record what this text holds for the project's memory.", reading_schema()};
    auto call = a.upstream->post(assistant::build_request(provider.format, request));
    auto reader = assistant::make_reader(provider.format);
    std::string text, tool, error_body;
    std::optional<std::string> stream_error;
    bool finished = false;
    std::vector<ProviderEvent> events;
    while (auto bytes = co_await call->next()) {
        // A reply with another status carries an error body, not a stream of events, so it
        // bypasses the reader. The size is tested before appending, so the kept body can pass 64
        // KiB by part of one chunk.
        if (call->status() != 200) {
            if (error_body.size() < 64 * 1024) error_body += *bytes;
            continue;
        }
        // The vector is reused between chunks; without clearing, earlier deltas would be added to
        // the text twice.
        events.clear();
        reader->feed(*bytes, events);
        for (const auto& ev : events) {
            if (ev.kind == ProviderEvent::Kind::text) text += ev.text;
            if (ev.kind == ProviderEvent::Kind::tool_delta) tool += ev.text;
            if (ev.kind == ProviderEvent::Kind::finish) finished = true;
            if (ev.kind == ProviderEvent::Kind::error) stream_error = ev.text;
        }
    }
    Answer answer;
    // Status 0 is left to the next test: the loop never feeds the reader without a 200, so
    // finished is still false and the provider is reported as unreachable.
    if (call->status() != 200 && call->status() != 0) {
        answer.error = redact(assistant::chat_error_text(provider.id, plan.model, call->status(), error_body,
                                                         [call](const std::string& h) { return call->header(h); }),
                              plan.api_key);
        co_return answer;
    }
    // A stream that ends without a finish event counts as failed even if text arrived, because
    // half an answer must not be taken for a reading.
    if (stream_error || call->failure() || !finished) {
        answer.error = assistant::chat_error_text(
                json{{"code", "provider_unreachable"},
                     {"provider", provider.display_name},
                     {"model", plan.model},
                     {"fallback", provider.display_name + " stopped answering before the reading was complete."},
                     {"detail",
                      redact(stream_error.value_or(call->failure().value_or("the reply ended early")), plan.api_key)}});
        co_return answer;
    }
    // Tool input wins over plain text, so remarks the model writes beside the tool call do not
    // spoil the JSON.
    answer.raw = tool.empty() ? text : tool;
    json v = json::parse(answer.raw, nullptr, false);
    if (!v.is_discarded()) answer.value = std::move(v);
    co_return answer;
}

std::string invalid_reading_error(const assistant::TurnPlan& plan) {
    return assistant::chat_error_text(
            json{{"code", "scan_invalid_output"},
                 {"provider", plan.provider->display_name},
                 {"model", plan.model},
                 {"fallback", "The model's reading did not have the expected form, so nothing was saved. "
                              "Try the scan again, or with another model."}});
}

// Written for the model that answers next, as run_scan appends it to the system text. The rule
// count is of proposals made in this scan. The closing "Nothing new" line looks only at cards,
// rules and checks, so it can follow a synopsis.
std::string summary_for_reply(const ScanOutcome& o, const Reading& r) {
    std::string s = "\n## What the scan just did\n";
    if (o.cached) s += "The text had not changed since the last scan; its reading was used again.\n";
    if (!o.new_cards.empty()) s += "New cards: " + joined(o.new_cards) + ".\n";
    if (!o.known_cards.empty()) s += "Cards updated: " + joined(o.known_cards) + ".\n";
    if (o.rules) s += std::to_string(o.rules) + " Charter proposal(s).\n";
    if (o.checks) s += std::to_string(o.checks) + " new checklist item(s).\n";
    if (!r.synopsis.empty()) s += "Synopsis: " + r.synopsis + "\n";
    if (o.new_cards.empty() && o.known_cards.empty() && !o.rules && !o.checks)
        s += "Nothing new was saved to the project's memory.\n";
    return s;
}

} // namespace

// The demand for exact quotes matters because check_evidence drops quotes it cannot find in the
// text. An empty language or "auto" adds no language sentence and leaves the choice to the model.
std::string reading_instructions(const std::string& language) {
    std::string s =
            "You read one text of a writer's project closely and record what it holds for the project's memory, "
            "as one JSON object of the given schema. contentKind: fiction, nonfiction, mixed or other. synopsis: "
            "two or three sentences. characters, locations and periods: only those the text names or shows, each "
            "with a short summary and quotes copied exactly, word for word, from the text (short, one sentence or "
            "less). evidence: up to five short exact quotes that carry the text. charterProposals: rules the text "
            "sets for the work (voice, world, constraints), each with one exact quote. checklistItems: only real "
            "problems worth checking (category structure, source, continuity, style, decision or risk). Never "
            "invent a quote: every quote must appear in the text as written. Use empty texts and lists for what "
            "the text does not hold.";
    if (!language.empty() && language != "auto")
        s += " Write summaries in the language with the code " + language + ".";
    return s;
}

// Writes a reading into the project and reports what was done. It opens no transaction around the
// steps; mark_fresh comes last, so an exception before it leaves the document unmarked. A cached
// reading passes through here just like a new one.
ScanOutcome apply_reading(ScanServices& s, const std::string& owner, const ScannedDocument& doc, const Reading& r,
                          bool selection, const std::string& text_read) {
    ScanOutcome o;
    // Lower-cased names and aliases of the existing cards. A found "Lizzie" therefore counts as
    // known when a card lists it as an alias.
    std::set<std::string> known;
    {
        json existing = s.cards->collections(owner, doc.project_id);
        for (const char* list : {"characters", "locations", "periods"})
            for (const auto& c : existing.value(list, json::array())) {
                known.insert(base::lower(c.value("name", "")));
                // The aliases are JSON text inside the JSON. Text that does not parse is not an
                // array and is skipped, so one bad card does not stop the scan.
                json aliases = json::parse(c.value("aliasesJson", "[]"), nullptr, false);
                if (aliases.is_array())
                    for (const auto& alias : aliases)
                        if (alias.is_string()) known.insert(base::lower(alias.get<std::string>()));
            }
    }
    const auto record = [&](bible::CardType type, const FoundCard& card) {
        const bool is_new = !known.count(base::lower(card.name));
        std::string id;
        // record_card takes one quote per call, so a card with three quotes is recorded three
        // times, and a card without quotes still needs one call to be recorded.
        if (card.evidence.empty()) {
            id = s.cards->record_card(owner, doc.project_id, type, card.name, std::nullopt, doc.id);
        } else {
            for (const auto& q : card.evidence)
                id = s.cards->record_card(owner, doc.project_id, type, card.name,
                                          bible::FoundEvidence{q.text, doc.id, "scan"}, doc.id);
        }
        // Only new cards get the summary and aliases from the reading; for a known card these
        // fields are not sent. Adding the name to the set makes a second mention in the same
        // reading count as known.
        if (is_new) {
            o.new_cards.push_back(card.name);
            known.insert(base::lower(card.name));
            bible::Fields fields;
            if (!card.summary.empty()) fields.push_back({"summary", card.summary});
            if (type == bible::CardType::character && !card.aliases.empty())
                fields.push_back({"aliases_json", json(card.aliases).dump()});
            if (!fields.empty()) {
                try {
                    s.cards->update(owner, type, id, fields);
                } catch (const base::Error& e) {
                    // The card itself is already recorded at this point, so a refused description
                    // is logged and the scan goes on.
                    log::warn("scan: could not describe the new card " + card.name + ": " + e.message());
                }
            }
        } else {
            o.known_cards.push_back(card.name);
        }
    };
    for (const auto& c : r.characters) record(bible::CardType::character, c);
    for (const auto& c : r.locations) record(bible::CardType::location, c);
    for (const auto& c : r.periods) record(bible::CardType::period, c);
    for (const auto& rule : r.rules) {
        bible::ProposedRule proposed;
        proposed.title = rule.title.empty() ? rule.content.substr(0, 80) : rule.title;
        proposed.content = rule.content;
        proposed.evidence = rule.quote;
        proposed.document_id = doc.id;
        s.cards->propose_rule(owner, doc.project_id, proposed);
        ++o.rules;
    }
    o.checks = s.store->add_checks(doc.project_id, doc.id, r.checks);
    // A selected passage says nothing about the rest of the document, so it neither adds an intake
    // nor marks the document fresh. Passing the text that was read lets mark_fresh refuse if the
    // writer edited it during the scan.
    if (!selection) {
        s.store->add_intake(doc.id, r);
        o.fresh = s.store->mark_fresh(doc.id, text_read);
    }
    return o;
}

// The shared pointer is taken by value so that the coroutine holds the services while suspended.
// plan and out are references and must outlive it.
asio::awaitable<std::optional<std::string>> run_scan(std::shared_ptr<ScanServices> services, assistant::TurnPlan& plan,
                                                     http::StreamWriter& out) {
    auto& s = *services;
    const std::string document_id = plan.scan.value("documentId", "");
    const std::string prompt = plan.scan.value("prompt", "");
    ScannedDocument doc;
    // Store calls block, so they go through run_blocking. The lambda may capture locals by
    // reference because the coroutine waits for it here.
    co_await out.run_blocking([&] { doc = s.store->document(plan.scope.owner_id, document_id); });
    std::optional<std::string> failure;
    // document() checks the owner only, and an owner can have several projects; without this test
    // a scan could write one project's findings from another's document.
    if (doc.project_id != plan.scope.project_id) {
        failure = scan_error("scan_failed", "That document is not part of this project.");
        co_return failure;
    }
    // A selection of white space alone counts as none, and the whole document is scanned instead.
    const bool selection = plan.selected_text && !base::trim(*plan.selected_text).empty();
    const std::string text = selection ? *plan.selected_text : doc.text;
    if (base::only_white_space(text)) {
        failure = scan_error("scan_empty", "There is nothing to scan in this document yet.");
        co_return failure;
    }

    const std::string print = fingerprint(text);
    std::optional<json> kept;
    // There is one kept reading per document, for its full text. Selections neither look it up
    // nor, further down, replace it.
    if (!selection) co_await out.run_blocking([&] { kept = s.store->cached_reading(doc.id, print); });

    Reading reading;
    ScanOutcome outcome;
    std::optional<Reading> from_cache;
    // A kept reading that no longer parses leaves from_cache empty, and the model is asked as if
    // nothing had been kept.
    if (kept) from_cache = parse_reading(*kept);
    if (from_cache) {
        reading = std::move(*from_cache);
        outcome.cached = true;
        outcome.dropped_quotes = check_evidence(reading, text);
    } else {
        const auto pieces = split_text(text, s.settings.piece_bytes);
        const std::string system = reading_instructions(plan.language);
        std::vector<Reading> readings;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            std::string status = status_data(part_label(i, pieces.size()));
            co_await out.write(std::move(status));
            Answer answer = co_await ask(*s.assistant, plan, system, pieces[i].text);
            // failure is still unset here: once the stream is closed the scan stops without an
            // error text and before anything is stored.
            if (out.closed()) co_return failure;
            if (answer.error) {
                failure = std::move(answer.error);
                co_return failure;
            }
            // Stands when there was no JSON to parse; otherwise parse_reading gives its own
            // reason. One unusable piece ends the whole scan, even if earlier pieces were read
            // well.
            std::string why = "the answer is not JSON";
            std::optional<Reading> r;
            if (answer.value) r = parse_reading(*answer.value, &why);
            if (!r) {
                log::warn("scan of document " + doc.id + ": the model's reading was dropped (" + why + ")");
                failure = invalid_reading_error(plan);
                co_return failure;
            }
            // Each quote is looked for in the piece it came from, so the piece's start in the
            // whole text is passed along.
            outcome.dropped_quotes += check_evidence(*r, pieces[i].text, pieces[i].from);
            readings.push_back(std::move(*r));
        }
        outcome.pieces = pieces.size();
        reading = merge(std::move(readings));
    }
    if (outcome.dropped_quotes)
        log::info("scan of document " + doc.id + ": " + std::to_string(outcome.dropped_quotes) +
                  " quote(s) not found in the text were dropped");

    std::string status = status_data("Updating the project memory...");
    co_await out.write(std::move(status));
    const bool cached = outcome.cached;
    co_await out.run_blocking([&] {
        // Kept before it is applied, so if applying throws, the next scan of the same text can use
        // the reading without asking the model again.
        if (!selection && !cached) s.store->keep_reading(doc.id, print, reading_json(reading));
        ScanOutcome applied = apply_reading(s, plan.scope.owner_id, doc, reading, selection, text);
        // apply_reading starts from an empty outcome, so these three figures are carried over
        // before it replaces the old one.
        applied.cached = cached;
        applied.pieces = outcome.pieces;
        applied.dropped_quotes = outcome.dropped_quotes;
        outcome = std::move(applied);
    });
    plan.used_context.push_back("scan");
    // Added only after the writes are done, so the reply describes what was really saved.
    plan.system += summary_for_reply(outcome, reading) + "\n## The writer's request\n" + prompt + "\n";
    co_return failure;
}

assistant::ScanStep make_scan_step(std::shared_ptr<ScanServices> services) {
    // The lambda is not a coroutine itself; it hands run_scan its own copy of the pointer, so a
    // running scan does not depend on the lambda staying alive.
    return [services](assistant::TurnPlan& plan, http::StreamWriter& out) { return run_scan(services, plan, out); };
}

} // namespace penwold::scan
