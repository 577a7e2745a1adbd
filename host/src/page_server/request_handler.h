#pragma once

// Turns a request target into a response. Pure: no sockets, no threads.

#include "page_server/file_table.h"

#include <string>
#include <string_view>

namespace penwold::page_server {

struct Response {
    int status{200};
    std::string_view content_type;
    std::span<const unsigned char> body;
};

std::string_view content_type_for(std::string_view path);

Response respond(const FileTable&, std::string_view target);

inline constexpr std::string_view not_found_body = "not found";

// The methods the server answers with files; any other gets 405.
inline constexpr std::string_view allowed_methods = "GET, HEAD";
Response method_not_allowed();
// A request the server cannot read (malformed, or a body over the limit).
Response bad_request();
Response too_large();

} // namespace penwold::page_server
