/*
 * Turns a base::Error into an HTTP status and a JSON body. Faults, meaning internal and
 * unavailable errors, get a fixed text, while other kinds pass their own message to the client. An
 * exception's details reach the log through fault_error, whose returned error carries only the
 * fixed wording.
 */
#include "http/error_reply.hpp"

#include "base/log.hpp"
#include "http/json_reply.hpp"

#include <string>

namespace penwold::http {

using base::ErrorKind;

Status status_of(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::bad_input:
        return Status::bad_request;
    case ErrorKind::unauthorized:
        return Status::unauthorized;
    case ErrorKind::forbidden:
        return Status::forbidden;
    case ErrorKind::not_found:
        return Status::not_found;
    case ErrorKind::method_not_allowed:
        return Status::method_not_allowed;
    case ErrorKind::conflict:
        return Status::conflict;
    case ErrorKind::too_large:
        return Status::payload_too_large;
    case ErrorKind::unsupported_media:
        return Status::unsupported_media_type;
    case ErrorKind::misdirected:
        return Status::misdirected_request;
    case ErrorKind::too_many:
        return Status::too_many_requests;
    case ErrorKind::storage_full:
        return Status::insufficient_storage;
    case ErrorKind::internal:
        return Status::internal_server_error;
    case ErrorKind::unavailable:
        return Status::service_unavailable;
    }
    // Reached only by a value outside the cases above; without it such a value would run off the
    // end, which is undefined behaviour.
    return Status::internal_server_error;
}

bool is_fault(ErrorKind kind) {
    return kind == ErrorKind::internal || kind == ErrorKind::unavailable;
}

Response error_reply(const base::Error& error) {
    // Drops the error's own message and field, so neither reaches the client.
    if (is_fault(error.kind())) {
        const bool later = error.kind() == ErrorKind::unavailable;
        return json_reply(status_of(error.kind()), {{"error", later ? "temporarily unavailable" : "internal error"}});
    }
    if (error.field().empty()) return json_reply(status_of(error.kind()), {{"error", error.message()}});
    // Field "name" with message "is required" gives "name: is required", plus "name" alone under
    // "field".
    return json_reply(status_of(error.kind()),
                      {{"error", error.field() + ": " + error.message()}, {"field", error.field()}});
}

// Returns the error rather than throwing it, so the caller decides.
base::Error fault_error(std::string_view what, const std::exception& fault, ErrorKind kind) {
    log::error(std::string(what) + " failed: " + fault.what());
    return base::Error(kind, kind == ErrorKind::unavailable ? "temporarily unavailable" : "internal error");
}

} // namespace penwold::http
