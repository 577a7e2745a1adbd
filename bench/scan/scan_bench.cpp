// The scan's own work on a long manuscript, without the provider: the text
// cut into pieces, each piece's structured answer (made here, as the fake
// provider would send it) parsed and checked against the schema, every quote
// matched against the text, the readings merged and stored (intake, cards
// with evidence through the story bible's store, checklist items, the kept
// reading) in a scratch SQLite database.
//
//   penwold_scan_bench WORDS DATA_DIR   prints {"words":…,"ms":…,"pieces":…}

#include "bible/sqlite_card_store.hpp"
#include "scan/scan_turn.hpp"
#include "store/database.hpp"
#include "store/pool.hpp"
#include "store/sqlite_workspace_store.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

using namespace penwold;
using nlohmann::json;

namespace {

const char* kNames[] = {"Idra", "Oren", "Maelle", "Tobiah", "Sela", "Corvin", "Anwen", "Brisk", "Ludo", "Perrin"};
const char* kPlaces[] = {"Vell", "the lock", "Harrow Quay", "the lamp house", "Salt Row"};

std::string chapter_text(std::size_t words) {
    std::string text;
    std::size_t n = 0, sentence = 0;
    while (n < words) {
        const char* who = kNames[sentence % 10];
        const char* where = kPlaces[sentence % 5];
        text += std::string(who) + " walked down to " + where + " before the lamps were lit and counted the boats. ";
        n += 15;
        if (++sentence % 6 == 0) text += "\n\n";
    }
    return text;
}

// The answer a provider would give for a piece: its characters and places,
// each with one real quote from the piece and one invented one.
std::string answer_for(std::string_view piece) {
    json characters = json::array(), locations = json::array();
    for (const char* name : kNames) {
        auto at = piece.find(std::string(name) + " walked");
        if (at == std::string_view::npos) continue;
        characters.push_back({{"name", name},
                              {"aliases", json::array()},
                              {"summary", std::string(name) + " of the town."},
                              {"quotes", {std::string(piece.substr(at, 40)), std::string(name) + " never said this"}}});
    }
    for (const char* place : kPlaces) {
        auto at = piece.find(std::string("to ") + place);
        if (at == std::string_view::npos) continue;
        locations.push_back(
                {{"name", place}, {"summary", "A place."}, {"quotes", {std::string(piece.substr(at, 30))}}});
    }
    return json{{"contentKind", "fiction"},
                {"synopsis", "People walk to the water."},
                {"period", ""},
                {"thematicArea", ""},
                {"coreTheme", ""},
                {"evidence", {std::string(piece.substr(0, 50))}},
                {"characters", characters},
                {"locations", locations},
                {"periods", json::array()},
                {"charterProposals", json::array()},
                {"checklistItems",
                 json::array({{{"title", "Check the boats"}, {"description", ""}, {"category", "continuity"}}})}}
            .dump();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: penwold_scan_bench WORDS DATA_DIR\n";
        return 2;
    }
    const std::size_t words = std::stoul(argv[1]);
    const std::filesystem::path dir = argv[2];
    std::filesystem::create_directories(dir);
    const auto clock = [] { return std::chrono::system_clock::now(); };
    auto pool = std::make_shared<store::Pool>((dir / "bench.sqlite3").string(), 2);
    {
        auto migrations = store::workspace_migrations();
        for (auto& m : bible::bible_migrations()) migrations.push_back(std::move(m));
        for (auto& m : scan::scan_migrations()) migrations.push_back(std::move(m));
        pool->acquire()->migrate(migrations);
    }
    store::SqliteWorkspaceStore workspace(pool, clock);
    const std::string owner = "bench-owner";
    const std::string project = workspace.create_project({owner, "Bench", "fiction", "", std::nullopt, false, {}, {}});
    const auto node = workspace.create_node(owner, project, {std::nullopt, "document", "Manuscript"});
    const std::string text = chapter_text(words);
    workspace.save_content(owner, node.id, {R"({"type":"doc","content":[]})", text, std::nullopt, std::nullopt});

    scan::ScanServices s;
    s.store = std::make_shared<scan::ScanStore>(pool, clock);
    s.cards = std::make_shared<bible::SqliteCardStore>(pool, clock);

    // The provider's answers are made before the clock starts.
    const auto pieces = scan::split_text(text, s.settings.piece_bytes);
    std::vector<std::string> answers;
    for (const auto& p : pieces) answers.push_back(answer_for(p.text));

    const auto started = std::chrono::steady_clock::now();
    const auto doc = s.store->document(owner, node.id);
    const auto cut = scan::split_text(doc.text, s.settings.piece_bytes);
    std::vector<scan::Reading> readings;
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < cut.size(); ++i) {
        auto reading = scan::parse_reading(json::parse(answers[i]));
        if (!reading) return 1;
        dropped += scan::check_evidence(*reading, cut[i].text, cut[i].from);
        readings.push_back(std::move(*reading));
    }
    auto merged = scan::merge(std::move(readings));
    s.store->keep_reading(doc.id, scan::fingerprint(doc.text), scan::reading_json(merged));
    scan::apply_reading(s, owner, doc, merged, false, doc.text);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::cout << json{{"words", words}, {"ms", ms}, {"pieces", cut.size()}, {"droppedQuotes", dropped}}.dump() << "\n";
    return 0;
}
