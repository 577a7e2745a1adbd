#pragma once

// The release feed: the JSON document of the latest release (`version`,
// `notes`, `pub_date`, and `platforms` keyed by "os-arch", each with the
// archive's `url` and `signature`).

#include "base/error_or.h"

#include <optional>
#include <string>
#include <string_view>

namespace penwold::updates {

struct Release {
    std::string version;
    std::string notes;
    std::string date;
    std::string url;
    std::string signature; // Base64 of the minisign signature file
    std::string raw_json;
};

// This build's entry in `platforms`, e.g. "linux-x86_64".
std::string platform_key();

// Compares two versions of the form MAJOR.MINOR.PATCH with an optional
// "-pre.release" part (semantic-version precedence; build metadata after "+"
// is ignored). Nullopt when either is not such a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// The release when the feed offers a version newer than `running`; nullopt
// when it does not; an error for a document that cannot be read, or a newer
// release without an entry for `platform`.
ErrorOr<std::optional<Release>> read_feed(std::string_view json_text, std::string_view running,
                                          std::string_view platform);

} // namespace penwold::updates
