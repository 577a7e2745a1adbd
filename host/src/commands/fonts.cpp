/*
 * Turns the faces a font service reports into JSON descriptions for the page, and hands over one
 * face's file bytes on request. Both paths go through matching_faces, so a face can be fetched
 * only under a family that would also match in the listing. The page lists a family first, then
 * passes a listed postscriptName back to get the file. Weight, width and slant come from the OS/2
 * table where it can be read, with the service's own figures filling in or overriding. Nothing is
 * cached: each command asks the service again.
 */
#include "commands/fonts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace penwold::commands {

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Folds case one byte at a time, so in the default "C" locale only ASCII letters change and a
// family name with accented UTF-8 letters must match in those letters exactly. The lambda takes
// unsigned char because std::tolower is undefined for negative char values.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Reads two bytes without a bounds check; the caller must make sure that at + 1 is inside the
// table.
int big_endian_16(const Bytes& bytes, std::size_t at) {
    return (bytes[at] << 8) | bytes[at + 1];
}

} // namespace

int css_weight_for_trait(double trait) {
    static constexpr std::array<std::pair<double, int>, 9> table = {{{-0.8, 100},
                                                                     {-0.6, 200},
                                                                     {-0.4, 300},
                                                                     {0.0, 400},
                                                                     {0.23, 500},
                                                                     {0.3, 600},
                                                                     {0.4, 700},
                                                                     {0.56, 800},
                                                                     {0.62, 900}}};
    int best = table[0].second;
    double distance = std::abs(trait - table[0].first);
    for (const auto& [value, weight] : table) {
        // The 1e-12 margin absorbs floating-point rounding, so a trait of 0.35, midway between 0.3
        // and 0.4, gives 600 and not 700. A trait of 0.5 is 0.1 from 0.4 but 0.06 from 0.56, so it
        // gives 800.
        const double d = std::abs(trait - value);
        // Strictly nearer only: on a tie the earlier, lighter entry stays.
        if (d < distance - 1e-12) {
            distance = d;
            best = weight;
        }
    }
    return best;
}

std::string css_stretch_for_width_class(int width_class) {
    static const std::array<const char*, 9> stretches = {"50%",    "62.5%", "75%",  "87.5%", "100%",
                                                         "112.5%", "125%",  "150%", "200%"};
    if (width_class < 1 || width_class > 9) return "100%";
    return stretches[static_cast<std::size_t>(width_class - 1)];
}

Os2Figures read_os2(const std::optional<Bytes>& table) {
    Os2Figures figures;
    // The highest byte read below is at offset 63, hence the minimum of 64. On this return the
    // weight stays empty, which tells local_font_faces to use the service's figures instead.
    if (!table || table->size() < 64) return figures;
    int weight = big_endian_16(*table, 4);
    // Keeps the result within 1 to 1000: a stored 0 becomes 1, and 1200 becomes 1000.
    if (weight == 0) weight = 1;
    figures.weight = std::min(weight, 1000);
    figures.stretch = css_stretch_for_width_class(big_endian_16(*table, 6));
    // The italic flag is bit 0 of the big-endian 16-bit selection field at offset 62, so it sits
    // in the second byte.
    figures.italic = ((*table)[63] & 1) != 0;
    return figures;
}

std::vector<FaceDescriptor> matching_faces(FontService& service, const std::string& family) {
    const std::string wanted = trimmed(family);
    if (wanted.empty()) return {};
    const std::string key = lowered(wanted);
    std::vector<FaceDescriptor> out;
    // The service gets the trimmed name in its original case and may match loosely; the check
    // below keeps a face only if one of its own family names equals the wanted one.
    for (auto& face : service.faces_named(wanted)) {
        const bool own = std::any_of(face.families.begin(), face.families.end(),
                                     [&](const std::string& name) { return lowered(name) == key; });
        if (own) out.push_back(std::move(face));
    }
    return out;
}

bool is_single_font_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char magic[4] = {};
    if (!file || !file.read(magic, 4)) return false;
    // A font collection starts with the tag "ttcf". A file too short to hold four bytes has
    // already been turned down above.
    return std::memcmp(magic, "ttcf", 4) != 0;
}

Json local_font_faces(FontService& service, const std::string& family) {
    Json faces = Json::array();
    for (const auto& face : matching_faces(service, family)) {
        // The PostScript name is the key local_font_face_data looks a face up by, so a face
        // without one could not be fetched later. The two checks after it drop faces whose file
        // could not be delivered.
        if (!face.postscript_name || face.postscript_name->empty()) continue;
        if (!face.path || face.path->empty()) continue;
        if (!is_single_font_file(*face.path)) continue;
        Os2Figures figures = read_os2(face.os2_table ? face.os2_table() : std::nullopt);
        if (face.italic_trait) figures.italic = *face.italic_trait;
        // The OS/2 weight wins, then the service's CSS weight, then the trait, with a missing
        // trait counting as 0.0 and so giving 400.
        int weight = figures.weight        ? *figures.weight
                     : face.service_weight ? std::clamp(*face.service_weight, 1, 1000)
                                           : css_weight_for_trait(face.weight_trait.value_or(0.0));
        faces.push_back(Json{{"postscriptName", *face.postscript_name},
                             {"styleName", face.style_name},
                             {"weight", weight},
                             {"italic", figures.italic},
                             {"stretch", figures.stretch}});
    }
    return faces;
}

Result local_font_face_data(FontService& service, const std::string& family, const std::string& postscript_name) {
    const std::string wanted = trimmed(family);
    for (const auto& face : matching_faces(service, wanted)) {
        // A face without a PostScript name never compares equal here. The first face that does
        // match settles the answer, since each path below returns.
        if (face.postscript_name != postscript_name) continue;
        if (!face.path || face.path->empty()) return Error("the face has no file");
        // Opening at the end lets tellg give the size, so the limit is checked before a buffer is
        // allocated; seekg then goes back to the start for the read.
        std::ifstream file(*face.path, std::ios::binary | std::ios::ate);
        if (!file) return Error("could not read " + *face.path + ": " + std::strerror(errno));
        const auto size = static_cast<std::uint64_t>(file.tellg());
        if (!is_single_font_file(*face.path)) return Error("the face lives in a font collection");
        if (size > font_data_limit) return Error(*face.path + " is " + std::to_string(size) + " bytes, over the limit");
        file.seekg(0);
        Bytes bytes(static_cast<std::size_t>(size));
        if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
            return Error("could not read " + *face.path);
        return Reply(std::move(bytes));
    }
    return Error(postscript_name + " is not a face of " + wanted);
}

// The handlers keep references to the service and the panel, so both must outlive the registry's
// use of these commands.
ErrorOr<void> register_font_commands(Registry& registry, FontService& service, FontPanel& panel) {
    TRY(registry.add<std::string>("local_font_faces", Kind::Async, {"family"},
                                  [&service](const Context&, std::string family) -> Result {
                                      return Reply(local_font_faces(service, family));
                                  }));
    // The extra parentheses keep the comma between the template arguments from splitting the
    // argument of the TRY macro.
    TRY((registry.add<std::string, std::string>(
            "local_font_face_data", Kind::Async, {"family", "postscriptName"},
            [&service](const Context&, std::string family, std::string postscript_name) -> Result {
                return local_font_face_data(service, family, postscript_name);
            })));
    TRY(registry.add<std::string>("open_font_panel", Kind::Async, {"family"},
                                  [&panel](const Context&, std::string family) -> Result {
                                      panel.open(family);
                                      return Reply::null();
                                  }));
    return {};
}

} // namespace penwold::commands
