#pragma once

// Turns a request target into a response. Pure: no sockets, no threads.

#include "page_server/file_table.h"

#include <string>
#include <string_view>

namespace penwold::page_server {

struct Response {
    int status { 200 };
    std::string_view content_type;
    std::span<const unsigned char> body;
};

std::string_view content_type_for(std::string_view path);

Response respond(const FileTable&, std::string_view target);

inline constexpr std::string_view not_found_body = "not found";

} // namespace penwold::page_server
