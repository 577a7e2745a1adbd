#pragma once

// The request and response types every handler works with. Handlers are pure
// functions from a Request (plus what the listener knows about its peer) to a
// Response; sessions and listeners live elsewhere.

#include <boost/beast/http.hpp>

#include <memory>
#include <string>

namespace penwold::http {

namespace beast_http = boost::beast::http;

using Request = beast_http::request<beast_http::string_body>;
using Response = beast_http::response<beast_http::string_body>;
using Status = beast_http::status;
using Verb = beast_http::verb;

struct StreamHandoff; // http/stream.hpp

// What the listener knows about the connection a request came in on.
struct Peer {
    std::string address; // textual IP address of the remote end
    // Set by a listener that can stream replies (http/stream.hpp).
    std::shared_ptr<StreamHandoff> stream = {};
};

} // namespace penwold::http
