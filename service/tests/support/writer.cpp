/*
 * Sends authenticated JSON requests to a service under test and turns the replies into ids and
 * node lists. The Writer helpers go through ok(), which adds a test failure on a bad status and
 * still hands back the parsed body. TwoWriters starts the service first and then creates both
 * accounts against it, so its member order matters.
 */
#include "writer.hpp"

#include <gtest/gtest.h>

namespace penwold::testing {

using nlohmann::json;

HttpReply call(std::uint16_t port, Verb verb, const std::string& target, const std::string& token,
               const std::optional<json>& body) {
    HttpRequest r;
    r.verb = verb;
    r.target = target;
    if (body) {
        r.body = body->dump();
        r.headers.emplace_back("Content-Type", "application/json");
    }
    r.headers.emplace_back("Authorization", "Bearer " + token);
    return send_request(port, r);
}

HttpReply Writer::send(Verb verb, const std::string& target, const std::optional<json>& body) const {
    return call(port, verb, target, token, body);
}

json Writer::ok(Verb verb, const std::string& target, const std::optional<json>& body) const {
    auto reply = send(verb, target, body);
    // Integer division groups the codes: 201 / 100 is 2, 404 / 100 is 4. The test continues after
    // a failure here.
    EXPECT_EQ(reply.status / 100, 2) << target << ": " << reply.body;
    // An empty body becomes JSON null, because parsing it would throw.
    return reply.body.empty() ? json() : reply.json();
}

std::string Writer::project(const std::string& name) const {
    return ok(Verb::post, "/api/v1/projects", json{{"name", name}, {"kind", "fiction"}, {"brief", ""}})
            .get<std::string>();
}

std::string Writer::node(const std::string& project_id, const std::string& title, const std::string& kind,
                         const json& parent) const {
    return ok(Verb::post, "/api/v1/projects/" + project_id + "/documents",
              json{{"parentId", parent}, {"title", title}, {"nodeKind", kind}})["document"]["id"];
}

json Writer::documents(const std::string& project_id, bool lean) const {
    auto payload = ok(Verb::get, "/api/v1/workspace?projectId=" + project_id + (lean ? "&lean=1" : ""));
    // An empty project list becomes an empty array, so find() loops zero times and returns null.
    return payload["projects"].empty() ? json::array() : payload["projects"][0]["documents"];
}

json Writer::find(const std::string& project_id, const std::string& key, const std::string& value) const {
    for (const auto& d : documents(project_id))
        if (d[key] == value) return d;
    return nullptr;
}

namespace {
ServiceProcess::Options options_for(const TempFolder& data,
                                    const std::function<void(ServiceProcess::Options&)>& configure) {
    ServiceProcess::Options options;
    options.data_dir = data.path();
    // Runs after data_dir is set, so the callback can still replace it.
    if (configure) configure(options);
    return options;
}
} // namespace

// `data` is declared before `service`, so the folder exists before the start and outlives the
// service on destruction.
TwoWriters::TwoWriters(const std::function<void(ServiceProcess::Options&)>& configure)
    : service(std::make_unique<ServiceProcess>(options_for(data, configure))),
      alice(create_test_account(*service, "alice@example.com")), bob(create_test_account(*service, "bob@example.com")) {
}

} // namespace penwold::testing
