#pragma once

// Installed fonts for the page: the faces of a family as LocalFontFace
// records, a face's file bytes for the page's font loader, and the Fonts
// panel. The rules (matching a family, skipping what the page cannot load,
// weights and widths from the OS/2 table) live here; the platform supplies
// the font service that lists the faces and the panel.

#include "base/error_or.h"
#include "commands/registry.h"
#include "commands/reply.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace penwold::commands {

// Larger font files are refused: 24 MiB.
inline constexpr std::size_t font_data_limit = 25165824;

// One face as the font service describes it.
struct FaceDescriptor {
    std::vector<std::string> families; // the face's own family names
    std::optional<std::string> postscript_name;
    std::optional<std::string> path; // the face's file
    std::string style_name;
    // The service's weight trait from -1 to 1, when it has one.
    std::optional<double> weight_trait;
    // A CSS weight the service knows directly (used before the trait).
    std::optional<int> service_weight;
    // The service's italic trait, when it has one (replaces the OS/2 bit).
    std::optional<bool> italic_trait;
    // Reads the face's OS/2 table; none when the face has none.
    std::function<std::optional<Bytes>()> os2_table;
};

class FontService {
public:
    virtual ~FontService() = default;
    // Every face the service finds for a family name (it may match loosely).
    virtual std::vector<FaceDescriptor> faces_named(const std::string& family) = 0;
};

class FontPanel {
public:
    virtual ~FontPanel() = default;
    // Posts the panel's opening on `family` to the main thread; returns at once.
    virtual void open(const std::string& family) = 0;
    // Where the panel reports the family the writer chose (main thread), and
    // where it reports a warning for the log.
    virtual void set_handlers(std::function<void(const std::string& family)> on_pick,
                              std::function<void(const std::string& warning)> on_warning) = 0;
    // On the main thread: chooses `family` in the open panel as the writer
    // would (for automation); false when the panel is not open.
    virtual bool choose(const std::string& family) = 0;
};

// CSS weight for a weight trait: the nearest table entry, the lighter on a tie.
int css_weight_for_trait(double trait);
// CSS stretch for an OS/2 width class; "100%" for classes outside 1 to 9.
std::string css_stretch_for_width_class(int width_class);

struct Os2Figures {
    std::optional<int> weight; // 1 to 1000
    std::string stretch = "100%";
    bool italic = false;
};
// The figures of an OS/2 table of at least 64 bytes; the defaults otherwise.
Os2Figures read_os2(const std::optional<Bytes>& table);

// The faces whose own family is `family` (trimmed; case ignored); none for a blank family.
std::vector<FaceDescriptor> matching_faces(FontService& service, const std::string& family);

// Whether the page can load the file: readable and not a font collection.
bool is_single_font_file(const std::string& path);

Json local_font_faces(FontService& service, const std::string& family);
Result local_font_face_data(FontService& service, const std::string& family, const std::string& postscript_name);

ErrorOr<void> register_font_commands(Registry& registry, FontService& service, FontPanel& panel);

} // namespace penwold::commands
