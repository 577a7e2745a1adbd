// The assistant through the real service: turns streamed from a fake
// provider on loopback in each wire format, tools and approvals, a stopped
// turn, refused input and provider errors, and the saved conversations.

#include "fake_provider.hpp"
#include "http_client.hpp"
#include "service_process.hpp"
#include "store/database.hpp"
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

// The provider key that the turns send. It is distinctive enough that finding it in a file or a
// reply can only mean that it leaked.
const std::string kKey = "sk-test-9f8e7d6c5b4a-never-stored";

// One running service with a fake provider behind it. The order of the members matters: the lambda
// reads `fake` and `logs`, so both must exist before `writers`, and since members are destroyed in
// reverse, they also outlive it. Each test builds its own harness and so starts with an empty data
// folder.
struct Harness {
    FakeProvider fake;
    TempFolder logs;
    TwoWriters writers{[this](ServiceProcess::Options& o) {
        o.log_file = logs.path() / "service.log";
        // All outside addresses point at the one fake, so model calls and searches share a single
        // script and a single request list. The differing path prefixes let a test tell from the
        // recorded path which API was called.
        o.env["PENWOLD_SERVICE_AI_TAVILY_BASE_URL"] = fake.base() + "/tavily";
        o.env["PENWOLD_SERVICE_AI_BRAVE_BASE_URL"] = fake.base() + "/brave/res/v1";
        o.env["PENWOLD_SERVICE_AI_EXA_BASE_URL"] = fake.base() + "/exa";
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
        // The closing "[DONE]" marker arrives as a plain string, the other chunks as objects with
        // a type.
        std::string type = c.is_string() ? c.get<std::string>() : c["type"].get<std::string>();
        // Only neighbouring deltas of the same type merge: text-delta, text-delta, text-end
        // becomes text-delta, text-end. A repeated start-step stays, so a doubled step still shows
        // up as a difference.
        if (!out.empty() && out.back() == type && type.find("delta") != std::string::npos) continue;
        out.push_back(type);
    }
    return out;
}

json user_message(const std::string& text) {
    // The id comes from the text, so the same text gives the same id within a run. Messages that
    // share a conversation need different texts to have different ids.
    return {{"id", "u" + std::to_string(std::hash<std::string>{}(text) % 100000)},
            {"role", "user"},
            {"parts", json::array({{{"type", "text"}, {"text", text}}})}};
}

// The body of a chat request. The key is padded with blanks on purpose, so that tests can check
// that it is trimmed before it is sent on. `document` and `thread` default to JSON null, meaning
// no open document and no named conversation.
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

// Joins the text parts of a message in order and leaves out reasoning and tool parts.
std::string message_text_of(const json& message) {
    std::string text;
    for (const auto& p : message["parts"])
        if (p["type"] == "text") text += p["text"].get<std::string>();
    return text;
}

void save_text(const Writer& w, const std::string& id, const std::string& text) {
    // Sends an empty rich document next to the plain text, so a test that later finds the words
    // knows that they came from contentText.
    w.ok(Verb::put, "/api/v1/documents/" + id + "/content",
         json{{"contentJson", {{"type", "doc"}, {"content", json::array()}}}, {"contentText", text}});
}

// Returns the first chunk of the type, or null. The pointer points into `chunks`, so the vector
// must outlive it and stay unchanged; a temporary vector is good only for a null check within the
// same expression.
const json* find_chunk(const std::vector<json>& chunks, const std::string& type) {
    for (const auto& c : chunks)
        if (c.is_object() && c["type"] == type) return &c;
    return nullptr;
}

// The key is in no file of the data folder, nor in the service's log.
void expect_key_nowhere(const Harness& s, const std::string& key = kKey) {
    std::vector<fs::path> files = {s.logs.path() / "service.log"};
    for (const auto& entry : fs::recursive_directory_iterator(s.writers.data.path())) files.push_back(entry.path());
    // A log that was never written would be skipped by the loop below and make the check pass
    // without looking, so its existence is required first.
    ASSERT_TRUE(fs::exists(files.front()));
    for (const auto& path : files) {
        if (!fs::is_regular_file(path)) continue;
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        // Files are searched as raw bytes, which covers the database as well as the text files.
        // EXPECT rather than ASSERT lets one run name each file that holds the key.
        bytes << in.rdbuf();
        EXPECT_EQ(bytes.str().find(key), std::string::npos) << path;
    }
}

// One provider's wire format: the names to put in the turn, and the path on which its call must
// arrive at the fake.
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
    // One script entry per call to the provider. The first streams the tool's arguments as "{" and
    // "}", which only make the empty object once joined; the second sends reasoning and then text.
    // The usage pairs are input and output tokens for that call.
    s.fake.script(json::array({
            {{"tools", json::array({{{"id", "call_1"}, {"name", "list_documents"}, {"arguments", {"{", "}"}}}})},
             {"usage", {100, 20}}},
            {{"reasoning", {"The map ", "has one chapter."}},
             {"text", {"The harbour ", "wakes at dawn."}},
             {"usage", {150, 30}}},
    }));
    auto reply = s.alice.send(
            Verb::post, "/api/v1/penwold/basic-chat",
            turn(project, json::array({user_message("What does my project hold?")}), wc.provider, wc.model));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("content-type").value_or(""), "text/event-stream; charset=utf-8");
    const auto chunks = chunks_of(reply.body);
    // Two start-step and finish-step pairs, one for each call to the provider. The reasoning part
    // stays open while the text streams and is closed after it, at the end of the step.
    const std::vector<std::string> expected = {"start",
                                               "start-step",
                                               "data-status",
                                               "tool-input-start",
                                               "tool-input-delta",
                                               "tool-input-available",
                                               "tool-output-available",
                                               "finish-step",
                                               "start-step",
                                               "reasoning-start",
                                               "reasoning-delta",
                                               "text-start",
                                               "text-delta",
                                               "text-end",
                                               "reasoning-end",
                                               "finish-step",
                                               "message-metadata",
                                               "finish",
                                               "[DONE]"};
    EXPECT_EQ(shape(chunks), expected);

    // `finish` and `meta` point into `chunks`, which stays unchanged until the end of the test.
    const json* finish = find_chunk(chunks, "finish");
    ASSERT_NE(finish, nullptr);
    const json& meta = (*finish)["messageMetadata"];
    EXPECT_EQ(meta["provider"], wc.provider);
    EXPECT_EQ(meta["model"], wc.model);
    // The usage of both steps is added up: 100 + 150 input tokens here, and 20 + 30 output tokens
    // in the next check.
    EXPECT_EQ(meta["usage"]["inputTokens"], 250);
    EXPECT_EQ(meta["usage"]["outputTokens"], 50);
    EXPECT_GT(meta["usage"]["estimatedCostUsd"].get<double>(), 0.0);
    // The two argument pieces "{" and "}" have been joined and parsed into an empty object.
    EXPECT_EQ((*find_chunk(chunks, "tool-input-available"))["input"], json::object());

    // The provider got the trimmed key, the right path, and in the second
    // step the tool's result (the document's title is nowhere else).
    const auto requests = s.fake.requests();
    // Exactly two calls: one that ended in the tool call and one that carried its result back.
    ASSERT_EQ(requests.size(), 2u);
    // A substring is enough here, since the full path may carry more, such as a query.
    EXPECT_NE(requests[0]["path"].get<std::string>().find(wc.path), std::string::npos) << requests[0]["path"];
    EXPECT_NE(requests[0]["headers"].dump().find(kKey), std::string::npos);
    // The turn sent the key with blanks on both sides. Finding it with a blank before and after
    // would mean that it was passed on untrimmed.
    EXPECT_EQ(requests[0]["headers"].dump().find(" " + kKey + " "), std::string::npos);
    // The title must be absent from the first request; only then does its presence in the second
    // prove that it got there through the tool's result.
    EXPECT_EQ(requests[0]["body"].dump().find("Chapter Lanterns"), std::string::npos);
    EXPECT_NE(requests[1]["body"].dump().find("Chapter Lanterns"), std::string::npos);

    const json thread = s.alice.ok(Verb::get, "/api/v1/penwold/chat-thread?projectId=" + project);
    // The question and one reply: both provider steps are stored as a single assistant message.
    ASSERT_EQ(thread["messages"].size(), 2u);
    EXPECT_EQ(thread["title"], "What does my project hold?");
    const json& stored = thread["messages"][1];
    // The id announced at the start of the stream is the stored one, so the interface can match
    // what it showed with what was saved.
    EXPECT_EQ(stored["id"], (*find_chunk(chunks, "start"))["messageId"]);
    std::string text;
    for (const auto& p : stored["parts"])
        if (p["type"] == "text") text += p["text"].get<std::string>();
    // The streamed pieces are stored joined, with the blanks between them intact.
    EXPECT_EQ(text, "The harbour wakes at dawn.");
    std::string reasoning;
    for (const auto& p : stored["parts"])
        if (p["type"] == "reasoning") reasoning += p["text"].get<std::string>();
    EXPECT_EQ(reasoning, "The map has one chapter.");

    // "dawn" occurs in the reply but not in the question, so the hit must name the assistant's
    // message.
    const json hits = s.alice.ok(Verb::get, "/api/v1/penwold/chat-search?projectId=" + project + "&q=dawn");
    ASSERT_EQ(hits["results"].size(), 1u);
    EXPECT_EQ(hits["results"][0]["threadId"], thread["threadId"]);
    EXPECT_EQ(hits["results"][0]["matchMessageId"], stored["id"]);
    EXPECT_NE(hits["results"][0]["snippet"].get<std::string>().find("dawn"), std::string::npos);

    expect_key_nowhere(s);
}

INSTANTIATE_TEST_SUITE_P(Providers, WireFormats,
                         ::testing::Values(WireCase{"openai", "gpt-5.4-mini", "/v1/chat/completions"},
                                           WireCase{"deepseek", "deepseek-v4-flash", "/chat/completions"},
                                           WireCase{"anthropic", "claude-haiku-4-5", "/v1/messages"},
                                           WireCase{"gemini", "gemini-2.5-flash",
                                                    "/v1beta/models/gemini-2.5-flash:streamGenerateContent"}),
                         [](const ::testing::TestParamInfo<WireCase>& info) {
                             // GoogleTest allows only letters, digits and underscores in this
                             // name, so a provider added to the list must keep to them.
                             return std::string(info.param.provider);
                         });

// Reading a document other than the open one waits for the writer; the
// resend with the answer reads it (or tells the model it was denied) and
// the turn goes on.
TEST(Assistant, ApprovalRoundTrip) {
    // One answer by the writer: the chunk that must follow it and a phrase that the provider must
    // then receive.
    struct Case {
        bool approved;
        const char* chunk;
        const char* provider_sees;
    };
    // Both answers run the same steps, each on a new harness, so the request counts and the
    // conversation start from nothing.
    for (const Case c : {Case{true, "tool-output-available", "salt on the rigging"},
                         Case{false, "tool-output-denied", "did not allow"}}) {
        SCOPED_TRACE(c.chunk);
        Harness s;
        const std::string project = s.alice.project("Harbour");
        // The turn names `open` as the open document while the model asks for `other`; that
        // difference is what calls for approval.
        const std::string open = s.alice.node(project, "Chapter One");
        const std::string other = s.alice.node(project, "Chapter Two");
        save_text(s.alice, other, "There was salt on the rigging.");
        // The arguments are streamed cut after five characters, the first piece being `{"doc`.
        // Neither piece parses alone, so the service has to join them before it reads the
        // document's id.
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
        // The first turn ends normally with this reason instead of waiting on an open connection;
        // the writer's answer comes in a new request.
        EXPECT_EQ((*find_chunk(chunks, "finish"))["finishReason"], "tool-calls");
        // Still one call: nothing goes back to the provider until the writer has answered.
        EXPECT_EQ(s.fake.requests().size(), 1u);

        // The interface resends the conversation with the answered reply.
        json thread = s.alice.ok(Verb::get, "/api/v1/penwold/chat-thread?projectId=" + project);
        // The stored reply is used as the base, so the tool call's id and its approval data go
        // back as the service wrote them. Only the state and the answer change.
        json reply = thread["messages"][1];
        for (auto& p : reply["parts"])
            if (p["type"] == "tool-read_document") {
                EXPECT_EQ(p["state"], "approval-requested");
                p["state"] = "approval-responded";
                p["approval"]["approved"] = c.approved;
            }
        // The conversation now ends with the assistant's message, not with a new question, and the
        // next turn takes up that message.
        messages.push_back(reply);
        auto second = s.alice.send(Verb::post, "/api/v1/penwold/basic-chat",
                                   turn(project, messages, "openai", "gpt-5.4", open, thread["threadId"]));
        ASSERT_EQ(second.status, 200);
        chunks = chunks_of(second.body);
        // Index 0 is "start", so the tool's outcome comes first, before a new step with the
        // provider begins.
        EXPECT_EQ(shape(chunks)[1], c.chunk);
        // The resumed turn goes on under the id of the earlier reply instead of starting another
        // message.
        EXPECT_EQ((*find_chunk(chunks, "start"))["messageId"], reply["id"]);
        ASSERT_EQ(s.fake.requests().size(), 2u);
        // Approved, the request holds the document's text; denied, it holds a sentence saying that
        // the writer did not allow it. The model hears of the outcome in both cases.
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
    // The phrase is searched for below in the reply and in the requests to the provider.
    save_text(bob, bobs_doc, "bob's hidden words");
    const std::string project = s.alice.project("Harbour");
    // The scripted model names a document that exists but belongs to the other account, so a plain
    // "no such id" is not what is being tested.
    const std::string args = json{{"documentId", bobs_doc}}.dump();
    s.fake.script(
            json::array({{{"tools", json::array({{{"id", "c"}, {"name", "read_document"}, {"arguments", {args}}}})}},
                         {{"text", {"ok"}}}}));
    json messages = json::array({user_message("read it")});
    auto first = s.alice.send(Verb::post, "/api/v1/penwold/basic-chat", turn(project, messages, "openai", "gpt-5.4"));
    json thread = s.alice.ok(Verb::get, "/api/v1/penwold/chat-thread?projectId=" + project);
    json reply = thread["messages"][1];
    // Approval is granted here, to show that the writer's consent does not widen what the tool can
    // reach.
    for (auto& p : reply["parts"])
        if (p["type"] == "tool-read_document") p["state"] = "approval-responded", p["approval"]["approved"] = true;
    messages.push_back(reply);
    auto second = s.alice.send(Verb::post, "/api/v1/penwold/basic-chat",
                               turn(project, messages, "openai", "gpt-5.4", nullptr, thread["threadId"]));
    // The tool fails with an error chunk while the turn itself goes on.
    EXPECT_NE(find_chunk(chunks_of(second.body), "tool-output-error"), nullptr) << second.body;
    EXPECT_EQ(second.body.find("hidden words"), std::string::npos);
    // The words must not reach the provider either, where the writer would not see them.
    for (const auto& r : s.fake.requests()) EXPECT_EQ(r["body"].dump().find("hidden words"), std::string::npos);

    auto foreign =
            s.alice.send(Verb::post, "/api/v1/penwold/basic-chat", turn(bobs_project, messages, "openai", "gpt-5.4"));
    // 404 rather than a refusal that would confirm the project's existence.
    EXPECT_EQ(foreign.status, 404);
}

// Closing the connection mid-reply closes the provider's connection at once
// and keeps what arrived.
TEST(Assistant, StoppedTurnCancelsUpstreamAndKeepsThePartialReply) {
    Harness s;
    const std::string project = s.alice.project("Harbour");
    json pieces = json::array();
    // Thirty numbered words with a delay of 200 ms make a reply long enough to be interrupted, and
    // the numbers show how far it got.
    for (int i = 0; i < 30; ++i) pieces.push_back("word" + std::to_string(i) + " ");
    s.fake.script(json::array({{{"text", pieces}, {"delay_ms", 200}}}));

    namespace asio = boost::asio;
    asio::io_context io;
    // A raw socket is used because the test has to read part of the reply and then close the
    // connection at a moment of its own choosing.
    asio::ip::tcp::socket socket(io);
    socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), s.writers.service->port()));
    const std::string body = turn(project, json::array({user_message("Tell me slowly")}), "openai", "gpt-5.4").dump();
    // The request is written by hand, so Content-Length must be the exact size of the body and a
    // blank line must end the headers.
    const std::string request = "POST /api/v1/penwold/basic-chat HTTP/1.1\r\nHost: " + s.writers.service->authority() +
                                "\r\nAuthorization: Bearer " + s.alice.token +
                                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    asio::write(socket, asio::buffer(request));
    // Reading goes on until "word1 " has arrived. The blank after it keeps "word10" from matching
    // and shows that the second word came whole. If the service closes early, read_some throws, so
    // the loop cannot spin for ever.
    std::string seen;
    char buffer[4096];
    while (seen.find("word1 ") == std::string::npos) seen.append(buffer, socket.read_some(asio::buffer(buffer)));
    socket.close();
    // Wall-clock seconds, since the value is compared with a time that the fake wrote to its own
    // log; a steady clock has no origin the two could share.
    const double closed_at = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

    std::vector<json> closed;
    // Waits at most 40 times 50 ms, two seconds, for the fake to note the closed connection. This
    // only bounds the wait; the promptness is judged by the recorded time.
    for (int i = 0; i < 40 && closed.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        closed = s.fake.lines("closed.jsonl");
    }
    ASSERT_EQ(closed.size(), 1u);
    // The limit of 0.1 seconds is half the scripted delay of 200 ms, so a service that always
    // waited out a full delay before noticing would fail.
    EXPECT_LT(closed[0]["at"].get<double>() - closed_at, 0.1);

    json text;
    // The partial reply is saved after the client has gone, so the test polls until the second
    // message appears. If it never does, `text` stays null and the assertion after the loop fails.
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
    // rfind with position 0 tests for a prefix: what was saved starts at the first word, with
    // nothing lost.
    EXPECT_EQ(stored.rfind("word0 word1 ", 0), 0u) << stored;
    // word29 is the last of the thirty pieces, so its absence shows that the reply really was cut
    // short.
    EXPECT_EQ(stored.find("word29"), std::string::npos);
}

// Turns the service refuses before calling anyone.
TEST(Assistant, RefusedTurns) {
    Harness s;
    const std::string project = s.alice.project("Harbour");
    const json messages = json::array({user_message("hello")});
    // Each bad turn is a valid one with a single thing changed, so a refusal can only be due to
    // that change.
    json unknown_provider = turn(project, messages, "openai", "gpt-5.4");
    unknown_provider["config"]["provider"] = "mistral";
    json no_key = turn(project, messages, "openai", "gpt-5.4");
    no_key["config"] = nullptr;
    json blank_key = turn(project, messages, "openai", "gpt-5.4");
    // Blanks only: once trimmed nothing is left, and the service must treat it like a missing key.
    blank_key["config"]["apiKey"] = "   ";
    // The part is the bare number 1, so it is not even an object that could carry a type.
    json bad_part = turn(project, json::array({{{"id", "x"}, {"role", "user"}, {"parts", {1}}}}), "openai", "gpt-5.4");
    // The message text alone is 10 MiB, and the request must fail on its size, with 413, rather
    // than on its content.
    json huge = turn(project, json::array({user_message(std::string(10 * 1024 * 1024, 'a'))}), "openai", "gpt-5.4");
    // The body is a string and not JSON, so that text which does not parse can be sent too. A null
    // `field` means that the reply need not name one.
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
        // Sent through the plain client with hand-set headers, which passes the body on exactly as
        // written.
        auto reply = send_request(s.writers.service->port(), request);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        const json error = reply.json();
        EXPECT_TRUE(error["error"].is_string());
        if (c.field) EXPECT_EQ(error["field"], c.field);
        // Most of these bodies contain the key, so an error that quoted its input would give it
        // away.
        EXPECT_EQ(reply.body.find(kKey), std::string::npos);
    }
    // None of the cases may have reached the provider, so none can have cost the writer anything.
    EXPECT_TRUE(s.fake.requests().empty());
    // The extra parentheses around the expected JSON keep the macro from splitting it at its
    // commas.
    EXPECT_EQ(s.alice.ok(Verb::get, "/api/v1/ai/preview-status"), (json{{"available", false}, {"pausedToday", false}}));
}

// A provider's refusal becomes the error chunk the interface words.
TEST(Assistant, ProviderRefusalsBecomeChatErrors) {
    // `reply` is what the fake sends back, and `expected` lists only the payload fields worth
    // checking; other fields may be present.
    struct Case {
        const char* name;
        json reply;
        json expected; // fields of the payload
    };
    // The first two cases differ in where the limit is found. One message holds both numbers,
    // 30000 and 8000. The other names only the requested 45000, and the limit of 30000 must come
    // from the reply's header. The last case starts as a good stream and breaks off, so the
    // failure shows only after text has been sent.
    const Case cases[] = {
            {"per-minute token limit",
             {{"status", 429},
              {"body",
               R"({"error":{"message":"Rate limit reached for gpt-5.4 on tokens per min (TPM): Limit 30000, Used 25000, Requested 8000.","type":"tokens"}})"}},
             {{"code", "tokens_per_minute"}, {"limit", 30000}, {"requested", 8000}}},
            {"per-minute limit in the reply's headers",
             {{"status", 429},
              {"headers", {{"x-ratelimit-limit-tokens", "30000"}}},
              {"body",
               R"({"error":{"message":"Request too large for gpt-5.4 on tokens per min (TPM): Requested 45000."}})"}},
             {{"code", "tokens_per_minute"}, {"limit", 30000}, {"requested", 45000}}},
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
    // The script is built from the same array that the loop below walks, so reply and expectation
    // stay in step. A case that caused an extra call, such as a retry, would shift all the later
    // ones.
    json script = json::array();
    for (const auto& c : cases) script.push_back(c.reply);
    s.fake.script(script); // one reply per turn, in order
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = s.alice.send(Verb::post, "/api/v1/penwold/basic-chat",
                                  turn(project, json::array({user_message("hi")}), "openai", "gpt-5.4"));
        // Still 200: the provider's failure travels inside the event stream and not in the HTTP
        // status.
        ASSERT_EQ(reply.status, 200);
        const auto chunks = chunks_of(reply.body);
        const json* error = find_chunk(chunks, "error");
        ASSERT_NE(error, nullptr) << reply.body;
        const std::string text = (*error)["errorText"];
        const std::string prefix = "penwold-chat-error:";
        // The error text is this fixed prefix followed by a JSON payload. The prefix is checked
        // first because the next line cuts off exactly its length.
        ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
        const json payload = json::parse(text.substr(prefix.size()));
        for (const auto& [k, v] : c.expected.items()) EXPECT_EQ(payload[k], v) << k;
        // In the refused-key case the provider's own message quotes the key, so that text must not
        // be passed on as it came.
        EXPECT_EQ(text.find(kKey), std::string::npos);
        // A failed turn ends with the error alone; a finish chunk as well would make it look
        // complete.
        EXPECT_EQ(find_chunk(chunks, "finish"), nullptr);
    }
    // The refused key was echoed by the provider; it is kept nowhere.
    expect_key_nowhere(s);
}

// Listing, renaming, branching and deleting conversations; another
// account sees none of them.
TEST(Assistant, ConversationRoutes) {
    Harness s;
    const std::string project = s.alice.project("Harbour");
    // Two entries for two turns. The search at the end relies on both answers containing the word
    // "answer".
    s.fake.script(json::array({{{"text", {"First answer"}}}, {{"text", {"Second answer"}}}}));
    auto one = s.alice.send(Verb::post, "/api/v1/penwold/basic-chat",
                            turn(project, json::array({user_message("first question")}), "openai", "gpt-5.4"));
    const json thread = s.alice.ok(Verb::get, "/api/v1/penwold/chat-thread?projectId=" + project);
    // The second turn sends the stored messages back with the new question added, and names the
    // thread so that it is continued.
    json messages = thread["messages"];
    messages.push_back(user_message("second question"));
    s.alice.send(Verb::post, "/api/v1/penwold/basic-chat",
                 turn(project, messages, "openai", "gpt-5.4", nullptr, thread["threadId"]));
    const std::string id = thread["threadId"];

    json list = s.alice.ok(Verb::get, "/api/v1/penwold/chat-threads?projectId=" + project);
    ASSERT_EQ(list["threads"].size(), 1u);
    // Two questions and two answers; the resent messages were not stored a second time.
    EXPECT_EQ(list["threads"][0]["messageCount"], 4);

    s.alice.ok(Verb::patch, "/api/v1/ai/threads/" + id, json{{"title", "Renamed"}});
    // Branches at the first reply, message 1. The copy then holds two messages, so the named
    // message is itself included.
    const json branched = s.alice.ok(Verb::post, "/api/v1/ai/threads/branch",
                                     json{{"threadId", id}, {"uptoMessageId", thread["messages"][1]["id"]}});
    const json copy = s.alice.ok(Verb::get, "/api/v1/penwold/chat-thread?projectId=" + project +
                                                    "&threadId=" + branched["threadId"].get<std::string>());
    EXPECT_EQ(copy["messages"].size(), 2u);
    // A message id that is not in the thread gives 404 instead of an empty or a full copy.
    EXPECT_EQ(s.alice.send(Verb::post, "/api/v1/ai/threads/branch", json{{"threadId", id}, {"uptoMessageId", "nope"}})
                      .status,
              404);

    const Writer bob = s.writers.as_bob();
    // The other account gets 404 for listing, deleting and renaming, the same answer as for
    // something that does not exist. The delete further down, by the owner, needs the thread still
    // to be there.
    EXPECT_EQ(bob.send(Verb::get, "/api/v1/penwold/chat-threads?projectId=" + project).status, 404);
    EXPECT_EQ(bob.send(Verb::delete_, "/api/v1/ai/threads/" + id).status, 404);
    EXPECT_EQ(bob.send(Verb::patch, "/api/v1/ai/threads/" + id, json{{"title", "x"}}).status, 404);

    // Deletes the original only. The branch must survive it, which shows that its messages are
    // copies and not references.
    s.alice.ok(Verb::delete_, "/api/v1/ai/threads/" + id);
    list = s.alice.ok(Verb::get, "/api/v1/penwold/chat-threads?projectId=" + project);
    ASSERT_EQ(list["threads"].size(), 1u);
    EXPECT_EQ(list["threads"][0]["id"], branched["threadId"]);
    // Search finds only the branch's copy now.
    const json hits = s.alice.ok(Verb::get, "/api/v1/penwold/chat-search?projectId=" + project + "&q=answer");
    ASSERT_EQ(hits["results"].size(), 1u);
    EXPECT_EQ(hits["results"][0]["threadId"], branched["threadId"]);
    // The branch was cut after "First answer", so one message matches. A count of two would mean
    // that the second answer had come along.
    EXPECT_EQ(hits["results"][0]["matchCount"], 1);
}

// The project as the workspace payload gives it.
json project_payload(const Writer& w, const std::string& project) {
    // Takes the first project of the payload, which the tests rely on being the one named in the
    // query.
    return w.ok(Verb::get, "/api/v1/workspace?projectId=" + project)["projects"][0];
}

// The events of an ask stream, in order.
std::vector<json> ask_events(const std::string& body) {
    std::vector<json> out;
    for (const auto& c : chunks_of(body))
        if (c.is_object()) out.push_back(c);
    return out;
}

// Differs from the model key so that the search of the files can be run for each of the two on its
// own.
const std::string kResearchKey = "tvly-research-5e4d3c2b1a-secret";

// How one search API expects to be called, checked against what the fake recorded.
struct SearchCase {
    const char* provider;
    const char* path;       // where the fake saw the call
    const char* key_header; // which header carried the key
    const char* key_prefix; // what stands before the key in it
    bool query_in_url;      // Brave: a GET with q=
};

// Each research provider is called in its own API shape, and its reply is
// read into ResearchResults; refusals come back as `ok` false, keyless.
TEST(Assistant, ResearchRouteSpeaksEachSearchApi) {
    Harness s;
    const std::string project = s.alice.project("Harbour");
    // The second result has a javascript: address. It is there to be dropped, so a reply with two
    // results would be a failure.
    const json found = {{"results",
                         {{{"title", "Lighthouses of 1890"},
                           {"url", "https://example.org/lights"},
                           {"snippet", "Keepers trimmed the wicks."},
                           {"published", "1998-05-01"}},
                          {{"title", "Not a page"}, {"url", "javascript:alert(1)"}}}}};
    const SearchCase cases[] = {
            {"tavily", "/tavily/search", "Authorization", "Bearer ", false},
            {"brave", "/brave/res/v1/web/search?q=lighthouse%20keepers&count=6", "X-Subscription-Token", "", true},
            {"exa", "/exa/search", "x-api-key", "", false},
    };
    // Three good replies for the three providers below, then a 401 that quotes the key, left for
    // the last of the refusals. The order of the calls must match.
    s.fake.script(json::array(
            {found, found, found, {{"status", 401}, {"body", "{\"error\":\"bad key " + kResearchKey + "\"}"}}}));
    const json request = {{"question", "Did keepers trim wicks?"}, {"query", "lighthouse keepers"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        const json reply = s.alice.ok(
                Verb::post, "/api/v1/projects/" + project + "/research",
                json{{"config", {{"provider", c.provider}, {"apiKey", " " + kResearchKey}}}, {"request", request}});
        ASSERT_EQ(reply["ok"], true) << reply;
        // The fake offered two results and one must be left.
        ASSERT_EQ(reply["results"].size(), 1u); // the non-web address is dropped
        // Compares the whole object, so an additional field would fail as well. The scripted
        // "published" comes back as publishedAt.
        EXPECT_EQ(reply["results"][0], (json{{"url", "https://example.org/lights"},
                                             {"title", "Lighthouses of 1890"},
                                             {"provider", c.provider},
                                             {"snippet", "Keepers trimmed the wicks."},
                                             {"publishedAt", "1998-05-01"}}));
        // Only the newest request belongs to this round of the loop; the list keeps growing over
        // all of them.
        const json seen = s.fake.requests().back();
        EXPECT_EQ(seen["path"], c.path);
        // The whole header value must be equal, so a blank left on the key or a wrong prefix would
        // show.
        EXPECT_EQ(seen["headers"][c.key_header], std::string(c.key_prefix) + kResearchKey);
        // A query that is part of the address has already been checked with the path, where the
        // blank is written as %20.
        if (!c.query_in_url) EXPECT_EQ(seen["body"]["query"], "lighthouse keepers");
    }

    struct Refusal {
        const char* provider;
        std::string key;
        // The first three are turned down before a call is made: a provider without search
        // support, no provider at all, and a key of blanks. Only the fourth goes out, and it gets
        // the scripted 401.
        const char* message; // part of the message
    } refusals[] = {
            {"perplexity", kResearchKey,
             "Perplexity is saved here, but Penwold source search currently supports Tavily, Brave, and Exa."},
            {"none", "", "Configure a research provider"},
            {"tavily", "   ", "Configure a research provider"},
            {"tavily", kResearchKey, "Tavily refused the research key."},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.provider);
        auto reply =
                s.alice.send(Verb::post, "/api/v1/projects/" + project + "/research",
                             json{{"config", {{"provider", r.provider}, {"apiKey", r.key}}}, {"request", request}});
        // A refusal by the provider is an ordinary answer with `ok` false. HTTP errors are kept
        // for requests that are themselves wrong, as at the end of this test.
        ASSERT_EQ(reply.status, 200);
        const json body = reply.json();
        EXPECT_EQ(body["ok"], false);
        EXPECT_NE(body["error"]["message"].get<std::string>().find(r.message), std::string::npos) << body;
        EXPECT_EQ(reply.body.find(kResearchKey), std::string::npos);
    }
    // Three searches and one refused key make four calls.
    EXPECT_EQ(s.fake.requests().size(), 4u); // the refusals above called nobody but the last

    const Writer bob = s.writers.as_bob();
    EXPECT_EQ(bob.send(Verb::post, "/api/v1/projects/" + project + "/research",
                       json{{"config", {{"provider", "tavily"}, {"apiKey", "k"}}}, {"request", request}})
                      .status,
              404);
    // The key and the provider are fine here, but the request holds neither a question nor a
    // query.
    EXPECT_EQ(s.alice.send(Verb::post, "/api/v1/projects/" + project + "/research",
                           json{{"config", {{"provider", "tavily"}, {"apiKey", "k"}}}, {"request", json::object()}})
                      .status,
              400);
    expect_key_nowhere(s, kResearchKey);
}

// Searching the web asks the writer first; once allowed, the search runs
// through the research provider, and the model's save_source lands in the
// project's Sources as the assistant's.
TEST(Assistant, SearchSourcesAsksFirstThenSavesASource) {
    Harness s;
    const std::string project = s.alice.project("Harbour");
    const std::string open = s.alice.node(project, "Chapter One");
    const std::string search = json{{"query", "lighthouse wicks"}}.dump();
    const std::string save =
            json{{"title", "Lighthouses of 1890"}, {"url", "https://example.org/lights"}, {"reason", "dates the wicks"}}
                    .dump();
    // The model and the search API share the script, so its entries follow the order of the calls:
    // the model asks to search, the search replies, the model asks to save, the model writes its
    // closing text.
    s.fake.script(json::array({
            {{"tools", json::array({{{"id", "call_s"}, {"name", "search_sources"}, {"arguments", {search}}}})}},
            {{"results", {{{"title", "Lighthouses of 1890"}, {"url", "https://example.org/lights"}}}}},
            {{"tools", json::array({{{"id", "call_v"}, {"name", "save_source"}, {"arguments", {save}}}})}},
            {{"text", {"Saved it."}}},
    }));
    json t = turn(project, json::array({user_message("Check the wicks")}), "openai", "gpt-5.4", open);
    // `turn` sets no research provider, so it is added here. Without one the search tool would
    // have nothing to call.
    t["researchConfig"] = {{"provider", "tavily"}, {"apiKey", kResearchKey}};
    auto first = s.alice.send(Verb::post, "/api/v1/penwold/basic-chat", t);
    ASSERT_NE(find_chunk(chunks_of(first.body), "tool-approval-request"), nullptr) << first.body;
    // That one request is the model's own.
    ASSERT_EQ(s.fake.requests().size(), 1u); // no search before the writer allows it

    json thread = s.alice.ok(Verb::get, "/api/v1/penwold/chat-thread?projectId=" + project);
    // The same round trip as the interface makes: the stored reply is marked as approved and sent
    // back. `t` is reused, so the research settings and the open document go along again.
    json reply = thread["messages"][1];
    for (auto& p : reply["parts"])
        if (p["type"] == "tool-search_sources") {
            p["state"] = "approval-responded";
            p["approval"]["approved"] = true;
        }
    t["messages"].push_back(reply);
    t["threadId"] = thread["threadId"];
    auto second = s.alice.send(Verb::post, "/api/v1/penwold/basic-chat", t);
    const auto chunks = chunks_of(second.body);
    // The first tool output in the stream is the search's; saving the source comes after it.
    const json* output = find_chunk(chunks, "tool-output-available");
    ASSERT_NE(output, nullptr) << second.body;
    EXPECT_EQ((*output)["output"]["results"][0]["url"], "https://example.org/lights");
    const auto requests = s.fake.requests();
    // Model, search, model, model. The save itself calls nobody, and it went through without a
    // second question to the writer.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1]["path"], "/tavily/search");
    EXPECT_EQ(chunks.back(), "[DONE]");

    const json sources = project_payload(s.alice, project)["bibliographyItems"];
    ASSERT_EQ(sources.size(), 1u) << sources;
    EXPECT_EQ(sources[0]["title"], "Lighthouses of 1890");
    EXPECT_EQ(sources[0]["url"], "https://example.org/lights");
    EXPECT_EQ(sources[0]["createdBy"], "ai");
    // The source is attached to the document that was open during the turn, although the model's
    // arguments never named one.
    EXPECT_EQ(sources[0]["documentId"], open);
    expect_key_nowhere(s, kResearchKey);
}

// Each kind of accepted proposal lands where the project shows it; bad
// proposals and other accounts are refused.
TEST(Assistant, SuggestionsLandInTheProject) {
    Harness s;
    const std::string project = s.alice.project("Harbour");
    const std::string chapter = s.alice.node(project, "Chapter One");
    // A folder is needed as the parent of the created document; the chapter is used below to show
    // that a document cannot be one.
    const std::string folder = s.alice.node(project, "Part One", "folder");
    const std::string route = "/api/v1/projects/" + project + "/suggestions";

    s.alice.ok(Verb::post, route,
               json{{"kind", "checklist"},
                    {"documentId", chapter},
                    {"title", "Check the tide tables"},
                    {"description", "High water moves an hour."},
                    {"category", "continuity"}});
    // A null document is allowed and leaves the source attached to the project alone. Its request
    // and result parts are merged into one item, whose fields are checked below.
    s.alice.ok(Verb::post, route,
               json{{"kind", "source"},
                    {"documentId", nullptr},
                    {"request", {{"question", "When?"}, {"reason", "dates the wreck"}, {"sourceType", "archive"}}},
                    {"result",
                     {{"url", "https://example.org/wreck"},
                      {"title", "The 1890 wreck"},
                      {"provider", "exa"},
                      {"snippet", "Lost with all hands."},
                      {"publishedAt", "1891-02-03"}}}});
    // The reply is kept, because the new document's id is needed to look it up and read its
    // content.
    const json created = s.alice.ok(Verb::post, route,
                                    json{{"kind", "document"},
                                         {"nodeKind", "document"},
                                         {"parentId", folder},
                                         {"title", "Timeline"},
                                         {"markdown", "The wreck.\n\nThe inquest."}});
    s.alice.ok(Verb::post, route,
               json{{"kind", "charter"},
                    {"title", "Keep the keeper nameless"},
                    {"content", "The keeper is never named."},
                    {"category", "style"},
                    {"evidence", "Chapter One calls him the keeper."}});

    const json payload = project_payload(s.alice, project);
    // One item from one proposal; the same count is taken again at the end, after the refused
    // ones.
    ASSERT_EQ(payload["checklistItems"].size(), 1u);
    EXPECT_EQ(payload["checklistItems"][0]["title"], "Check the tide tables");
    EXPECT_EQ(payload["checklistItems"][0]["documentId"], chapter);
    // The proposal gave no state, so this is what a new item starts with.
    EXPECT_EQ(payload["checklistItems"][0]["state"], "open");
    ASSERT_EQ(payload["bibliographyItems"].size(), 1u);
    const json& source = payload["bibliographyItems"][0];
    EXPECT_EQ(source["title"], "The 1890 wreck");
    // Shows where the source's fields come from: type from the request's sourceType, summary from
    // the result's snippet, relevance from the request's reason, and year from the first four
    // digits of "1891-02-03".
    EXPECT_EQ(source["type"], "archive");
    EXPECT_EQ(source["summary"], "Lost with all hands.");
    EXPECT_EQ(source["relevance"], "dates the wreck");
    EXPECT_EQ(source["year"], "1891");
    EXPECT_EQ(source["createdBy"], "ai");
    EXPECT_TRUE(source["documentId"].is_null());
    ASSERT_EQ(payload["charterItems"].size(), 1u);
    EXPECT_EQ(payload["charterItems"][0]["title"], "Keep the keeper nameless");

    ASSERT_TRUE(created["created"].is_object()) << created;
    EXPECT_EQ(created["created"]["title"], "Timeline");
    EXPECT_EQ(created["created"]["parentId"], folder);
    // Looks the document up in the project again, so the test does not rest on the reply to the
    // create call alone.
    const json stored = s.alice.find(project, "id", created["created"]["id"]);
    ASSERT_FALSE(stored.is_null());
    const json content = s.alice.ok(Verb::post, "/api/v1/documents/content",
                                    json{{"documentIds", {created["created"]["id"]}}, {"projectId", project}});
    // The second paragraph is the one looked for, which shows that the text after the blank line
    // was kept too.
    EXPECT_NE(content.dump().find("The inquest."), std::string::npos) << content;

    // Each body breaks one rule. The status is listed per case, so that a case with another answer
    // can be added.
    struct Bad {
        const char* name;
        json body;
        int status;
    } bad[] = {
            {"unknown kind", {{"kind", "scan"}}, 400},
            {"checklist without a title", {{"kind", "checklist"}, {"title", " "}}, 400},
            {"checklist of an unknown category", {{"kind", "checklist"}, {"title", "x"}, {"category", "mood"}}, 400},
            {"checklist on another project's document",
             {{"kind", "checklist"}, {"title", "x"}, {"documentId", "nope"}},
             400},
            {"source without a web address",
             {{"kind", "source"}, {"request", json::object()}, {"result", {{"url", "file:///etc/passwd"}}}},
             400},
            {"document under a document", {{"kind", "document"}, {"title", "x"}, {"parentId", chapter}}, 400},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(s.alice.send(Verb::post, route, b.body).status, b.status);
    }
    const Writer bob = s.writers.as_bob();
    // The body would be valid for the owner, so the 404 comes from the account and not from the
    // content.
    EXPECT_EQ(bob.send(Verb::post, route, json{{"kind", "checklist"}, {"title", "x"}}).status, 404);
    // Still one item: neither the bad proposals nor the other account's left anything behind.
    EXPECT_EQ(project_payload(s.alice, project)["checklistItems"].size(), 1u);
}

// The usage estimate counts each turn's tokens and cost per provider, lists
// the newest events, and is the project owner's only.
TEST(Assistant, UsageCountsTurnsPerProject) {
    Harness s;
    const std::string project = s.alice.project("Harbour");
    const std::string other = s.alice.project("Other");
    // Usage is given as input and output tokens: 1000 and 200 for the first turn, 300 and 50 for
    // the second. The values differ so that a mix-up between the providers would show in the sums.
    s.fake.script(
            json::array({{{"text", {"One"}}, {"usage", {1000, 200}}}, {{"text", {"Two"}}, {"usage", {300, 50}}}}));
    s.alice.send(Verb::post, "/api/v1/penwold/basic-chat",
                 turn(project, json::array({user_message("one")}), "openai", "gpt-5.4"));
    s.alice.send(Verb::post, "/api/v1/penwold/basic-chat",
                 turn(project, json::array({user_message("two")}), "anthropic", "claude-haiku-4-5"));

    const json usage = s.alice.ok(Verb::get, "/api/v1/projects/" + project + "/usage");
    EXPECT_EQ(usage["totals"]["requests"], 2);
    // 1000 + 300 input and 200 + 50 output tokens, together 1550.
    EXPECT_EQ(usage["totals"]["inputTokens"], 1300);
    EXPECT_EQ(usage["totals"]["outputTokens"], 250);
    EXPECT_EQ(usage["totals"]["totalTokens"], 1550);
    EXPECT_GT(usage["totals"]["estimatedCostUsd"].get<double>(), 0.0);
    // Providers without any use are listed too, with zeros, as the check on gemini below shows.
    EXPECT_EQ(usage["byProvider"].size(), 7u);
    // 1000 + 200 for the first turn; the second one's 300 + 50 stand under its own provider.
    EXPECT_EQ(usage["byProvider"]["openai"]["totalTokens"], 1200);
    EXPECT_EQ(usage["byProvider"]["anthropic"]["totalTokens"], 350);
    EXPECT_EQ(usage["byProvider"]["gemini"]["totalTokens"], 0);
    EXPECT_TRUE(usage["byProvider"]["openai"]["balance"].is_null());
    ASSERT_EQ(usage["recentEvents"].size(), 2u);
    // The newest event comes first, so index 0 is the second turn.
    const json& newest = usage["recentEvents"][0];
    EXPECT_EQ(newest["provider"], "anthropic");
    EXPECT_EQ(newest["feature"], "quick_chat");
    EXPECT_EQ(newest["totalTokens"], 350);
    EXPECT_TRUE(newest["metadata"]["durationMs"].is_number());
    EXPECT_EQ(newest["metadata"]["reasoningEffort"], "default");

    // The owner's other project stays at zero, so usage is kept per project and not per account.
    EXPECT_EQ(s.alice.ok(Verb::get, "/api/v1/projects/" + other + "/usage")["totals"]["requests"], 0);
    EXPECT_EQ(s.writers.as_bob().send(Verb::get, "/api/v1/projects/" + project + "/usage").status, 404);
}

// The ask route streams its phases, the answer as it grows and one result;
// the exchange is kept in the project's reader thread, which the next ask
// continues. A refusal is one error event.
TEST(Assistant, AskStreamsPhasesAndKeepsTheReaderThread) {
    Harness s;
    const std::string project = s.alice.project("Harbour");
    const std::string chapter = s.alice.node(project, "Chapter One");
    save_text(s.alice, chapter, "The keeper lit the lamp at dusk.");
    // One entry for each of the three asks below. The first is spread out by a delay so that the
    // partial answers can be seen growing; the last is the provider's refusal.
    s.fake.script(json::array({
            {{"text", {"He lights ", "it at ", "dusk."}}, {"usage", {400, 20}}, {"delay_ms", 80}},
            {{"text", {"Yes."}}},
            {{"status", 429},
             {"body",
              R"({"error":{"message":"Rate limit reached for gpt-5.4 on tokens per min (TPM): Limit 30000, Used 25000, Requested 8000."}})"}},
    }));
    // Asks the same question each time and differs only in the thread: null starts a conversation,
    // an id continues that one.
    const auto ask = [&](const json& thread) {
        return s.alice.send(
                Verb::post, "/api/v1/penwold/ask",
                json{{"input",
                      {{"projectId", project},
                       {"documentId", chapter},
                       {"threadId", thread},
                       {"question", "When is the lamp lit?"},
                       {"displayQuestion", "When is the lamp lit?"},
                       {"selectedText", nullptr},
                       {"contextLevel", "medium"},
                       {"researchProvider", {{"provider", "none"}, {"configured", false}}}}},
                     {"config",
                      {{"provider", "openai"}, {"apiKey", kKey}, {"model", "gpt-5.4"}, {"reasoningEffort", "default"}}},
                     {"reviewWithMemory", false}});
    };
    auto first = ask(nullptr);
    ASSERT_EQ(first.status, 200) << first.body;
    const auto events = ask_events(first.body);
    std::vector<std::string> phases;
    std::vector<std::string> partials;
    for (const auto& e : events) {
        if (e["type"] == "phase") phases.push_back(e["phase"]);
        // Each partial carries the whole answer so far and not just the new piece, which is why
        // the last one can be compared with the finished text.
        if (e["type"] == "partial") partials.push_back(e["answer"]);
    }
    EXPECT_EQ(phases,
              (std::vector<std::string>{"reading-document", "loading-context", "asking-model", "saving-answer"}));
    // At least two, not an exact number, since pieces that arrive close together may be reported
    // as one.
    ASSERT_GE(partials.size(), 2u); // the answer grows as it arrives
    EXPECT_EQ(partials.back(), "He lights it at dusk.");
    // The result is the last event before the end marker, which ask_events leaves out.
    const json& result = events.back();
    ASSERT_EQ(result["type"], "result") << first.body;
    const json& response = result["response"];
    EXPECT_EQ(response["ok"], true);
    EXPECT_EQ(response["answer"], "He lights it at dusk.");
    EXPECT_EQ(response["provider"], "openai");
    EXPECT_EQ(response["usage"]["inputTokens"], 400);
    EXPECT_FALSE(response["basis"].empty());
    const std::string thread = response["threadId"];
    // The document's saved text went out with the question, though the request named it only by
    // its id.
    EXPECT_NE(s.fake.requests()[0]["body"].dump().find("lit the lamp at dusk"), std::string::npos);

    // The project lists exactly this one thread, under the id that the response gave.
    EXPECT_EQ(project_payload(s.alice, project)["readerThreads"], json::array({thread}));
    auto second = ask(thread);
    EXPECT_EQ(ask_events(second.body).back()["response"]["threadId"], thread);
    const json stored =
            s.alice.ok(Verb::get, "/api/v1/penwold/chat-thread?projectId=" + project + "&threadId=" + thread);
    // Two asks with a question and an answer each; the second was added to the same thread.
    EXPECT_EQ(stored["messages"].size(), 4u);
    const json usage = s.alice.ok(Verb::get, "/api/v1/projects/" + project + "/usage");
    // Asks are recorded under a feature name of their own, apart from the "quick_chat" of ordinary
    // turns.
    EXPECT_EQ(usage["recentEvents"][0]["feature"], "ask_penwold");

    // The third ask meets the scripted 429. It must end in an error event, and the loop below
    // makes sure that no result was sent as well.
    const auto refused = ask_events(ask(thread).body);
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused.back()["type"], "error");
    EXPECT_EQ(refused.back()["error"]["type"], "tokens_per_minute");
    for (const auto& e : refused) EXPECT_NE(e["type"], "result");

    // A body without a question or a config is turned down with an HTTP status, before any stream
    // begins.
    EXPECT_EQ(s.alice.send(Verb::post, "/api/v1/penwold/ask", json{{"input", {{"projectId", project}}}}).status, 400);
    expect_key_nowhere(s);
}

// A service told to stop during a reply ends the stream with an error the
// writer can read, keeps what arrived, and exits promptly.
TEST(Assistant, StoppingTheServiceEndsStreamsAndKeepsThePartialReply) {
    Harness s;
    const std::string project = s.alice.project("Harbour");
    json pieces = json::array();
    // Fifty words with a delay of 200 ms, so that plenty of the reply is left when the service is
    // told to stop.
    for (int i = 0; i < 50; ++i) pieces.push_back("word" + std::to_string(i) + " ");
    s.fake.script(json::array({{{"text", pieces}, {"delay_ms", 200}}}));

    namespace asio = boost::asio;
    asio::io_context io;
    // A raw socket again, since the signal has to be sent while the reply is still arriving on an
    // open connection.
    asio::ip::tcp::socket socket(io);
    socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), s.writers.service->port()));
    const std::string body = turn(project, json::array({user_message("Tell me slowly")}), "openai", "gpt-5.4").dump();
    const std::string request = "POST /api/v1/penwold/basic-chat HTTP/1.1\r\nHost: " + s.writers.service->authority() +
                                "\r\nAuthorization: Bearer " + s.alice.token +
                                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    asio::write(socket, asio::buffer(request));
    // Once "word1 " has come, two whole words are known to have been received, which the check of
    // the stored text at the end depends on.
    std::string seen;
    char buffer[4096];
    while (seen.find("word1 ") == std::string::npos) seen.append(buffer, socket.read_some(asio::buffer(buffer)));
    // The client stays connected this time; it is the service that ends the exchange.
    s.writers.service->signal(SIGTERM);
    // With an error code given, read_some reports the end of the connection instead of throwing.
    // It returns 0 bytes then, so the last append adds nothing and the loop stops.
    boost::system::error_code ec;
    while (!ec) {
        const std::size_t n = socket.read_some(asio::buffer(buffer), ec);
        seen.append(buffer, n);
    }
    // Status 0 means an orderly exit, not death by the signal. Waiting here also makes sure that
    // the process is gone before its database is opened.
    EXPECT_EQ(s.writers.service->wait(), 0);
    EXPECT_NE(seen.find("service_stopping"), std::string::npos) << seen;
    // The stream is closed properly even when stopping: first the error, then the usual end
    // marker.
    EXPECT_NE(seen.find("data: [DONE]"), std::string::npos);
    // A service that let the whole reply run out before it stopped would have sent this word.
    EXPECT_EQ(seen.find("word40"), std::string::npos);

    // The stored conversation holds the partial reply.
    auto db = store::Database::open((s.writers.data.path() / "penwold.sqlite3").string());
    // The service no longer runs, so the message is read from its database directly instead of
    // through the API.
    auto q = db->prepare("SELECT message_json FROM assistant_messages WHERE role = 'assistant'");
    // Requires a row before its column is read; without one the partial reply was never saved.
    ASSERT_TRUE(q.step());
    const std::string stored = message_text_of(json::parse(q.text(0)));
    // Only the beginning is compared, because how many words came before the stop depends on
    // timing.
    EXPECT_EQ(stored.rfind("word0 word1 ", 0), 0u) << stored;
}

} // namespace
} // namespace penwold::testing
