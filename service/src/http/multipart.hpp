#pragma once

// `multipart/form-data` bodies (RFC 7578): the parts of an upload.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penwold::http {

struct FormPart {
    std::string name;
    std::optional<std::string> filename;
    std::string content_type;
    std::string_view body; // inside the parsed body, which must outlive it
};

// The boundary of a `multipart/form-data` Content-Type value, when it is one.
std::optional<std::string> multipart_boundary(std::string_view content_type);

// The parts of `body`, in order (their bytes are views into it, not copies:
// an upload is held once); nullopt when the body is not well formed
// (no opening boundary, no closing one, a part without headers' end).
std::optional<std::vector<FormPart>> parse_multipart(std::string_view body, std::string_view boundary);

} // namespace penwold::http
