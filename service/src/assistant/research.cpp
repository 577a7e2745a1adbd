/*
 * Searches the web through one of three outside APIs and turns their differing replies into one
 * list of results. run_research drives the path: research_request builds the provider's call, the
 * Upstream sends it, the body is gathered piece by piece, and the status then decides between
 * research_results and a worded error. Request and parser both treat an id that is neither tavily
 * nor brave as exa, so an id has to pass research_refusal before it gets here. No state is kept
 * between searches.
 */
#include "assistant/research.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <cctype>

namespace penwold::assistant {

using nlohmann::json;

namespace {

constexpr std::size_t kMaxReplyBytes = 2 * 1024 * 1024;
constexpr std::size_t kMaxSnippetBytes = 600;

// Percent-encodes each byte outside letters, digits and "-_.~". The byte is unsigned because
// isalnum must not get a negative value and the shift has to yield an index from 0 to 15. A space
// (0x20) becomes "%20", and "é" (C3 A9) becomes "%C3%A9".
std::string url_encoded(const std::string& text) {
    std::string out;
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Steps back while the first dropped byte is a UTF-8 continuation byte (10xxxxxx), so no character
// is split. "né" is 6E C3 A9: cut at 2, it backs up to 1 and gives "n…". The ellipsis comes on top
// of the limit and adds three bytes in UTF-8.
std::string cut(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "…";
}

// Missing, non-string and empty values all come back as nullopt, so callers need only one test
// before using a fallback.
std::optional<std::string> text_at(const json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
    return it->get<std::string>();
}

std::string trimmed_base(std::string base) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

const char* display_name(const std::string& provider) {
    if (provider == "tavily") return "Tavily";
    if (provider == "brave") return "Brave Search";
    if (provider == "exa") return "Exa";
    return "The research provider";
}

// The message a provider gave with its refusal, when it gave one.
std::string refusal_message(const std::string& body) {
    // Parsing without exceptions yields a discarded value for a body that is not JSON, such as an
    // HTML error page; that is no object, so the result is empty.
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_object()) {
        // The first of these names that holds a string wins; an object is searched one level
        // deeper, so {"error": {"message": "bad query"}} gives "bad query". Other types fall
        // through to the next name.
        for (const char* name : {"error", "detail", "message"}) {
            auto it = parsed.find(name);
            if (it == parsed.end()) continue;
            if (it->is_string()) return it->get<std::string>();
            if (it->is_object()) {
                for (const char* inner : {"message", "detail", "error"})
                    if (auto text = text_at(*it, inner)) return *text;
            }
        }
    }
    return "";
}

} // namespace

// An absent snippet or date leaves its key out instead of sending null.
json to_json(const ResearchResult& r) {
    json out = {{"url", r.url}, {"title", r.title}, {"provider", r.provider}};
    if (r.snippet) out["snippet"] = *r.snippet;
    if (r.published_at) out["publishedAt"] = *r.published_at;
    return out;
}

// The ids accepted here must stay in step with the branches of research_request and
// research_results, which do not refuse an unknown id themselves.
std::optional<std::string> research_refusal(const std::string& provider) {
    if (provider == "tavily" || provider == "brave" || provider == "exa") return std::nullopt;
    if (provider == "perplexity")
        return "Perplexity is saved here, but Penwold source search currently supports Tavily, Brave, and Exa.";
    if (provider == "none" || provider.empty())
        return "Configure a research provider and its API key in AI Settings before searching.";
    return "Penwold source search supports Tavily, Brave, and Exa.";
}

// These bases carry no endpoint: research_request appends "/search" or "/web/search". An unknown
// provider gets an empty string.
std::string default_research_base_url(const std::string& provider) {
    if (provider == "tavily") return "https://api.tavily.com";
    if (provider == "brave") return "https://api.search.brave.com/res/v1";
    if (provider == "exa") return "https://api.exa.ai";
    return "";
}

UpstreamRequest research_request(const std::string& provider, const std::string& base_url, const std::string& key,
                                 const std::string& query, int max_results) {
    UpstreamRequest r;
    const std::string base = trimmed_base(base_url);
    if (provider == "tavily") {
        r.url = base + "/search";
        r.headers = {"Content-Type: application/json", "Authorization: Bearer " + key};
        r.body = json{{"query", query}, {"max_results", max_results}, {"search_depth", "basic"}}.dump();
    } else if (provider == "brave") {
        r.url = base + "/web/search?q=" + url_encoded(query) + "&count=" + std::to_string(max_results);
        r.headers = {"Accept: application/json", "X-Subscription-Token: " + key};
        // Brave takes the query in the URL, so this request has no body.
        r.get = true;
    } else {
        r.url = base + "/search";
        r.headers = {"Content-Type: application/json", "x-api-key: " + key};
        // maxCharacters counts characters while the snippet limit counts bytes, so
        // research_results still has to cut what comes back.
        r.body = json{{"query", query},
                      {"numResults", max_results},
                      {"contents", {{"text", {{"maxCharacters", kMaxSnippetBytes}}}}}}
                         .dump();
    }
    return r;
}

std::vector<ResearchResult> research_results(const std::string& provider, const std::string& body) {
    std::vector<ResearchResult> out;
    const json reply = json::parse(body, nullptr, false);
    if (!reply.is_object()) return out;
    // Points into reply, which must therefore outlive the loop below. It stays null when the list
    // is missing, and that gives an empty result, not an error.
    const json* list = nullptr;
    if (provider == "brave") {
        auto web = reply.find("web");
        if (web != reply.end() && web->is_object() && web->contains("results")) list = &(*web)["results"];
    } else if (reply.contains("results")) {
        list = &reply["results"];
    }
    if (!list || !list->is_array()) return out;
    for (const auto& item : *list) {
        if (!item.is_object()) continue;
        auto url = text_at(item, "url");
        // rfind from position 0 tests only the start of the text. Items without an http or https
        // link are dropped, so no other scheme reaches a result.
        if (!url || (url->rfind("https://", 0) != 0 && url->rfind("http://", 0) != 0)) continue;
        ResearchResult r;
        r.url = *url;
        r.title = text_at(item, "title").value_or(*url);
        r.provider = provider;
        std::optional<std::string> snippet, published;
        if (provider == "tavily") {
            snippet = text_at(item, "content");
            published = text_at(item, "published_date");
        } else if (provider == "brave") {
            snippet = text_at(item, "description");
            published = text_at(item, "page_age");
        } else {
            snippet = text_at(item, "text");
            // Exa's text is preferred; the first highlight stands in when the text is missing or
            // empty.
            if (!snippet && item.contains("highlights") && item["highlights"].is_array() &&
                !item["highlights"].empty() && item["highlights"][0].is_string())
                snippet = item["highlights"][0].get<std::string>();
            published = text_at(item, "publishedDate");
        }
        if (snippet) r.snippet = cut(*snippet, kMaxSnippetBytes);
        r.published_at = published;
        out.push_back(std::move(r));
    }
    return out;
}

// The strings are held by reference across each co_await, so the caller must keep them alive until
// the search has finished.
boost::asio::awaitable<ResearchOutcome> run_research(Upstream& upstream, const std::string& provider,
                                                     const std::string& base_url, const std::string& key,
                                                     const std::string& query, int max_results,
                                                     std::function<void(std::shared_ptr<UpstreamCall>)> started) {
    ResearchOutcome outcome;
    auto call = upstream.post(research_request(provider, base_url, key, query, max_results));
    // Handed over before the first wait, so the caller can already cancel while the reply is
    // pending.
    if (started) started(call);
    std::string body;
    while (auto piece = co_await call->next()) {
        // The size is tested before a piece is added, so the body can pass the limit by part of
        // one piece. Later pieces are still read but dropped, which lets the call run to its end.
        if (body.size() < kMaxReplyBytes) body += *piece;
    }
    const std::string name = display_name(provider);
    if (call->status() == 200) {
        outcome.results = research_results(provider, body);
        co_return outcome;
    }
    // Status 0 is taken as no answer at all from the provider.
    if (call->status() == 0) {
        outcome.error = name + " could not be reached.";
    } else if (call->status() == 401 || call->status() == 403) {
        outcome.error = name + " refused the research key.";
    } else if (call->status() == 429) {
        outcome.error = name + " is limiting requests on this key; try again later.";
    } else {
        std::string message = refusal_message(body);
        // An empty key would be found at position 0 again and again, so the length test also keeps
        // the loop from running on it.
        if (key.size() >= 4)
            for (std::size_t at; (at = message.find(key)) != std::string::npos;)
                message.replace(at, key.size(), "[key]");
        // The cut comes after the replacement; the other way round, a key lying across byte 300
        // would leave its first part in the message.
        outcome.error = name + " answered with an error (" + std::to_string(call->status()) + ")" +
                        (message.empty() ? "." : ": " + cut(message, 300));
    }
    co_return outcome;
}

} // namespace penwold::assistant
