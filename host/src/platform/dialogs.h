/*
 * Separates requesting an about dialog, described by two strings, from the backend showing it.
 */
#pragma once

#include <string>

namespace penwold::platform {

struct AboutInfo {
    std::string product_name;
    std::string version;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void show_about(const AboutInfo&) = 0;
};

} // namespace penwold::platform
