#pragma once

// Hyphenation points from libhyphen's pattern dictionaries, as soft hyphens
// (U+00AD) that the line breaker may break at.

#include <memory>
#include <string>
#include <string_view>

namespace penwold::exporting {

class Hyphenator {
public:
    // The dictionary for a language tag ("en", "en-GB", "de_CH"...) in
    // `folder`: the language and region, else the language alone, else any
    // region of the language. Without one, text is left as it is.
    Hyphenator(std::string_view language, const std::string& folder = "/usr/share/hyphen");
    ~Hyphenator();
    Hyphenator(const Hyphenator&) = delete;
    Hyphenator& operator=(const Hyphenator&) = delete;

    bool available() const { return dict_ != nullptr; }
    // The dictionary file in use ("" without one).
    const std::string& dictionary() const { return path_; }
    // The text with soft hyphens at the hyphenation points of its words.
    std::string hyphenate(std::string_view text) const;

private:
    std::string word(std::string_view word) const;
    void* dict_ = nullptr;
    std::string path_;
};

} // namespace penwold::exporting
