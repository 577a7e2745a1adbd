#pragma once

// A validating pass over JSON text that builds no tree. It accepts exactly
// the texts nlohmann::json::parse accepts (RFC 8259, strict: no comments,
// no trailing commas, well-formed UTF-8, surrogate escapes in pairs, numbers
// that fit a double; a UTF-8 byte order mark before the value is skipped),
// and hands back the members of an object with each value's own JSON text,
// so a large value can be kept as it came instead of parsed and dumped.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penwold::http {

enum class JsonKind { null, boolean, number, string, array, object };

struct JsonField {
    std::string key; // decoded
    JsonKind kind;
    std::string_view text; // the value's JSON text, a view into the input
    // An object value's own members, when asked for (see object_fields).
    std::vector<JsonField> members;
};

// The members of `text`, in the order written (duplicates included), when
// `text` is exactly one well-formed JSON object with only whitespace around
// it; nullopt for anything else. Nesting is followed without recursion.
// With `with_members`, each object value also lists its own members, read
// in the same pass (one level down, no further).
std::optional<std::vector<JsonField>> object_fields(std::string_view text, bool with_members = false);

// The last member named `key` (the one a parser keeps), or null.
const JsonField* find_field(const std::vector<JsonField>& fields, std::string_view key);

// Whether arrays and objects in `text` nest deeper than `max_depth` (strings
// skipped, nothing else checked). One pass without recursion, so it is safe
// to call before handing a body to a recursive parser or printer.
bool json_nests_deeper_than(std::string_view text, std::size_t max_depth);

// The decoded text of a string value taken from object_fields.
std::string decode_string(std::string_view json_string);

} // namespace penwold::http
