/*
 * Finds a libhyphen dictionary for a language and uses it to put soft hyphens into text. The
 * constructor picks and loads the dictionary; hyphenate() then cuts the text into runs of letters,
 * passes each run to word() and copies the rest as it is. word() relies on hyphenate() for a
 * loaded dictionary and for valid UTF-8, so it must not be called without those checks.
 */
#include "export/hyphenate.hpp"

#include <glib.h>
#include <hyphen.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace penwold::exporting {

namespace {

// "en-gb" gives the language "en" and the region "GB", tried as hyph_en_GB.dic, hyph_en.dic and
// hyph_en_US.dic, then as whichever hyph_en_ file the folder lists first. The result is empty when
// nothing fits.
std::string find_dictionary(std::string_view language, const std::string& folder) {
    std::string tag(language);
    for (auto& c : tag)
        if (c == '-') c = '_';
    std::string lang = tag.substr(0, tag.find('_'));
    for (auto& c : lang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The parts of the tag go into a file name. A language with a slash or dot ends the search; a
    // region with one is dropped and the language tried alone.
    if (lang.empty() || lang.find('/') != std::string::npos || lang.find('.') != std::string::npos) return {};
    std::string region;
    if (const auto cut = tag.find('_'); cut != std::string::npos) {
        region = tag.substr(cut + 1);
        for (auto& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (region.find('/') != std::string::npos || region.find('.') != std::string::npos) region.clear();
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> candidates;
    if (!region.empty()) candidates.push_back("hyph_" + lang + "_" + region + ".dic");
    candidates.push_back("hyph_" + lang + ".dic");
    if (lang == "en") candidates.push_back("hyph_en_US.dic");
    for (const auto& name : candidates)
        if (fs::is_regular_file(fs::path(folder) / name, ec)) return (fs::path(folder) / name).string();
    // With ec, a folder that cannot be opened gives an empty iteration instead of an exception.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("hyph_" + lang + "_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".dic")
            return entry.path().string();
    }
    return {};
}

// Apostrophes belong to the word so that "don't" reaches word() in one piece and is left whole
// there.
bool word_char(char32_t c) {
    return g_unichar_isalpha(static_cast<gunichar>(c)) || c == 0x2019 || c == '\'';
}

} // namespace

Hyphenator::Hyphenator(std::string_view language, const std::string& folder) {
    path_ = find_dictionary(language, folder);
    if (!path_.empty()) dict_ = hnj_hyphen_load(path_.c_str());
    // A file that fails to load counts as no dictionary, which keeps dictionary() in step with
    // available().
    if (!dict_) path_.clear();
}

Hyphenator::~Hyphenator() {
    if (dict_) hnj_hyphen_free(static_cast<HyphenDict*>(dict_));
}

std::string Hyphenator::word(std::string_view word) const {
    // Short words and words with apostrophes are left whole.
    if (g_utf8_strlen(word.data(), static_cast<gssize>(word.size())) < 6 || word.find('\'') != std::string::npos ||
        word.find("\u2019") != std::string::npos)
        return std::string(word);
    gchar* lowered = g_utf8_strdown(word.data(), static_cast<gssize>(word.size()));
    const std::string low(lowered);
    g_free(lowered);
    // Breaks are found in the lower-case copy but put into the original spelling, so both need the
    // same length in bytes. U+0130, for one, changes its length in lower case.
    if (low.size() != word.size()) return std::string(word);
    // libhyphen asks for a buffer five bytes longer than the word.
    std::vector<char> hyphens(low.size() + 5, 0);
    char** rep = nullptr;
    int* pos = nullptr;
    int* cut = nullptr;
    // The last four numbers are the fewest characters kept before the first break and after the
    // last, then the same at the borders within compounds.
    const int failed = hnj_hyphen_hyphenate3(static_cast<HyphenDict*>(dict_), low.c_str(), static_cast<int>(low.size()),
                                             hyphens.data(), nullptr, &rep, &pos, &cut, 2, 3, 2, 2);
    std::string out;
    if (failed == 0) {
        for (std::size_t i = 0; i < word.size(); ++i) {
            out += word[i];
            const bool boundary = i + 1 < word.size() && (static_cast<unsigned char>(word[i + 1]) & 0xC0) != 0x80;
            // An entry in rep stands for a break that changes the spelling, which a soft hyphen
            // cannot express, so that break is skipped.
            const bool standard = !rep || !rep[i];
            if (boundary && (hyphens[i] & 1) && standard) out += "\u00AD";
        }
    } else {
        out.assign(word);
    }
    if (rep) {
        for (std::size_t i = 0; i < low.size(); ++i) std::free(rep[i]);
        std::free(rep);
    }
    std::free(pos);
    std::free(cut);
    return out;
}

std::string Hyphenator::hyphenate(std::string_view text) const {
    if (!dict_) return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t i = 0;
    while (i < text.size()) {
        const char* start = text.data() + i;
        const gunichar c = g_utf8_get_char_validated(start, static_cast<gssize>(text.size() - i));
        // These two values mean an invalid and an incomplete sequence. One byte is copied and the
        // scan goes on at the next, so broken input comes out as it went in.
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            out += text[i++];
            continue;
        }
        if (!word_char(c)) {
            const std::size_t len = static_cast<std::size_t>(g_utf8_next_char(start) - start);
            out.append(text.substr(i, len));
            i += len;
            continue;
        }
        std::size_t end = i;
        while (end < text.size()) {
            const char* at = text.data() + end;
            const gunichar d = g_utf8_get_char_validated(at, static_cast<gssize>(text.size() - end));
            if (d == static_cast<gunichar>(-1) || d == static_cast<gunichar>(-2) || !word_char(d)) break;
            end += static_cast<std::size_t>(g_utf8_next_char(at) - at);
        }
        out += word(text.substr(i, end - i));
        i = end;
    }
    return out;
}

} // namespace penwold::exporting
