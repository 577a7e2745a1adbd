/*
 * Turns a command name and its JSON arguments into a typed call that can be run later. add stores
 * a decoder beside the command's kind, and find hands out that entry. Calling its decode checks
 * every argument and yields either an error or a BoundCommand, without running the body. The
 * entry's kind then tells which thread the BoundCommand belongs on. The table has no lock of its
 * own, so registration must not overlap with lookups from other threads.
 */
#pragma once

// The command table: exact names, typed argument decoding before the body
// runs, and a kind that says where the body runs (main thread or task pool).

#include "base/error_or.h"
#include "commands/channel.h"
#include "commands/reply.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace penwold::commands {

// Sync bodies run on the main thread, Async ones on a worker of the task
// pool, Waiting ones (a wait of minutes, like the sign-in's) on a thread of
// their own so that they never hold a worker.
enum class Kind { Sync, Async, Waiting };

// Who is calling: the window label and the page URL as the web view reports
// them, never as the page claims.
struct Caller {
    std::string window_label;
    std::string page_url;
};

// The page sink is shared: a bound command holds a copy of the context, which keeps the sink alive
// until the command is gone.
struct Context {
    Caller caller;
    std::shared_ptr<PageSink> page;
};

// A body with its decoded arguments bound, ready to run on the right thread.
using BoundCommand = std::function<Result()>;

// ---- argument decoding -------------------------------------------------------

template <typename T>
struct ArgumentDecoder;

// Each specialization offers the same two parts: decode, which gives nullopt for a value of the
// wrong kind, and expected, the wording for the error message. Nothing is converted here, so the
// number 5 is not accepted as "5".
template <>
struct ArgumentDecoder<std::string> {
    static constexpr std::string_view expected = "a string";
    static std::optional<std::string> decode(const Json& value, const Context&) {
        if (!value.is_string()) return std::nullopt;
        return value.get<std::string>();
    }
};

template <>
struct ArgumentDecoder<bool> {
    static constexpr std::string_view expected = "a boolean";
    static std::optional<bool> decode(const Json& value, const Context&) {
        if (!value.is_boolean()) return std::nullopt;
        return value.get<bool>();
    }
};

template <>
struct ArgumentDecoder<std::int64_t> {
    static constexpr std::string_view expected = "an integer";
    static std::optional<std::int64_t> decode(const Json& value, const Context&) {
        // A number written as 3.0 is held as a float, so floats are accepted when they are whole:
        // 3.0 gives 3, while 3.5 is cut to 3, no longer compares equal and is refused.
        if (value.is_number_integer()) return value.get<std::int64_t>();
        if (value.is_number_float()) {
            double number = value.get<double>();
            auto whole = static_cast<std::int64_t>(number);
            if (static_cast<double>(whole) == number) return whole;
        }
        return std::nullopt;
    }
};

// Accepts any value, leaving its shape for the body to check. Wrapped in an optional, a JSON null
// still becomes an empty optional.
template <>
struct ArgumentDecoder<Json> {
    static constexpr std::string_view expected = "a JSON value";
    static std::optional<Json> decode(const Json& value, const Context&) { return value; }
};

template <>
struct ArgumentDecoder<Bytes> {
    static constexpr std::string_view expected = "an array of numbers 0 to 255";
    static std::optional<Bytes> decode(const Json& value, const Context&) {
        if (!value.is_array()) return std::nullopt;
        Bytes bytes;
        bytes.reserve(value.size());
        for (const auto& item : value) {
            // One bad item refuses the whole array. Parsed negatives and fractions are not stored
            // as unsigned, so -1 and 1.0 fail the first test; 256 fails the second, which must
            // come before the cast because it would wrap to 0.
            if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) return std::nullopt;
            bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
        }
        return bytes;
    }
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

template <>
struct ArgumentDecoder<HeaderList> {
    static constexpr std::string_view expected = "a list of [name, value] pairs of strings";
    static std::optional<HeaderList> decode(const Json& value, const Context&) {
        if (!value.is_array()) return std::nullopt;
        HeaderList headers;
        for (const auto& pair : value) {
            // The size is tested before the elements are indexed. Repeated names are kept, in the
            // order given.
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                return std::nullopt;
            headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
        }
        return headers;
    }
};

template <>
struct ArgumentDecoder<Channel> {
    static constexpr std::string_view expected = "a channel";
    static std::optional<Channel> decode(const Json& value, const Context& context) {
        if (!value.is_string()) return std::nullopt;
        // A channel travels as a marker string. The decoded Channel gets the id from it and the
        // page sink of the calling context.
        auto id = Channel::parse_marker(value.get_ref<const std::string&>());
        if (!id) return std::nullopt;
        return Channel(*id, context.page);
    }
};

// An optional argument may be absent or null.
template <typename T>
struct ArgumentDecoder<std::optional<T>> {
    static constexpr std::string_view expected = ArgumentDecoder<T>::expected;
    static std::optional<std::optional<T>> decode(const Json& value, const Context& context) {
        // The outer optional says whether decoding worked, the inner one whether there is a value.
        // Null therefore gives a filled outer with an empty inner, while a wrong type gives
        // nullopt and becomes an error.
        if (value.is_null()) return std::optional<T>();
        auto inner = ArgumentDecoder<T>::decode(value, context);
        if (!inner) return std::nullopt;
        return std::optional<T>(std::move(*inner));
    }
};

// Lets decode_argument tell at compile time whether a missing key is allowed.
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Separates a key that is missing from one whose value has the wrong type, with a message for
// each. Only an optional parameter may be missing, and it then decodes to an empty optional.
template <typename T>
ErrorOr<T> decode_argument(std::string_view command, const Json& arguments, std::string_view key,
                           const Context& context) {
    auto it = arguments.find(std::string(key));
    if (it == arguments.end()) {
        if constexpr (IsOptional<T>::value)
            return T();
        else
            return Error("missing argument `" + std::string(key) + "` for command `" + std::string(command) + "`");
    }
    auto value = ArgumentDecoder<T>::decode(*it, context);
    if (!value) {
        return Error("invalid argument `" + std::string(key) + "` for command `" + std::string(command) +
                     "`: expected " + std::string(ArgumentDecoder<T>::expected));
    }
    return std::move(*value);
}

// ---- the registry --------------------------------------------------------------

class Registry {
public:
    using Decoder = std::function<ErrorOr<BoundCommand>(const Json& arguments, const Context&)>;

    struct Entry {
        Kind kind;
        Decoder decode;
    };

    // Registers `name` with its camelCase argument keys, one per body
    // parameter after the Context. A second command of the same name is refused.
    template <typename... Args, typename Body>
    ErrorOr<void> add(std::string name, Kind kind, std::array<std::string_view, sizeof...(Args)> keys, Body body) {
        if (entries_.contains(name)) return Error("the command `" + name + "` is already registered");
        // The lambda takes its own copy of name, because the original is moved into the map below.
        // The decoder can be called repeatedly, as each call copies the body into a new
        // BoundCommand.
        auto decode = [name, keys, body = std::move(body)](const Json& arguments,
                                                           const Context& context) -> ErrorOr<BoundCommand> {
            if (!arguments.is_object())
                return Error("invalid arguments for command `" + name + "`: expected an object");
            // The index sequence pairs the n-th argument type with the n-th key, so the keys must
            // be listed in the order of the body's parameters.
            return decode_all<Args...>(name, arguments, keys, context, body, std::index_sequence_for<Args...>{});
        };
        entries_.emplace(std::move(name), Entry{kind, std::move(decode)});
        return {};
    }

    // The pointer is null for an unknown name. Otherwise it stays valid for the registry's
    // lifetime, since entries are never removed and a std::map does not move its nodes on
    // insertion.
    const Entry* find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    std::size_t size() const { return entries_.size(); }

private:
    template <typename... Args, typename Body, std::size_t... I>
    static ErrorOr<BoundCommand> decode_all(const std::string& name, const Json& arguments,
                                            const std::array<std::string_view, sizeof...(Args)>& keys,
                                            const Context& context, const Body& body, std::index_sequence<I...>) {
        // Shared by all the decode_one calls below. After a failure some slots of the tuple are
        // empty, so this must be tested before the slots are dereferenced.
        std::optional<Error> failure;
        // Braces fix the order: the first bad argument is the one reported.
        std::tuple<std::optional<Args>...> decoded{decode_one<Args>(name, arguments, keys[I], context, failure)...};
        if (failure) return std::move(*failure);
        // The decoded values are moved into the body, so a BoundCommand is meant to run once; a
        // second run would see moved-from arguments. The context is copied because the caller's
        // may be gone by then.
        return BoundCommand([body, context, decoded = std::move(decoded)]() mutable -> Result {
            return std::apply([&](auto&... values) { return body(context, std::move(*values)...); }, decoded);
        });
    }

    template <typename T>
    static std::optional<T> decode_one(const std::string& name, const Json& arguments, std::string_view key,
                                       const Context& context, std::optional<Error>& failure) {
        // Once one argument has failed, the rest are skipped, which keeps the first error from
        // being overwritten.
        if (failure) return std::nullopt;
        auto value = decode_argument<T>(name, arguments, key, context);
        if (value.is_error()) {
            failure = value.release_error();
            return std::nullopt;
        }
        return value.release_value();
    }

    // std::less<> allows lookup by string_view without building a std::string.
    std::map<std::string, Entry, std::less<>> entries_;
};

} // namespace penwold::commands
