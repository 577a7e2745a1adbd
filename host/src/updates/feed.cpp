/*
 * Decides whether a release feed offers something newer than the running version, and hands back
 * what is needed to fetch it. read_feed parses the JSON, compares versions through
 * compare_versions, and looks for the platform's archive once the release has proved newer.
 * compare_versions splits both texts with parse, then ranks them by the three numbers and, when
 * those tie, by their pre-release identifiers. No state is kept between calls, and malformed input
 * comes back as an error or nullopt.
 */
#include "updates/feed.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <vector>

namespace penwold::updates {

namespace {

// The three numbers in order of weight, then the dot-separated pre-release identifiers; an empty
// `pre` means a full release.
struct Parsed {
    std::uint64_t core[3]{};
    std::vector<std::string> pre;
};

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<Parsed> parse(std::string_view text) {
    // Build metadata is cut before the dash is looked for, since it may hold a dash itself:
    // "1.2.3+a-b" must read as 1.2.3, not as a pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
    std::string_view pre;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        text = text.substr(0, dash);
        if (pre.empty()) return std::nullopt;
    }
    Parsed out;
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        std::string_view part = i < 2 ? text.substr(0, dot) : text;
        if ((i < 2 && dot == std::string_view::npos) || !all_digits(part) || (part.size() > 1 && part[0] == '0'))
            return std::nullopt;
        // The part is known to be all digits by now, so what fails here is a number too large for
        // 64 bits.
        if (std::from_chars(part.data(), part.data() + part.size(), out.core[i]).ec != std::errc()) return std::nullopt;
        if (i < 2) text = text.substr(dot + 1);
    }
    while (!pre.empty()) {
        auto dot = pre.find('.');
        std::string_view id = pre.substr(0, dot);
        if (id.empty()) return std::nullopt;
        out.pre.emplace_back(id);
        pre = dot == std::string_view::npos ? std::string_view() : pre.substr(dot + 1);
        // Catches a trailing dot, as in "beta.", which would otherwise end the loop with its empty
        // last identifier unnoticed.
        if (dot != std::string_view::npos && pre.empty()) return std::nullopt;
    }
    return out;
}

int compare_identifier(const std::string& a, const std::string& b) {
    const bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
        // Ranking by length first avoids converting to an integer, so long digit runs cannot
        // overflow: "9" is below "10" because it is shorter.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
    }
    if (an != bn) return an ? -1 : 1; // numbers rank below words
    return a < b ? -1 : a > b ? 1 : 0;
}

} // namespace

std::string platform_key() {
#if defined(__x86_64__)
    const char* arch = "x86_64";
#elif defined(__aarch64__)
    const char* arch = "aarch64";
#else
    const char* arch = "unknown";
#endif
    return std::string("linux-") + arch;
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
    auto x = parse(a), y = parse(b);
    if (!x || !y) return std::nullopt;
    for (int i = 0; i < 3; ++i)
        if (x->core[i] != y->core[i]) return x->core[i] < y->core[i] ? -1 : 1;
    // A pre-release ranks below its release.
    if (x->pre.empty() != y->pre.empty()) return x->pre.empty() ? 1 : -1;
    for (std::size_t i = 0; i < x->pre.size() && i < y->pre.size(); ++i)
        if (int c = compare_identifier(x->pre[i], y->pre[i])) return c;
    // With all shared identifiers equal, the longer list wins: "beta" ranks below "beta.2".
    if (x->pre.size() != y->pre.size()) return x->pre.size() < y->pre.size() ? -1 : 1;
    return 0;
}

ErrorOr<std::optional<Release>> read_feed(std::string_view json_text, std::string_view running,
                                          std::string_view platform) {
    auto doc = nlohmann::json::parse(json_text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return Error("the release feed is not a JSON object");
    // A missing key and a non-string value both read as empty. The version, url and signature
    // checks turn that into an error, while notes and date may stay empty.
    auto text = [&](const nlohmann::json& object, const char* key) -> std::string {
        auto it = object.find(key);
        return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    Release release;
    release.version = text(doc, "version");
    if (!release.version.empty() && release.version[0] == 'v') release.version.erase(0, 1);
    auto order = compare_versions(release.version, running);
    if (!order) return Error("the release feed's version \"" + release.version + "\" is not a version");
    // Leaves before `platforms` is examined, so a feed that offers nothing newer is no error even
    // if it lacks this platform.
    if (*order <= 0) return std::optional<Release>();
    release.notes = text(doc, "notes");
    release.date = text(doc, "pub_date");
    release.raw_json = std::string(json_text);
    auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object() || !platforms->contains(std::string(platform)))
        return Error("the platform " + std::string(platform) + " was not found in the response `platforms` object");
    const auto& entry = (*platforms)[std::string(platform)];
    if (!entry.is_object()) return Error("the release feed's entry for " + std::string(platform) + " is not an object");
    release.url = text(entry, "url");
    release.signature = text(entry, "signature");
    if (release.url.empty()) return Error("the release feed names no archive for " + std::string(platform));
    if (release.signature.empty())
        return Error("the release feed's archive for " + std::string(platform) + " has no signature");
    return std::optional<Release>(std::move(release));
}

} // namespace penwold::updates
