/*
 * Builds a complete project in memory: prose is written as blocks of marked runs, and the helpers
 * turn it into seed nodes and cards. document() is the step shared by the brief, the chapters and
 * the profiles; it derives the editor's JSON and the plain text from the same blocks, so the two
 * agree. Nodes and cards refer to other nodes by their position in the node list, so the order of
 * the pushes in sample_project() matters. Nothing is stored here: the caller hands the result to
 * the store.
 */
#pragma once

// The sample project a new writer can open to look around: a brief, two
// parts with three short chapters, a character and a location with their
// profile documents. Every text is written for Penwold.

#include "store/workspace_store.hpp"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace penwold::api {

namespace sample {

// One run of text with its marks ("italic", "bold"...).
struct Run {
    std::string text;
    // Left empty, the text node gets no marks key at all.
    std::vector<std::string> marks = {};
};

// One paragraph or heading. The helpers below fill it by position, so the order of the two fields
// matters.
struct Block {
    int heading_level = 0; // 0 for a paragraph
    std::vector<Run> runs;
};

// For a paragraph that mixes marks. Spaces between runs belong to the runs' own text, since
// document() joins them with nothing between.
inline Block para(std::initializer_list<Run> runs) {
    return {0, runs};
}
inline Block para(std::string text) {
    return {0, {Run{std::move(text)}}};
}
// The level must be above 0, or document() writes the block as a paragraph.
inline Block heading(int level, std::string text) {
    return {level, {Run{std::move(text)}}};
}

// The editor tree of the blocks and its plain text: each block's text, the
// blocks joined by blank lines.
inline std::pair<std::string, std::string> document(const std::vector<Block>& blocks) {
    nlohmann::json content = nlohmann::json::array();
    std::string text;
    for (const auto& block : blocks) {
        nlohmann::json inlines = nlohmann::json::array();
        std::string block_text;
        for (const auto& run : block.runs) {
            nlohmann::json node = {{"type", "text"}, {"text", run.text}};
            if (!run.marks.empty()) {
                nlohmann::json marks = nlohmann::json::array();
                // Each mark becomes an object of its own: "italic" gives {"type": "italic"}.
                for (const auto& m : run.marks) marks.push_back({{"type", m}});
                node["marks"] = marks;
            }
            inlines.push_back(node);
            // Runs are joined as they stand: "Tone: " and "quiet, warm" give "Tone: quiet, warm".
            block_text += run.text;
        }
        // A level above 0 chooses the heading, which also carries its level; both kinds carry a
        // null textAlign.
        nlohmann::json node =
                block.heading_level > 0
                        ? nlohmann::json{{"type", "heading"},
                                         {"attrs", {{"level", block.heading_level}, {"textAlign", nullptr}}}}
                        : nlohmann::json{{"type", "paragraph"}, {"attrs", {{"textAlign", nullptr}}}};
        node["content"] = inlines;
        content.push_back(node);
        // The blank line goes in only once there is text before it: blocks A and B give A, a blank
        // line, then B, with nothing added at either end.
        if (!text.empty()) text += "\n\n";
        text += block_text;
    }
    nlohmann::json doc = {{"type", "doc"}, {"content", content}};
    return {doc.dump(), text};
}

inline store::SeedNode folder(std::string title) {
    store::SeedNode n;
    n.node_kind = "folder";
    n.title = std::move(title);
    return n;
}

// The parent is a position in the project's node list, so the part has to be pushed at that place:
// 1 means Part Two.
inline store::SeedNode chapter(std::size_t parent, std::string title, std::string status, std::string synopsis,
                               const std::vector<Block>& blocks) {
    store::SeedNode n;
    n.parent = parent;
    n.title = std::move(title);
    n.status = std::move(status);
    n.synopsis = std::move(synopsis);
    // One call fills both fields, so the JSON and the text come from the same blocks.
    std::tie(n.content_json, n.content_text) = document(blocks);
    return n;
}

// A profile names the system folder it belongs in by role, where a chapter gives a parent
// position.
inline store::SeedNode profile(std::string role, std::string title, const std::vector<Block>& blocks) {
    store::SeedNode n;
    n.system_folder = std::move(role);
    n.title = std::move(title);
    std::tie(n.content_json, n.content_text) = document(blocks);
    return n;
}

} // namespace sample

inline constexpr const char* kSampleProjectName = "The Lamplighter of Vell";

inline store::NewProject sample_project(const std::string& owner_id) {
    using namespace sample;
    store::NewProject p;
    p.owner_id = owner_id;
    p.name = kSampleProjectName;
    p.kind = "fiction";
    // create_sample() looks for this flag to open the sample the writer already has instead of
    // making a second.
    p.is_sample = true;
    // The brief has its own field and is not in the node list, so it does not shift the positions
    // used below.
    p.brief_document = document({
            para({{"A short novel about "},
                  {"the last lamplighter", {"italic"}},
                  {" of a canal town that has just voted to switch to electric light."}}),
            para("Idra Sallow has lit the same two hundred lamps every evening for nineteen years. The council gives "
                 "her one winter before the wires go up. She spends it trying to prove the lamps still matter, and "
                 "learns that what she really tends is the town's habit of looking up."),
            para({{"Tone: ", {"bold"}}, {"quiet, warm, a little wry. Close third person, always with Idra."}}),
            para({{"Promise: ", {"bold"}},
                  {"a small life looked at closely enough to feel large; no villains, only change."}}),
    });

    // 0, 1: the two parts; their chapters follow.
    p.nodes.push_back(folder("Part One: Dusk"));
    p.nodes.push_back(folder("Part Two: The Wires"));
    p.nodes.push_back(chapter(
            0, "Chapter 1: Two Hundred Lamps", "canon", "Idra's evening round, and the notice pinned to the bridge.",
            {
                    heading(2, "Two Hundred Lamps"),
                    para("The first lamp was always the one by the lock-keeper's house, because it "
                         "leaned and because the lock-keeper waited for it. Idra hooked the pole into "
                         "the little brass ring, turned, and watched the flame climb the mantle like a "
                         "cat deciding to stay."),
                    para({{"\"Late,\" said the lock-keeper, who said it every night."},
                          {" She was never late.", {"italic"}}}),
                    para("By the ninetieth lamp the mist had come up off the water and the town was "
                         "drawn in soft circles, one after another, each exactly where she had put it. "
                         "At the Bell Bridge she found the notice: a single sheet, very white, "
                         "announcing the vote."),
            }));
    p.nodes.push_back(chapter(
            0, "Chapter 2: The Council Room", "draft", "Idra attends the meeting and says less than she planned.",
            {
                    heading(2, "The Council Room"),
                    para("The council room smelled of wet wool and lamp oil, which Idra thought was a "
                         "point in her favour, though nobody else seemed to notice."),
                    para("She had written her speech on the back of a delivery slip. When her name was "
                         "called she found she could only read the first line, and then she sat down, "
                         "and the room voted, and the wires won by four."),
            }));
    p.nodes.push_back(
            chapter(1, "Chapter 3: First Frost", "draft", "The poles arrive; Idra keeps lighting anyway.",
                    {
                            heading(2, "First Frost"),
                            para("The poles came on a barge, stacked like the bones of something very tall. "
                                 "Children ran along the towpath to see them. Idra lit the lamps as usual and "
                                 "counted how many people looked up. That night it was eleven."),
                            para({{"She wrote the number in the margin of her logbook, where the weather "
                                   "usually went, and underlined it twice."}}),
                    }));
    // Taken before the push, the size is the position the profile is about to get: two parts and
    // three chapters come first, so 5.
    const std::size_t idra = p.nodes.size();
    p.nodes.push_back(
            profile("characters", "Idra Sallow",
                    {
                            para("Lamplighter of Vell, forty-six. Precise, stubborn, privately funny. Knows every "
                                 "lamp by its flaw."),
                            para("Wants: to be needed by the town. Fears: that she never was."),
                    }));
    // The profile of Idra is in the list by now, so this is 6.
    const std::size_t vell = p.nodes.size();
    p.nodes.push_back(
            profile("locations", "Vell",
                    {
                            para("A canal town of bridges and locks, foggy from October to March. Two hundred gas "
                                 "lamps, one council, one bakery that opens before dawn."),
                    }));

    // The card points at its profile document by node position; the empty braces start a blank
    // card, filled in below.
    store::SeedCard character{"character", {}, idra};
    character.card.name = "Idra Sallow";
    // Aliases are kept as JSON text, so even a single name is written as an array.
    character.card.aliases_json = R"(["the lamplighter"])";
    character.card.summary = "The last lamplighter of Vell, given one winter before the town goes electric.";
    character.card.characteristics = "Precise, stubborn, privately funny; counts things when she is anxious.";
    character.card.role = "protagonist";
    character.card.pov = "viewpoint";
    character.card.status = "canon";
    p.cards.push_back(character);

    // No role, point of view or characteristics here: card_json() writes those for characters
    // only.
    store::SeedCard location{"location", {}, vell};
    location.card.name = "Vell";
    location.card.summary = "A foggy canal town of bridges, locks and two hundred gas lamps.";
    location.card.status = "canon";
    p.cards.push_back(location);
    return p;
}

} // namespace penwold::api
