/*
 * Parks a handler's producer in the request's handoff slot and returns the head, emptied and
 * marked chunked, to be sent first.
 */
#include "http/stream.hpp"

#include "base/error.hpp"

namespace penwold::http {

Response stream_reply(const Peer& peer, Response head, StreamProducer producer) {
    if (!peer.stream) throw base::Error(base::ErrorKind::internal, "this connection cannot stream a reply");
    peer.stream->producer = std::move(producer);
    head.body().clear();
    head.chunked(true);
    return head;
}

} // namespace penwold::http
