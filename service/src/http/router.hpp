#pragma once

// One small router: a table of (method, path pattern) to handler. Patterns
// are literal segments and `{name}` placeholders, each matching exactly one
// non-empty path segment. Handlers are plain functions of a context the
// caller chooses (the request plus whatever was established about it).

#include "http/message.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace penwold::http {

// The target split at its first `?`.
struct Target {
    std::string_view path;
    std::string_view query; // without the `?`; empty when there is none
};
Target split_target(std::string_view target);

class PathParams {
public:
    void set(std::string name, std::string value) { values_[std::move(name)] = std::move(value); }
    // The placeholder's text; empty when the pattern had no such placeholder.
    const std::string& get(const std::string& name) const;

private:
    std::map<std::string, std::string> values_;
};

// Matches `path` against `pattern`; filled params on success.
std::optional<PathParams> match_pattern(std::string_view pattern, std::string_view path);

struct NoRoute {};
struct MethodNotAllowed {
    std::vector<Verb> allowed;
};

template <class Context>
class Router {
public:
    using Handler = std::function<Response(Context&, const PathParams&)>;
    using Outcome = std::variant<Response, NoRoute, MethodNotAllowed>;

    Router& add(Verb verb, std::string pattern, Handler handler) {
        routes_.push_back(Route{verb, std::move(pattern), std::move(handler)});
        return *this;
    }

    // The first route whose pattern and method match answers. A path known
    // under other methods only gives MethodNotAllowed; HEAD falls back to GET.
    Outcome dispatch(Verb verb, std::string_view path, Context& context) const {
        std::vector<Verb> allowed;
        const Route* fallback = nullptr;
        std::optional<PathParams> fallback_params;
        for (const auto& route : routes_) {
            auto params = match_pattern(route.pattern, path);
            if (!params) continue;
            if (route.verb == verb) return route.handler(context, *params);
            if (verb == Verb::head && route.verb == Verb::get && !fallback) {
                fallback = &route;
                fallback_params = std::move(params);
            }
            allowed.push_back(route.verb);
        }
        if (fallback) {
            Response response = fallback->handler(context, *fallback_params);
            response.body().clear();
            return response;
        }
        if (!allowed.empty()) return MethodNotAllowed{std::move(allowed)};
        return NoRoute{};
    }

private:
    struct Route {
        Verb verb;
        std::string pattern;
        Handler handler;
    };
    std::vector<Route> routes_;
};

} // namespace penwold::http
