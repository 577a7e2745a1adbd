#pragma once

// Where host-to-page traffic goes: one line of script run in the main
// window's page. Callable from any thread; delivery happens on the main thread
// and is dropped silently when there is no page.

#include <string>

namespace penwold::commands {

class PageSink {
public:
    virtual ~PageSink() = default;
    virtual void run_script(std::string script) = 0;
};

} // namespace penwold::commands
