#pragma once

#include "base/error_or.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <variant>
#include <vector>

namespace penwold::commands {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// A command's successful answer: JSON, or raw bytes that reach the page as an
// ArrayBuffer without any JSON encoding.
struct Reply {
    std::variant<Json, Bytes> value;

    Reply(Json json) : value(std::move(json)) {}
    Reply(Bytes bytes) : value(std::move(bytes)) {}
    static Reply null() { return Reply(Json(nullptr)); }

    bool is_bytes() const { return std::holds_alternative<Bytes>(value); }
    const Json& json() const { return std::get<Json>(value); }
    const Bytes& bytes() const { return std::get<Bytes>(value); }
};

using Result = ErrorOr<Reply>;

} // namespace penwold::commands
