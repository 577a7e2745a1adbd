/*
 * Builds the host's settings in layers: shipped JSON first, then the config file if there is one,
 * then environment variables, each writing over the same Settings object. Tables pair a JSON key
 * and a variable name with the field they fill, so the string settings share one loop per source,
 * while the avatar origin list and the opener command are handled by hand. Origins are trimmed and
 * checked only after the last layer, so just the values that win are judged. The first failure
 * ends the load with an error.
 */
#include "app/settings.h"

#include "base/url.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>

namespace penwold::app {

namespace {

using Json = nlohmann::json;

struct OriginSetting {
    const char* key;         // in config/defaults.json and the host's config file
    const char* environment; // the override
    // Pointer to member: `settings.*setting.field` reaches the string in whichever Settings object
    // is being filled.
    std::string Settings::*field;
};

// Being in this table also means being trimmed and checked as an origin at the end of
// load_settings; text_settings entries skip that.
constexpr OriginSetting origin_settings[] = {
        {"serviceOrigin", "PENWOLD_SERVICE_ORIGIN", &Settings::service_origin},
        {"stagingServiceOrigin", "PENWOLD_STAGING_SERVICE_ORIGIN", &Settings::staging_service_origin},
        {"identityOrigin", "PENWOLD_IDENTITY_ORIGIN", &Settings::identity_origin},
        {"identityDevOrigin", "PENWOLD_IDENTITY_DEV_ORIGIN", &Settings::identity_dev_origin},
        {"productSiteOrigin", "PENWOLD_PRODUCT_SITE_ORIGIN", &Settings::product_site_origin},
};

// Settings of free text: the file's value, then the environment's.
constexpr OriginSetting text_settings[] = {
        {"updateFeedUrl", "PENWOLD_UPDATE_FEED_URL", &Settings::update_feed_url},
        {"updatePublicKey", "PENWOLD_UPDATE_PUBLIC_KEY", &Settings::update_public_key},
};

constexpr std::array<std::span<const OriginSetting>, 2> string_tables = {origin_settings, text_settings};

// Keys apply_json reads outside the tables. A new one has to be listed here too, or a file using
// it draws a warning unless the shipped defaults contain it.
constexpr const char* other_host_keys[] = {"avatarImageOrigins", "openerCommand"};

// Keys of the settings file nobody reads. The file may also carry the keys
// the shipped defaults have for the other programs, and "_"-prefixed notes.
void warn_about_unknown_keys(Settings& settings, const Json& file, const Json& defaults, const std::string& source) {
    for (const auto& [key, value] : file.items()) {
        (void)value;
        bool known = key.starts_with('_') || defaults.contains(key);
        for (const auto& setting : origin_settings) known = known || key == setting.key;
        for (const auto& setting : text_settings) known = known || key == setting.key;
        for (const char* other : other_host_keys) known = known || key == other;
        if (!known) settings.warnings.push_back(source + ": unknown setting `" + key + "` is ignored");
    }
}

// Overwrites only the keys present, so an absent key keeps the earlier layer's value. On an error
// the keys already applied stay changed; load_settings then returns without handing the object
// out.
ErrorOr<void> apply_json(Settings& settings, const Json& json, const std::string& source) {
    if (!json.is_object()) return Error(source + " is not a JSON object");
    for (auto table : string_tables) {
        for (const auto& setting : table) {
            auto it = json.find(setting.key);
            if (it == json.end()) continue;
            if (!it->is_string()) return Error(source + ": `" + setting.key + "` must be a string");
            settings.*setting.field = it->get<std::string>();
        }
    }
    if (auto it = json.find("avatarImageOrigins"); it != json.end()) {
        if (!it->is_array()) return Error(source + ": `avatarImageOrigins` must be a list of strings");
        // A list replaces the earlier layer's list instead of adding to it, so `[]` in the config
        // file empties it.
        settings.avatar_image_origins.clear();
        for (const auto& origin : *it) {
            if (!origin.is_string()) return Error(source + ": `avatarImageOrigins` must be a list of strings");
            settings.avatar_image_origins.push_back(origin.get<std::string>());
        }
    }
    if (auto it = json.find("openerCommand"); it != json.end()) {
        if (!it->is_string()) return Error(source + ": `openerCommand` must be a string");
        settings.opener_command = it->get<std::string>();
    }
    return {};
}

// Splits at spaces, commas, tabs and line feeds, and drops empty pieces: "a, b,,c" gives a, b and
// c; an empty text gives an empty list.
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> items;
    std::string current;
    for (char c : text) {
        if (c == ' ' || c == ',' || c == '\t' || c == '\n') {
            if (!current.empty()) items.push_back(std::move(current));
            // The move leaves the string in an unspecified state, so it is cleared before the next
            // item.
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) items.push_back(std::move(current));
    return items;
}

ErrorOr<void> check_origin(const std::string& name, const std::string& value) {
    auto url = parse_url(value);
    if (url.is_error() || url->path != "/" || !url->query.empty() || (url->scheme != "http" && url->scheme != "https"))
        return Error("the setting `" + name + "` is not an http or https origin: \"" + value + "\"");
    return {};
}

} // namespace

EnvironmentLookup process_environment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

std::filesystem::path default_settings_path(const EnvironmentLookup& environment) {
    if (auto explicit_path = environment("PENWOLD_HOST_CONFIG"); explicit_path && !explicit_path->empty())
        return *explicit_path;
    std::filesystem::path base;
    // A relative XDG_CONFIG_HOME is ignored, which keeps the path from depending on the working
    // directory.
    if (auto config = environment("XDG_CONFIG_HOME"); config && std::filesystem::path(*config).is_absolute())
        base = *config;
    else
        base = std::filesystem::path(environment("HOME").value_or("/tmp")) / ".config";
    return base / "penwold" / "host.json";
}

ErrorOr<Settings> load_settings(std::string_view shipped, const std::filesystem::path& config_file,
                                const EnvironmentLookup& environment) {
    Settings settings;
    // With exceptions turned off, bad JSON comes back as a discarded value, to be tested before
    // use.
    auto defaults = Json::parse(shipped, nullptr, false);
    if (defaults.is_discarded()) return Error("the shipped defaults are not valid JSON");
    TRY(apply_json(settings, defaults, "the shipped defaults"));

    std::error_code ec;
    if (!config_file.empty() && std::filesystem::exists(config_file, ec)) {
        std::ifstream file(config_file, std::ios::binary);
        if (!file) return Error("could not read the settings file " + config_file.string());
        std::stringstream text;
        text << file.rdbuf();
        auto json = Json::parse(text.str(), nullptr, false);
        if (json.is_discarded()) return Error("the settings file " + config_file.string() + " is not valid JSON");
        TRY(apply_json(settings, json, "the settings file " + config_file.string()));
        warn_about_unknown_keys(settings, json, defaults, "the settings file " + config_file.string());
    }

    for (auto table : string_tables)
        for (const auto& setting : table)
            if (auto value = environment(setting.environment)) settings.*setting.field = *value;
    // A variable that is set but empty clears the list; an empty PENWOLD_OPENER, by contrast,
    // leaves the earlier command in place.
    if (auto value = environment("PENWOLD_AVATAR_IMAGE_ORIGINS")) settings.avatar_image_origins = split_list(*value);
    if (auto value = environment("PENWOLD_OPENER"); value && !value->empty()) settings.opener_command = *value;

    auto trim = [](std::string& origin) {
        while (origin.ends_with('/')) origin.pop_back();
    };
    for (const auto& setting : origin_settings) {
        trim(settings.*setting.field);
        TRY(check_origin(setting.key, settings.*setting.field));
    }
    for (auto& origin : settings.avatar_image_origins) {
        trim(origin);
        TRY(check_origin("avatarImageOrigins", origin));
    }
    // Only a JSON layer can leave this empty, since an empty environment value was skipped above.
    if (settings.opener_command.empty()) return Error("the setting `openerCommand` is empty");
    return settings;
}

} // namespace penwold::app
