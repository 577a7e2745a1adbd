/*
 * Lists a family's installed faces through fontconfig and runs a GTK font chooser that hands the
 * picked family back through a callback. faces_named copies each face's names and traits out of
 * fontconfig and attaches a function that reads the OS/2 table through FreeType when it is called.
 * The panel's open posts to the main thread, where show builds the dialog once and reuses it after
 * that. A pick made by hand and one made through choose both end in report, which calls on_pick_,
 * so set_handlers has to run before a pick can reach anyone.
 */
#include "platform/linux/fonts_linux.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <memory>

namespace penwold::platform::linux_gtk {

using commands::Bytes;
using commands::FaceDescriptor;

namespace {

// Reads the n-th value of a property, or nothing when there is no such value. The pattern owns the
// text fontconfig returns, so it is copied here and stays valid after the font set is destroyed.
std::optional<std::string> string_of(FcPattern* pattern, const char* object, int n = 0) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || !value) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value));
}

// The face's OS/2 table through FreeType; none when it has none.
std::optional<Bytes> os2_table_of(const std::string& path, int index) {
    // Each call opens its own FreeType library, so it depends on nothing but the path and the
    // index.
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return std::nullopt;
    std::unique_ptr<FT_LibraryRec_, decltype(&FT_Done_FreeType)> library_guard(library, &FT_Done_FreeType);
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), index, &face) != 0) return std::nullopt;
    // Declared after library_guard and so destroyed before it: FT_Done_FreeType also frees the
    // library's faces, and a face must not be released after that.
    std::unique_ptr<FT_FaceRec_, decltype(&FT_Done_Face)> face_guard(face, &FT_Done_Face);
    FT_ULong length = 0;
    // With no buffer, FreeType only reports the table's size in length; the second call below
    // fills a buffer of that size.
    if (FT_Load_Sfnt_Table(face, TTAG_OS2, 0, nullptr, &length) != 0 || length == 0) return std::nullopt;
    Bytes table(length);
    if (FT_Load_Sfnt_Table(face, TTAG_OS2, 0, table.data(), &length) != 0) return std::nullopt;
    return table;
}

} // namespace

std::vector<FaceDescriptor> FontconfigFontService::faces_named(const std::string& family) {
    std::vector<FaceDescriptor> faces;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // The listed faces carry just the properties named here, so one that is read below must be in
    // this list. The typed null ends the variable arguments.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX, FC_POSTSCRIPT_NAME, FC_WEIGHT,
                                            FC_SLANT, static_cast<char*>(nullptr));
    // Listing returns the faces that match the family and no substitutes, so an unknown family
    // gives an empty result. show relies on this to tell whether a family is installed.
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (!set) return faces;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FaceDescriptor face;
        // A face can have several family names, for example one per language; n counts up until
        // fontconfig has no further value.
        for (int n = 0;; ++n) {
            auto name = string_of(font, FC_FAMILY, n);
            if (!name) break;
            face.families.push_back(*name);
        }
        face.postscript_name = string_of(font, FC_POSTSCRIPT_NAME);
        face.path = string_of(font, FC_FILE);
        face.style_name = string_of(font, FC_STYLE).value_or("");
        int index = 0;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        double weight = 0;
        // Fontconfig's weight scale is converted to the OpenType one and rounded to the nearest
        // whole number: fontconfig's regular, 80, becomes 400. Without a single numeric weight the
        // field keeps its default.
        if (FcPatternGetDouble(font, FC_WEIGHT, 0, &weight) == FcResultMatch)
            face.service_weight = static_cast<int>(FcWeightToOpenTypeDouble(weight) + 0.5);
        int slant = 0;
        // Oblique counts as italic here, because anything other than roman sets the trait.
        if (FcPatternGetInteger(font, FC_SLANT, 0, &slant) == FcResultMatch)
            face.italic_trait = slant != FC_SLANT_ROMAN;
        // A face at an index other than 0 sits in a collection: the page cannot load it alone.
        if (index != 0) face.path.reset();
        // Captures copies, since the function may run after the font set is gone. A face whose
        // path was dropped above gets no table reader either.
        if (face.path) face.os2_table = [path = *face.path, index] { return os2_table_of(path, index); };
        faces.push_back(std::move(face));
    }
    FcFontSetDestroy(set);
    return faces;
}

GtkFontPanel::~GtkFontPanel() {
    if (dialog_) gtk_widget_destroy(dialog_);
}

void GtkFontPanel::set_handlers(std::function<void(const std::string& family)> on_pick,
                                std::function<void(const std::string& warning)> on_warning) {
    on_pick_ = std::move(on_pick);
    on_warning_ = std::move(on_warning);
}

void GtkFontPanel::open(const std::string& family) {
    main_thread_.post([this, family] { show(family); });
}

void GtkFontPanel::show(const std::string& family) {
    // GTK may only be used on the thread that runs the main context; on any other the request ends
    // in a warning and no widget is touched.
    if (g_main_context_default() && !g_main_context_is_owner(g_main_context_default())) {
        if (on_warning_) on_warning_("the font panel was asked for off the main thread");
        return;
    }
    if (!dialog_) {
        dialog_ = gtk_font_chooser_dialog_new("Fonts", nullptr);
        gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog_), TRUE);
        g_signal_connect(dialog_, "response", G_CALLBACK(&GtkFontPanel::on_response), this);
        g_signal_connect(dialog_, "font-activated", G_CALLBACK(&GtkFontPanel::on_activated), this);
        // Closing the dialog by its title bar hides it instead of destroying it, so dialog_ stays
        // valid for the next show.
        g_signal_connect(dialog_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    }
    // The family at 16 points when it is installed; else the user's default font.
    std::string wanted;
    // Cuts trailing blanks: in "Noto Serif  " the last other character is at 9, so 10 characters
    // are kept. For nothing but blanks the search gives npos, which plus one is 0, and the result
    // is empty.
    const std::string trimmed = family.substr(0, family.find_last_not_of(" \t") + 1);
    if (!trimmed.empty() && trimmed.find_first_not_of(" \t") != std::string::npos) {
        FontconfigFontService service;
        if (!commands::matching_faces(service, trimmed).empty()) wanted = trimmed + " 16";
    }
    if (wanted.empty()) {
        gchar* user_font = nullptr;
        g_object_get(gtk_settings_get_default(), "gtk-font-name", &user_font, nullptr);
        PangoFontDescription* description = pango_font_description_from_string(user_font ? user_font : "Sans");
        g_free(user_font);
        pango_font_description_set_size(description, 16 * PANGO_SCALE);
        gchar* text = pango_font_description_to_string(description);
        wanted = text;
        g_free(text);
        pango_font_description_free(description);
    }
    gtk_font_chooser_set_font(GTK_FONT_CHOOSER(dialog_), wanted.c_str());
    remembered_ = wanted;
    gtk_window_present(GTK_WINDOW(dialog_));
}

bool GtkFontPanel::choose(const std::string& family) {
    // Works just while the panel is open. The OK response then takes the same path as the writer's
    // click, through on_response and report, and hides the dialog.
    if (!dialog_ || !gtk_widget_get_visible(dialog_)) return false;
    gtk_font_chooser_set_font(GTK_FONT_CHOOSER(dialog_), (family + " 16").c_str());
    gtk_dialog_response(GTK_DIALOG(dialog_), GTK_RESPONSE_OK);
    return true;
}

void GtkFontPanel::report(GtkFontChooser* chooser) {
    // The family is borrowed from the chooser, while the font string below is a new allocation
    // that has to be freed.
    PangoFontFamily* chosen = gtk_font_chooser_get_font_family(chooser);
    gchar* font = gtk_font_chooser_get_font(chooser);
    if (font) {
        remembered_ = font;
        g_free(font);
    }
    if (!chosen) return;
    const char* name = pango_font_family_get_name(chosen);
    if (name && *name && on_pick_) on_pick_(name);
}

void GtkFontPanel::on_response(GtkDialog* dialog, int response, gpointer self) {
    auto* panel = static_cast<GtkFontPanel*>(self);
    if (response == GTK_RESPONSE_OK) panel->report(GTK_FONT_CHOOSER(dialog));
    // Any response hides the dialog, but OK alone reports a pick, so Cancel leaves the page's font
    // as it was.
    gtk_widget_hide(GTK_WIDGET(dialog));
}

void GtkFontPanel::on_activated(GtkFontChooser* chooser, const char*, gpointer self) {
    static_cast<GtkFontPanel*>(self)->report(chooser);
}

} // namespace penwold::platform::linux_gtk
