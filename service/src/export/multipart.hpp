#pragma once

// `multipart/form-data` bodies (the EPUB export's form with its cover).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penwold::exporting {

struct FormPart {
    std::string name;
    std::optional<std::string> filename;
    std::string content_type;
    std::string body;
};

// The boundary of a `multipart/form-data` content type; nullopt for any other.
std::optional<std::string> multipart_boundary(std::string_view content_type);
// The parts; nullopt when the body is not well formed.
std::optional<std::vector<FormPart>> parse_multipart(std::string_view body, std::string_view boundary);

} // namespace penwold::exporting
