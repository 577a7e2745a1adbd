#pragma once

#include "commands/url_opener.h"

#include <string>

namespace penwold::platform::linux_gtk {

// Opens URLs and folders by running the opener command (xdg-open unless
// configured) with one argument, never through a shell. Reveal asks the file
// manager over D-Bus (org.freedesktop.FileManager1.ShowItems) and opens the
// folder when no file manager answers.
class LinuxUrlOpener final : public commands::UrlOpener {
public:
    explicit LinuxUrlOpener(std::string opener_command) : opener_(std::move(opener_command)) {}

    ErrorOr<void> open_url(const std::string& url) override;
    ErrorOr<void> reveal_file(const std::filesystem::path&) override;

private:
    ErrorOr<void> spawn_opener(const std::string& argument);

    std::string opener_;
};

} // namespace penwold::platform::linux_gtk
