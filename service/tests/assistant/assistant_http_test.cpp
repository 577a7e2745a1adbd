// The assistant through the real service: turns streamed from a fake
// provider on loopback in each wire format, tools and approvals, a stopped
// turn, refused input and provider errors, and the saved conversations.

#include "fake_provider.hpp"
#include "http_client.hpp"
#include "service_process.hpp"
#include "writer.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace penwold::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const std::string kKey = "sk-test-9f8e7d6c5b4a-never-stored";

struct Harness {
    FakeProvider fake;
    TwoWriters writers{[this](ServiceProcess::Options& o) {
        o.env["PENWOLD_SERVICE_AI_OPENAI_BASE_URL"] = fake.base() + "/v1";
        o.env["PENWOLD_SERVICE_AI_DEEPSEEK_BASE_URL"] = fake.base();
        o.env["PENWOLD_SERVICE_AI_ANTHROPIC_BASE_URL"] = fake.base();
        o.env["PENWOLD_SERVICE_AI_GEMINI_BASE_URL"] = fake.base() + "/v1beta";
    }};
    Writer alice = writers.as_alice();
};

// The chunk types, runs of deltas of one part counted once (providers split
// text differently).
std::vector<std::string> shape(const std::vector<json>& chunks) {
    std::vector<std::string> out;
    for (const auto& c : chunks) {
        std::string type = c.is_string() ? c.get<std::string>() : c["type"].get<std::string>();
        if (!out.empty() && out.back() == type && type.find("delta") != std::string::npos) continue;
        out.push_back(type);
    }
    return out;
}

json user_message(const std::string& text) {
    return {{"id", "u" + std::to_string(std::hash<std::string>{}(text) % 100000)},
            {"role", "user"},
            {"parts", json::array({{{"type", "text"}, {"text", text}}})}};
}

json turn(const std::string& project, const json& messages, const std::string& provider, const std::string& model,
          const json& document = nullptr, const json& thread = nullptr) {
    return {{"messages", messages},
            {"projectId", project},
            {"documentId", document},
            {"threadId", thread},
            {"newThread", false},
            {"selectedText", nullptr},
            {"config",
             {{"provider", provider}, {"apiKey", "  " + kKey + " "}, {"model", model}, {"reasoningEffort", "default"}}},
            {"researchConfig", nullptr},
            {"language", "auto"},
            {"usePenwoldRouter", true},
            {"contextLevel", "low"}};
}

void save_text(const Writer& w, const std::string& id, const std::string& text) {
    w.ok(Verb::put, "/api/v1/documents/" + id + "/content",
         json{{"contentJson", {{"type", "doc"}, {"content", json::array()}}}, {"contentText", text}});
}

const json* find_chunk(const std::vector<json>& chunks, const std::string& type) {
    for (const auto& c : chunks)
        if (c.is_object() && c["type"] == type) return &c;
    return nullptr;
}

struct WireCase {
    const char* provider;
    const char* model;
    const char* path;
};

class WireFormats : public ::testing::TestWithParam<WireCase> {};

// A two-step turn (a tool call with streamed arguments, then text) gives
// the same chunks in the same order whatever the provider's format, the
// tool's result reaches the provider, and the conversation is stored and
// found by a word of it.
TEST_P(WireFormats, ToolThenTextStreamsInOrderAndIsStored) {
    const WireCase wc = GetParam();
    Harness s;
    const std::string project = s.alice.project("Harbour");
    s.alice.node(project, "Chapter Lanterns");
    s.fake.script(json::array({
            {{"tools", json::array({{{"id", "call_1"}, {"name", "list_documents"}, {"arguments", {"{", "}"}}}})},
             {"usage", {100, 20}}},
            {{"text", {"The harbour ", "wakes at dawn."}}, {"usage", {150, 30}}},
    }));
    auto reply = s.alice.send(
            Verb::post, "/api/v1/penwold/basic-chat",
            turn(project, json::array({user_message("What does my project hold?")}), wc.provider, wc.model));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("content-type").value_or(""), "text/event-stream; charset=utf-8");
    const auto chunks = chunks_of(reply.body);
    const std::vector<std::string> expected = {"start",
                                               "start-step",
                                               "data-status",
                                               "tool-input-start",
                                               "tool-input-delta",
                                               "tool-input-available",
                                               "tool-output-available",
                                               "finish-step",
                                               "start-step",
                                               "text-start",
                                               "text-delta",
                                               "text-end",
                                               "finish-step",
                                               "message-metadata",
                                               "finish",
                                               "[DONE]"};
    EXPECT_EQ(shape(chunks), expected);

    const json* finish = find_chunk(chunks, "finish");
    ASSERT_NE(finish, nullptr);
    const json& meta = (*finish)["messageMetadata"];
    EXPECT_EQ(meta["provider"], wc.provider);
    EXPECT_EQ(meta["model"], wc.model);
    EXPECT_EQ(meta["usage"]["inputTokens"], 250);
    EXPECT_EQ(meta["usage"]["outputTokens"], 50);
    EXPECT_GT(meta["usage"]["estimatedCostUsd"].get<double>(), 0.0);
    EXPECT_EQ((*find_chunk(chunks, "tool-input-available"))["input"], json::object());

    // The provider got the trimmed key, the right path, and in the second
    // step the tool's result (the document's title is nowhere else).
    const auto requests = s.fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0]["path"].get<std::string>().find(wc.path), std::string::npos) << requests[0]["path"];
    EXPECT_NE(requests[0]["headers"].dump().find(kKey), std::string::npos);
    EXPECT_EQ(requests[0]["headers"].dump().find(" " + kKey + " "), std::string::npos);
    EXPECT_EQ(requests[0]["body"].dump().find("Chapter Lanterns"), std::string::npos);
    EXPECT_NE(requests[1]["body"].dump().find("Chapter Lanterns"), std::string::npos);

    const json thread = s.alice.ok(Verb::get, "/api/v1/penwold/chat-thread?projectId=" + project);
    ASSERT_EQ(thread["messages"].size(), 2u);
    EXPECT_EQ(thread["title"], "What does my project hold?");
    const json& stored = thread["messages"][1];
    EXPECT_EQ(stored["id"], (*find_chunk(chunks, "start"))["messageId"]);
    std::string text;
    for (const auto& p : stored["parts"])
        if (p["type"] == "text") text += p["text"].get<std::string>();
    EXPECT_EQ(text, "The harbour wakes at dawn.");

    const json hits = s.alice.ok(Verb::get, "/api/v1/penwold/chat-search?projectId=" + project + "&q=dawn");
    ASSERT_EQ(hits["results"].size(), 1u);
    EXPECT_EQ(hits["results"][0]["threadId"], thread["threadId"]);
    EXPECT_EQ(hits["results"][0]["matchMessageId"], stored["id"]);
    EXPECT_NE(hits["results"][0]["snippet"].get<std::string>().find("dawn"), std::string::npos);

    // The key is in no file of the data folder.
    for (const auto& entry : fs::recursive_directory_iterator(s.writers.data.path())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        EXPECT_EQ(bytes.str().find(kKey), std::string::npos) << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Providers, WireFormats,
                         ::testing::Values(WireCase{"openai", "gpt-5.4-mini", "/v1/chat/completions"},
                                           WireCase{"deepseek", "deepseek-v4-flash", "/chat/completions"},
                                           WireCase{"anthropic", "claude-haiku-4-5", "/v1/messages"},
                                           WireCase{"gemini", "gemini-2.5-flash",
                                                    "/v1beta/models/gemini-2.5-flash:streamGenerateContent"}),
                         [](const ::testing::TestParamInfo<WireCase>& info) {
                             return std::string(info.param.provider);
                         });

// Reading a document other than the open one waits for the writer; the
// resend with the answer reads it (or tells the model it was denied) and
// the turn goes on.
TEST(Assistant, ApprovalRoundTrip) {
    struct Case {
        bool approved;
        const char* chunk;
        const char* provider_sees;
    };
    for (const Case c : {Case{true, "tool-output-available", "salt on the rigging"},
                         Case{false, "tool-output-denied", "did not allow"}}) {
        SCOPED_TRACE(c.chunk);
        Harness s;
        const std::string project = s.alice.project("Harbour");
        const std::string open = s.alice.node(project, "Chapter One");
        const std::string other = s.alice.node(project, "Chapter Two");
        save_text(s.alice, other, "There was salt on the rigging.");
        const std::string args = json{{"documentId", other}, {"title", "Chapter Two"}}.dump();
        s.fake.script(json::array({
                {{"tools", json::array({{{"id", "call_r"},
                                         {"name", "read_document"},
                                         {"arguments", {args.substr(0, 5), args.substr(5)}}}})}},
                {{"text", {"Read."}}},
        }));
        json messages = json::array({user_message("What happens in chapter two?")});
        auto first = s.alice.send(Verb::post, "/api/v1/penwold/basic-chat",
                                  turn(project, messages, "openai", "gpt-5.4", open));
        ASSERT_EQ(first.status, 200);
        auto chunks = chunks_of(first.body);
        const json* asked = find_chunk(chunks, "tool-approval-request");
        ASSERT_NE(asked, nullptr) << first.body;
        EXPECT_EQ((*asked)["toolCallId"], "call_r");
        EXPECT_EQ((*find_chunk(chunks, "finish"))["finishReason"], "tool-calls");
        EXPECT_EQ(s.fake.requests().size(), 1u);

        // The interface resends the conversation with the answered reply.
        json thread = s.alice.ok(Verb::get, "/api/v1/penwold/chat-thread?projectId=" + project);
        json reply = thread["messages"][1];
        for (auto& p : reply["parts"])
            if (p["type"] == "tool-read_document") {
                EXPECT_EQ(p["state"], "approval-requested");
                p["state"] = "approval-responded";
                p["approval"]["approved"] = c.approved;
            }
        messages.push_back(reply);
        auto second = s.alice.send(Verb::post, "/api/v1/penwold/basic-chat",
                                   turn(project, messages, "openai", "gpt-5.4", open, thread["threadId"]));
        ASSERT_EQ(second.status, 200);
        chunks = chunks_of(second.body);
        EXPECT_EQ(shape(chunks)[1], c.chunk);
        EXPECT_EQ((*find_chunk(chunks, "start"))["messageId"], reply["id"]);
        ASSERT_EQ(s.fake.requests().size(), 2u);
        EXPECT_NE(s.fake.requests()[1]["body"].dump().find(c.provider_sees), std::string::npos);
        EXPECT_EQ(chunks.back(), "[DONE]");
    }
}

// A tool asked for another account's document reads nothing, and another
// account's project cannot be talked about at all.
TEST(Assistant, ToolsStayInsideTheWritersProject) {
    Harness s;
    const Writer bob = s.writers.as_bob();
    const std::string bobs_project = bob.project("Secret");
    const std::string bobs_doc = bob.node(bobs_project, "Diary");
    save_text(bob, bobs_doc, "bob's hidden words");
    const std::string project = s.alice.project("Harbour");
    const std::string args = json{{"documentId", bobs_doc}}.dump();
    s.fake.script(
            json::array({{{"tools", json::array({{{"id", "c"}, {"name", "read_document"}, {"arguments", {args}}}})}},
                         {{"text", {"ok"}}}}));
    json messages = json::array({user_message("read it")});
    auto first = s.alice.send(Verb::post, "/api/v1/penwold/basic-chat", turn(project, messages, "openai", "gpt-5.4"));
    json thread = s.alice.ok(Verb::get, "/api/v1/penwold/chat-thread?projectId=" + project);
    json reply = thread["messages"][1];
    for (auto& p : reply["parts"])
        if (p["type"] == "tool-read_document") p["state"] = "approval-responded", p["approval"]["approved"] = true;
    messages.push_back(reply);
    auto second = s.alice.send(Verb::post, "/api/v1/penwold/basic-chat",
                               turn(project, messages, "openai", "gpt-5.4", nullptr, thread["threadId"]));
    EXPECT_NE(find_chunk(chunks_of(second.body), "tool-output-error"), nullptr) << second.body;
    EXPECT_EQ(second.body.find("hidden words"), std::string::npos);
    for (const auto& r : s.fake.requests()) EXPECT_EQ(r["body"].dump().find("hidden words"), std::string::npos);

    auto foreign =
            s.alice.send(Verb::post, "/api/v1/penwold/basic-chat", turn(bobs_project, messages, "openai", "gpt-5.4"));
    EXPECT_EQ(foreign.status, 404);
}

// Closing the connection mid-reply closes the provider's connection at once
// and keeps what arrived.
TEST(Assistant, StoppedTurnCancelsUpstreamAndKeepsThePartialReply) {
    Harness s;
    const std::string project = s.alice.project("Harbour");
    json pieces = json::array();
    for (int i = 0; i < 30; ++i) pieces.push_back("word" + std::to_string(i) + " ");
    s.fake.script(json::array({{{"text", pieces}, {"delay_ms", 200}}}));

    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), s.writers.service->port()));
    const std::string body = turn(project, json::array({user_message("Tell me slowly")}), "openai", "gpt-5.4").dump();
    const std::string request = "POST /api/v1/penwold/basic-chat HTTP/1.1\r\nHost: " + s.writers.service->authority() +
                                "\r\nAuthorization: Bearer " + s.alice.token +
                                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    asio::write(socket, asio::buffer(request));
    std::string seen;
    char buffer[4096];
    while (seen.find("word1 ") == std::string::npos) seen.append(buffer, socket.read_some(asio::buffer(buffer)));
    socket.close();
    const double closed_at = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

    std::vector<json> closed;
    for (int i = 0; i < 40 && closed.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        closed = s.fake.lines("closed.jsonl");
    }
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_LT(closed[0]["at"].get<double>() - closed_at, 0.1);

    json text;
    for (int i = 0; i < 40; ++i) {
        json thread = s.alice.ok(Verb::get, "/api/v1/penwold/chat-thread?projectId=" + project);
        if (thread["messages"].size() == 2) {
            text = thread["messages"][1]["parts"];
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(text.is_array());
    std::string stored;
    for (const auto& p : text)
        if (p["type"] == "text") stored += p["text"].get<std::string>();
    EXPECT_EQ(stored.rfind("word0 word1 ", 0), 0u) << stored;
    EXPECT_EQ(stored.find("word29"), std::string::npos);
}

// Turns the service refuses before calling anyone.
TEST(Assistant, RefusedTurns) {
    Harness s;
    const std::string project = s.alice.project("Harbour");
    const json messages = json::array({user_message("hello")});
    json unknown_provider = turn(project, messages, "openai", "gpt-5.4");
    unknown_provider["config"]["provider"] = "mistral";
    json no_key = turn(project, messages, "openai", "gpt-5.4");
    no_key["config"] = nullptr;
    json blank_key = turn(project, messages, "openai", "gpt-5.4");
    blank_key["config"]["apiKey"] = "   ";
    json bad_part = turn(project, json::array({{{"id", "x"}, {"role", "user"}, {"parts", {1}}}}), "openai", "gpt-5.4");
    json huge = turn(project, json::array({user_message(std::string(10 * 1024 * 1024, 'a'))}), "openai", "gpt-5.4");
    struct Case {
        const char* name;
        std::string body;
        int status;
        const char* field;
    } cases[] = {
            {"not JSON", "{messages", 400, "body"},
            {"no messages", json{{"projectId", project}}.dump(), 400, "messages"},
            {"a part without a type", bad_part.dump(), 400, "messages"},
            {"unknown provider", unknown_provider.dump(), 400, "config.provider"},
            {"unknown model", turn(project, messages, "anthropic", "gpt-5.4").dump(), 400, "config.model"},
            {"no key", no_key.dump(), 400, "config"},
            {"a blank key", blank_key.dump(), 400, "config"},
            {"10 MB conversation", huge.dump(), 413, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request{Verb::post,
                            "/api/v1/penwold/basic-chat",
                            c.body,
                            {{"Authorization", "Bearer " + s.alice.token}, {"Content-Type", "application/json"}}};
        auto reply = send_request(s.writers.service->port(), request);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        const json error = reply.json();
        EXPECT_TRUE(error["error"].is_string());
        if (c.field) EXPECT_EQ(error["field"], c.field);
        EXPECT_EQ(reply.body.find(kKey), std::string::npos);
    }
    EXPECT_TRUE(s.fake.requests().empty());
    EXPECT_EQ(s.alice.ok(Verb::get, "/api/v1/ai/preview-status"), (json{{"available", false}, {"pausedToday", false}}));
}

// A provider's refusal becomes the error chunk the interface words.
TEST(Assistant, ProviderRefusalsBecomeChatErrors) {
    struct Case {
        const char* name;
        json reply;
        json expected; // fields of the payload
    };
    const Case cases[] = {
            {"per-minute token limit",
             {{"status", 429},
              {"body",
               R"({"error":{"message":"Rate limit reached for gpt-5.4 on tokens per min (TPM): Limit 30000, Used 25000, Requested 8000.","type":"tokens"}})"}},
             {{"code", "tokens_per_minute"}, {"limit", 30000}, {"requested", 8000}}},
            {"context window",
             {{"status", 400},
              {"body",
               R"({"error":{"message":"This model's maximum context length is 8192 tokens.","code":"context_length_exceeded"}})"}},
             {{"code", "context_window"}, {"model", "gpt-5.4"}}},
            {"refused key",
             {{"status", 401}, {"body", "{\"error\":{\"message\":\"Incorrect API key provided: " + kKey + "\"}}"}},
             {{"code", "invalid_key"}}},
            {"other failure",
             {{"status", 500}, {"body", R"({"error":{"message":"upstream exploded"}})"}},
             {{"code", "provider_error"}, {"detail", "upstream exploded"}}},
            {"stream cut in the middle",
             {{"text", {"a", "b", "c", "d"}}, {"cut", true}},
             {{"code", "provider_unreachable"}}},
    };
    Harness s;
    const std::string project = s.alice.project("Harbour");
    json script = json::array();
    for (const auto& c : cases) script.push_back(c.reply);
    s.fake.script(script); // one reply per turn, in order
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = s.alice.send(Verb::post, "/api/v1/penwold/basic-chat",
                                  turn(project, json::array({user_message("hi")}), "openai", "gpt-5.4"));
        ASSERT_EQ(reply.status, 200);
        const auto chunks = chunks_of(reply.body);
        const json* error = find_chunk(chunks, "error");
        ASSERT_NE(error, nullptr) << reply.body;
        const std::string text = (*error)["errorText"];
        const std::string prefix = "penwold-chat-error:";
        ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
        const json payload = json::parse(text.substr(prefix.size()));
        for (const auto& [k, v] : c.expected.items()) EXPECT_EQ(payload[k], v) << k;
        EXPECT_EQ(text.find(kKey), std::string::npos);
        EXPECT_EQ(find_chunk(chunks, "finish"), nullptr);
    }
}

// Listing, renaming, branching and deleting conversations; another
// account sees none of them.
TEST(Assistant, ConversationRoutes) {
    Harness s;
    const std::string project = s.alice.project("Harbour");
    s.fake.script(json::array({{{"text", {"First answer"}}}, {{"text", {"Second answer"}}}}));
    auto one = s.alice.send(Verb::post, "/api/v1/penwold/basic-chat",
                            turn(project, json::array({user_message("first question")}), "openai", "gpt-5.4"));
    const json thread = s.alice.ok(Verb::get, "/api/v1/penwold/chat-thread?projectId=" + project);
    json messages = thread["messages"];
    messages.push_back(user_message("second question"));
    s.alice.send(Verb::post, "/api/v1/penwold/basic-chat",
                 turn(project, messages, "openai", "gpt-5.4", nullptr, thread["threadId"]));
    const std::string id = thread["threadId"];

    json list = s.alice.ok(Verb::get, "/api/v1/penwold/chat-threads?projectId=" + project);
    ASSERT_EQ(list["threads"].size(), 1u);
    EXPECT_EQ(list["threads"][0]["messageCount"], 4);

    s.alice.ok(Verb::patch, "/api/v1/ai/threads/" + id, json{{"title", "Renamed"}});
    const json branched = s.alice.ok(Verb::post, "/api/v1/ai/threads/branch",
                                     json{{"threadId", id}, {"uptoMessageId", thread["messages"][1]["id"]}});
    const json copy = s.alice.ok(Verb::get, "/api/v1/penwold/chat-thread?projectId=" + project +
                                                    "&threadId=" + branched["threadId"].get<std::string>());
    EXPECT_EQ(copy["messages"].size(), 2u);
    EXPECT_EQ(s.alice.send(Verb::post, "/api/v1/ai/threads/branch", json{{"threadId", id}, {"uptoMessageId", "nope"}})
                      .status,
              404);

    const Writer bob = s.writers.as_bob();
    EXPECT_EQ(bob.send(Verb::get, "/api/v1/penwold/chat-threads?projectId=" + project).status, 404);
    EXPECT_EQ(bob.send(Verb::delete_, "/api/v1/ai/threads/" + id).status, 404);
    EXPECT_EQ(bob.send(Verb::patch, "/api/v1/ai/threads/" + id, json{{"title", "x"}}).status, 404);

    s.alice.ok(Verb::delete_, "/api/v1/ai/threads/" + id);
    list = s.alice.ok(Verb::get, "/api/v1/penwold/chat-threads?projectId=" + project);
    ASSERT_EQ(list["threads"].size(), 1u);
    EXPECT_EQ(list["threads"][0]["id"], branched["threadId"]);
    // Search finds only the branch's copy now.
    const json hits = s.alice.ok(Verb::get, "/api/v1/penwold/chat-search?projectId=" + project + "&q=answer");
    ASSERT_EQ(hits["results"].size(), 1u);
    EXPECT_EQ(hits["results"][0]["threadId"], branched["threadId"]);
    EXPECT_EQ(hits["results"][0]["matchCount"], 1);
}

} // namespace
} // namespace penwold::testing
