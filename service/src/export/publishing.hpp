#pragma once

// A project's publishing details (`publishingJson`): reading keeps only the
// known fields, each trimmed, cut to its length and checked; a change is
// merged into the stored details and read again by the same rules.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace penwold::exporting {

// The kept details of a stored text (an empty object for text that is not a
// JSON object).
nlohmann::json read_publishing(std::string_view publishing_json);
nlohmann::json normalise_publishing(const nlohmann::json& details);

// The stored details with `changes` laid over them: a field set to null or
// to empty text is removed. Throws bad_input naming the field when a value
// has the wrong type.
nlohmann::json merge_publishing(const nlohmann::json& stored, const nlohmann::json& changes);

// The dash-like and apostrophe-like characters of a typed ISBN as "-".
std::string normalise_isbn(std::string_view isbn);

} // namespace penwold::exporting
