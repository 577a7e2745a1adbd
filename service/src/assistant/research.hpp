#pragma once

// Source search through the writer's research provider: Tavily, Brave
// Search and Exa in their own search APIs (base URLs are settings). A
// Perplexity key can be kept by the interface, but it serves no search here.

#include "assistant/upstream.hpp"

#include <nlohmann/json.hpp>

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace penwold::assistant {

struct ResearchResult {
    std::string url;
    std::string title;
    std::string provider;
    std::optional<std::string> snippet;
    std::optional<std::string> published_at;
};

nlohmann::json to_json(const ResearchResult& result);

struct ResearchOutcome {
    std::vector<ResearchResult> results;
    std::optional<std::string> error; // the writer's wording; never holds the key
};

// The wording of a provider that serves no search ("none" or "perplexity"),
// or nullopt for one that does; an unknown id gets its own wording too.
std::optional<std::string> research_refusal(const std::string& provider);

// The public base URL of a research provider.
std::string default_research_base_url(const std::string& provider);

// The request for one search, and the results read from its reply body.
UpstreamRequest research_request(const std::string& provider, const std::string& base_url, const std::string& key,
                                 const std::string& query, int max_results);
std::vector<ResearchResult> research_results(const std::string& provider, const std::string& body);

// Runs one search (on the I/O context): the outcome, with the provider's
// refusal worded when it answered with an error. `started` gets the call
// (to cancel it).
boost::asio::awaitable<ResearchOutcome> run_research(Upstream& upstream, const std::string& provider,
                                                     const std::string& base_url, const std::string& key,
                                                     const std::string& query, int max_results,
                                                     std::function<void(std::shared_ptr<UpstreamCall>)> started = {});

} // namespace penwold::assistant
