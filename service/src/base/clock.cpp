/*
 * Converts between instants and ISO-8601 text without keeping any state. Formatting writes UTC
 * with three fraction digits, while parsing also accepts an offset and folds it into milliseconds
 * since the epoch. Unreadable input yields an empty result rather than an exception.
 */
#include "base/clock.hpp"

#include <cstdio>
#include <ctime>

namespace penwold::base {

std::string format_timestamp(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(at.time_since_epoch()).count();
    auto secs = static_cast<std::time_t>(ms / 1000);
    int millis = static_cast<int>(ms % 1000);
    // Division truncates towards zero, so instants before 1970 leave a negative remainder. For
    // -250 ms, secs is 0 and millis -250; borrowing a second gives -1 and 750, printed as
    // 23:59:59.750.
    if (millis < 0) {
        millis += 1000;
        secs -= 1;
    }
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buf;
}

std::optional<std::int64_t> parse_timestamp(std::string_view s) {
    auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
        if (at + count > s.size()) return std::nullopt;
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (s[i] < '0' || s[i] > '9') return std::nullopt;
            value = value * 10 + (s[i] - '0');
        }
        return value;
    };
    auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    // The last field ends at index 19, so once all six have parsed the separator checks below
    // cannot read past the end.
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    // Second 60 is let through for leap seconds; the arithmetic at the end carries it into the
    // next minute.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    std::size_t at = 19;
    std::int64_t millis = 0;
    if (at < s.size() && s[at] == '.') {
        ++at;
        std::size_t begin = at;
        // The weight falls 100, 10, 1, 0, so ".25" gives 250 and digits after the third are read
        // but add nothing.
        int scale = 100;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            millis += (s[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == begin) return std::nullopt;
    }
    std::int64_t offset_minutes = 0;
    if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
        ++at;
    } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
        if (!oh || !om || at + 3 >= s.size() || s[at + 3] != ':') return std::nullopt;
        offset_minutes = (*oh * 60 + *om) * (s[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != s.size()) return std::nullopt;
    using namespace std::chrono;
    const auto date = year_month_day{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                                     std::chrono::day{static_cast<unsigned>(*day)}};
    // Catches days the month does not have, such as 30 February, which pass the 1 to 31 check
    // above.
    if (!date.ok()) return std::nullopt;
    const std::int64_t days = sys_days{date}.time_since_epoch().count();
    // The offset is subtracted to reach UTC: 09:30 at +02:00 is 570 - 120 = 450 minutes, or 07:30.
    return ((days * 24 + *hour) * 60 + *minute - offset_minutes) * 60000 + *second * 1000LL + millis;
}

} // namespace penwold::base
