#pragma once

// The service's one way to fail: throw an Error. Its kind says whose fault
// it is and how the caller should answer (http/error_reply.hpp maps each
// kind to an HTTP status, once); its message is fit to show to whoever
// caused it; `field` names the request field at fault, and `code` carries a
// protocol's own error name where one exists (OAuth's "invalid_grant").
//
// Expected outcomes that are not failures (a save that lost a race, a code
// that was already redeemed) stay typed return values of their calls.
// Anything else thrown (std::exception) is a fault of the service and is
// answered as `internal`/`unavailable` without its text.

#include <stdexcept>
#include <string>
#include <utility>

namespace penwold::base {

enum class ErrorKind {
    bad_input,          // the request is malformed or a field is wrong
    unauthorized,       // no valid credentials
    forbidden,          // known caller, not allowed (a foreign origin, an expired form)
    not_found,          // no such record (or someone else's)
    method_not_allowed, // the path exists, the method does not
    conflict,           // the record changed since the caller read it
    too_large,          // the request is larger than the service takes
    unsupported_media,  // a body of a type the endpoint does not read
    misdirected,        // addressed to a host this service does not answer for
    too_many,           // rate limited
    storage_full,       // the disk is full: nothing was written; keep it and try later
    internal,           // a fault of the service
    unavailable,        // a resource the service needs failed; try again
};

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    // Builders: `throw Error(ErrorKind::bad_input, "must be text").at("name");`
    Error&& at(std::string field) && {
        field_ = std::move(field);
        return std::move(*this);
    }
    Error&& coded(std::string code) && {
        code_ = std::move(code);
        return std::move(*this);
    }

    ErrorKind kind() const { return kind_; }
    std::string message() const { return what(); }
    const std::string& field() const { return field_; }
    const std::string& code() const { return code_; }

private:
    ErrorKind kind_;
    std::string field_;
    std::string code_;
};

} // namespace penwold::base
