#pragma once

// Where a failure (base::Error) becomes an HTTP answer. `status_of` is the
// service's one map from an error's kind to a status; every surface (the
// JSON API here, the OAuth endpoints and the sign-in pages in auth/) builds
// its body from it.
//
// A fault (kind internal or unavailable, or any other exception) is logged
// with its text and answered without it: its message is for the operator.

#include "base/error.hpp"
#include "http/message.hpp"

#include <exception>
#include <string_view>

namespace penwold::http {

Status status_of(base::ErrorKind kind);

bool is_fault(base::ErrorKind kind);

// The JSON API's error body: {"error": "<message>"}, and for an error at a
// field {"error": "<field>: <message>", "field": "<field>"}.
Response error_reply(const base::Error& error);

// Logs `fault` (seen while answering `what`) and gives the Error to answer
// it with: `kind` with a message that tells nothing of the fault.
base::Error fault_error(std::string_view what, const std::exception& fault,
                        base::ErrorKind kind = base::ErrorKind::internal);

} // namespace penwold::http
