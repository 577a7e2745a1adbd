#pragma once

// The workspace store's names for the base helpers it uses.

#include "base/clock.hpp"
#include "base/random.hpp"

namespace penwold::store {

using base::Clock;
using base::format_timestamp;
using base::parse_timestamp;
using base::random_id;

} // namespace penwold::store
