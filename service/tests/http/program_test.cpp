// The program itself: its command line, start-up files and stopping.

#include "accounts.hpp"
#include "http_client.hpp"
#include "service_process.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

using namespace penwold::testing;

namespace {

// Runs the program once per row and compares the exit code, then looks for the expected words in
// its output. Code 2 stands for a command line that was refused, including an option without its
// value and a listen address that does not parse.
TEST(Program, HelpVersionAndBadArguments) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* prints; // on standard output
    };
    const Case cases[] = {
            {{"--help"}, 0, "penwold-service add-user --email"},
            {{"--version"}, 0, "penwold-service "},
            {{"--no-such-option"}, 2, ""},
            {{"--listen"}, 2, ""},
            {{"--listen", "nonsense", "--data", "/tmp"}, 2, ""},
    };
    for (const auto& c : cases) {
        auto result = run_service_command(c.args, "");
        // The first argument labels a failure, so a row needs at least one argument.
        EXPECT_EQ(result.exit_code, c.exit_code) << c.args[0];
        EXPECT_NE(result.out.find(c.prints), std::string::npos) << c.args[0] << ": " << result.out;
    }
}

TEST(Program, FirstStartCreatesAPrivateSigningKeyAndDatabase) {
    TempFolder data;
    {
        // The test creates neither nested nor penwold, so the start has to make both levels. The
        // inner block ends this ServiceProcess before the files are examined.
        ServiceProcess service({data.path() / "nested" / "penwold"});
        EXPECT_EQ(http_get(service.port(), "/.well-known/oauth-authorization-server").status, 200);
    }
    struct stat st {};
    // ASSERT rather than EXPECT, because after a failed stat the mode checks would read a zeroed
    // or earlier result.
    ASSERT_EQ(stat((data.path() / "nested/penwold/signing-key").c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner and
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((data.path() / "nested/penwold").c_str(), &st), 0);
    // Only the group and other bits are tested, so 0700 passes and 0750 fails.
    EXPECT_EQ(st.st_mode & 0077, 0u) << "the data folder is private";
    EXPECT_TRUE(std::filesystem::exists(data.path() / "nested/penwold/penwold.sqlite3"));
}

TEST(Program, AddUserReadsThePasswordFromStandardInput) {
    TempFolder data;
    const std::vector<std::string> base = {"add-user", "--data", data.path().string()};
    // Each call starts from a fresh copy of the base arguments, so options from one call do not
    // leak into the next.
    auto add = [&](std::vector<std::string> extra, const std::string& input) {
        auto args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        return run_service_command(args, input);
    };
    auto created = add({"--email", "writer@example.com", "--name", "Ada Writer"}, "a long enough password\n");
    EXPECT_EQ(created.exit_code, 0) << created.out;
    EXPECT_NE(created.out.find("writer@example.com"), std::string::npos);

    EXPECT_NE(add({"--email", "writer@example.com"}, "another long password\n").exit_code, 0) << "taken";
    // A missing --email counts as a bad command line, hence 2, while a well-formed command whose
    // value is refused gives 1 below.
    EXPECT_EQ(add({"--name", "No Email"}, "a long enough password\n").exit_code, 2);
    EXPECT_NE(add({"--email", "empty@example.com"}, "").exit_code, 0);

    // Malformed UTF-8 (overlong forms, a surrogate, above U+10FFFF) never
    // becomes a name or an email.
    for (std::string bad : {"\xC0\x80", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        // PrintToString escapes the raw bytes, so a failure message stays readable and shows which
        // sequence was in use.
        SCOPED_TRACE(testing::PrintToString(bad));
        EXPECT_EQ(add({"--email", "bad@example.com", "--name", "A " + bad + " Writer"}, "a long enough password\n")
                          .exit_code,
                  1);
        EXPECT_EQ(add({"--email", "b" + bad + "@example.com"}, "a long enough password\n").exit_code, 1);
    }
    // Refused, not stored: the address is still free.
    EXPECT_EQ(add({"--email", "bad@example.com", "--name", "A Writer"}, "a long enough password\n").exit_code, 0);

    // The service starts on the database add-user made.
    ServiceProcess service({data.path()});
    EXPECT_EQ(http_get(service.port(), "/.well-known/openid-configuration").status, 200);
}

TEST(Program, StartFailuresExitWithAReason) {
    TempFolder dir;
    ServiceProcess running({dir.path() / "first"});
    // A path below a regular file cannot be created whatever rights the user has. The temporary
    // stream closes at the end of this statement, so the file is complete before the program runs.
    std::ofstream(dir.path() / "a-file") << "not a folder";
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    // The first service stays up for the whole test and holds the port the first row asks for.
    // That row names its own data folder, so the port is the only thing in conflict.
    const Case cases[] = {
            {"port taken", {"--listen", running.authority(), "--data", (dir.path() / "second").string()}},
            {"data folder cannot be made",
             {"--listen", "127.0.0.1:0", "--data", (dir.path() / "a-file" / "data").string()}},
    };
    for (const auto& c : cases) {
        auto result = run_service_command(c.args, "");
        EXPECT_EQ(result.exit_code, 1) << c.what;
        EXPECT_EQ(result.out.find("listening on"), std::string::npos) << c.what;
    }
}

TEST(Program, BadConfigurationStopsTheStart) {
    TempFolder dir;
    // The listen entry is usable by itself, so the misspelt key has to be what stops the start. An
    // unknown key is an error, not something to skip.
    std::ofstream(dir.path() / "service.json") << R"({"listen": "127.0.0.1:0", "lisen": "typo"})";
    auto result = run_service_command(
            {"--config", (dir.path() / "service.json").string(), "--data", (dir.path() / "data").string()}, "");
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out.find("listening on"), std::string::npos);
}

TEST(Program, SigtermFinishesRequestsInFlightAndExitsCleanly) {
    TempFolder data;
    ServiceProcess::Options options;
    options.data_dir = data.path();
    options.public_origin = "http://penwold.test:5290"; // the issuer stays the same across restarts
    ServiceProcess service(options);
    auto account = create_test_account(service, "term@example.com");

    // Creations running while SIGTERM arrives: each either got its answer
    // or was never accepted; every answered one is stored.
    std::vector<std::thread> clients;
    std::mutex mutex;
    std::vector<std::string> acknowledged;
    std::atomic<int> started{0};
    for (int i = 0; i < 20; ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        clients.emplace_back([&, i] {
            ++started;
            // An exception leaving a thread function would end the whole test program. A
            // connection cut or refused during the stop is an allowed outcome here.
            try {
                auto reply =
                        http_post_json(service.port(), "/api/v1/projects",
                                       {{"name", "T" + std::to_string(i)}, {"kind", "fiction"}}, account.access_token);
                if (reply.status / 100 == 2) {
                    std::lock_guard lock(mutex);
                    acknowledged.push_back(reply.json().get<std::string>());
                }
            } catch (const std::exception&) {}
        });
    }
    while (started < 20) std::this_thread::yield();
    // The counter rises before a request is sent, so at this point the clients may be at any
    // stage, from not yet connected to already answered.
    service.signal(SIGTERM);
    for (auto& t : clients) t.join();
    EXPECT_EQ(service.wait(), 0);

    ServiceProcess again(options);
    auto projects = http_get(again.port(), "/api/v1/workspace?lean=1", account.access_token).json()["projects"];
    std::set<std::string> stored;
    for (const auto& p : projects) stored.insert(p["id"].get<std::string>());
    // Checked in one direction only: a project may be stored without its answer having arrived,
    // but an acknowledged id must be found after the restart.
    for (const auto& id : acknowledged) EXPECT_TRUE(stored.count(id)) << id;
}

} // namespace
