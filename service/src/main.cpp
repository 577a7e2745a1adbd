// penwold-service: the Penwold HTTP API, the accounts and authorization
// server, and the interface on the service's own origin.

#include "api/application.hpp"
#include "api/workspace_routes.hpp"
#include "assistant/routes.hpp"
#include "auth/account_store.hpp"
#include "auth/server.hpp"
#include "backups/routes.hpp"
#include "base/error.hpp"
#include "base/log.hpp"
#include "bible/card_routes.hpp"
#include "bible/sqlite_card_store.hpp"
#include "checklist/checklist_routes.hpp"
#include "config/build_info.hpp"
#include "config/service_config.hpp"
#include "export/export_routes.hpp"
#include "goals/goal_routes.hpp"
#include "http/guard.hpp"
#include "http/server.hpp"
#include "news/announcements.hpp"
#include "news/routes.hpp"
#include "scan/routes.hpp"
#include "scan/scan_store.hpp"
#include "store/pool.hpp"
#include "store/sqlite_workspace_store.hpp"
#include "transfer/routes.hpp"
#include "web/static_site.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace penwold;

// Goes to standard output with exit code 0 for --help, and to standard error after an unknown
// argument.
constexpr const char* kUsage =
        "Usage:\n"
        "  penwold-service [--config FILE] [--listen HOST:PORT] [--data DIR] [--public-origin URL]\n"
        "  penwold-service add-user --email EMAIL [--name NAME] [same options]\n"
        "                           (reads the password from standard input)\n"
        "  penwold-service announce --title TITLE --body MARKDOWN [--severity info|warning|critical]\n"
        "                           [--starts WHEN] [--until WHEN] [same options]\n"
        "                           (--body - reads the body from standard input; WHEN is a date,\n"
        "                           2027-01-10, or a timestamp, 2027-01-10T09:00:00Z; --until a\n"
        "                           date ends the item at the end of that day, UTC)\n"
        "  penwold-service announce --end ID | --list [same options]\n"
        "  penwold-service --help | --version\n"
        "\n"
        "Serves the Penwold API under /api/v1/, the sign-in and account pages, and\n"
        "the interface build at /. Settings come from the built-in defaults, then the\n"
        "configuration file (--config or PENWOLD_SERVICE_CONFIG), then PENWOLD_SERVICE_*\n"
        "environment variables, then these options; docs/configuration.md lists them.\n"
        "\n"
        "Options:\n"
        "  --config FILE          JSON configuration file\n"
        "  --listen HOST:PORT     address to listen on (default 127.0.0.1:5290; port 0 picks one)\n"
        "  --data DIR             data folder (default $XDG_DATA_HOME/penwold)\n"
        "  --public-origin URL    origin clients reach the service at (issuer of tokens)\n"
        "  --help                 this text\n"
        "  --version              the version\n";

// What the command line asked for, before any settings are loaded. The optional fields tell an
// option that was not given (nullopt) from one given as empty text, as in "--title=". At most one
// of add_user and announce is set, because the parser looks for a command name in one place only.
struct Arguments {
    config::CommandLine command_line;
    bool help = false;
    bool version = false;
    bool add_user = false;
    std::optional<std::string> email;
    std::optional<std::string> name;
    bool announce = false;
    std::optional<std::string> title, body, severity, starts, until, end;
    bool list = false;
};

// Nullopt (after printing why) for arguments that do not parse.
std::optional<Arguments> parse_arguments(int argc, char** argv) {
    Arguments a;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::size_t i = 0;
    // A command name counts only as the very first argument. Anywhere later, "add-user" reaches
    // the end of the chain below and is refused as unknown. Starting at index 1 keeps the name
    // itself out of the option loop.
    if (!args.empty() && args[0] == "add-user") {
        a.add_user = true;
        i = 1;
    } else if (!args.empty() && args[0] == "announce") {
        a.announce = true;
        i = 1;
    }
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string key = arg;
        std::optional<std::string> value;
        // Splits at the first "=" only, so a value may hold more of them: "--title=a=b" gives the
        // key "--title" and the value "a=b". Arguments without the leading "--" are left whole.
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            key = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        // Yields the option's value from either spelling, "--key=value" or "--key value". The
        // second form advances the loop's own index, so the value is not parsed again as an
        // option. The next argument is taken as it stands, which is what lets "--body -" through.
        // Nullopt means the complaint is already printed, so callers just return.
        const auto take = [&]() -> std::optional<std::string> {
            if (value) return value;
            if (i + 1 >= args.size()) {
                std::cerr << "penwold-service: " << key << " needs a value\n";
                return std::nullopt;
            }
            return args[++i];
        };
        if (key == "--help" || key == "-h")
            a.help = true;
        else if (key == "--version")
            a.version = true;
        else if (key == "--config") {
            // The assignment is the test: it stores the value and fails only on nullopt. An empty
            // value still passes, because an optional holding "" is engaged.
            if (!(a.command_line.config_file = take())) return std::nullopt;
        } else if (key == "--listen") {
            if (!(a.command_line.listen = take())) return std::nullopt;
        } else if (key == "--data") {
            if (!(a.command_line.data = take())) return std::nullopt;
        } else if (key == "--public-origin") {
            if (!(a.command_line.public_origin = take())) return std::nullopt;
        } else if (a.add_user && key == "--email") {
            // The command flag is part of the condition, so --email without add-user falls through
            // to the unknown argument branch instead of being silently ignored.
            if (!(a.email = take())) return std::nullopt;
        } else if (a.add_user && key == "--name") {
            if (!(a.name = take())) return std::nullopt;
        } else if (a.announce && key == "--list") {
            a.list = true;
        } else if (a.announce && (key == "--title" || key == "--body" || key == "--severity" || key == "--starts" ||
                                  key == "--until" || key == "--end")) {
            // Binds a reference to the field that belongs to the key, so one line below stores all
            // six options. The final branch stands for --end, so a key added to the condition
            // above needs its own line here, or its value lands in that field. An option given
            // twice keeps its last value.
            auto& slot = key == "--title"      ? a.title
                         : key == "--body"     ? a.body
                         : key == "--severity" ? a.severity
                         : key == "--starts"   ? a.starts
                         : key == "--until"    ? a.until
                                               : a.end;
            if (!(slot = take())) return std::nullopt;
        } else {
            std::cerr << "penwold-service: unknown argument \"" << arg << "\"\n" << kUsage;
            return std::nullopt;
        }
    }
    return a;
}

// The data folder, private to the service's user.
void prepare_data_dir(const fs::path& dir) {
    // With an error code, a folder that already exists is not a failure, and a real one is
    // reported with the path in the message instead of as a filesystem exception.
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        throw base::Error(base::ErrorKind::unavailable,
                          "cannot create the data folder " + dir.string() + ": " + ec.message());
    ::chmod(dir.c_str(), 0700);
}

// Shared by the server and both commands. It prepares the folder, opens the pool and migrates
// before handing the pool out, so no store is built on an outdated schema and add-user works in a
// data folder the server has never used.
std::shared_ptr<store::Pool> open_database(const config::ServiceConfig& cfg) {
    prepare_data_dir(cfg.data_dir);
    auto pool = std::make_shared<store::Pool>(cfg.database_file().string(), cfg.database_connections);
    // All modules keep their tables in the one database, so their migrations are gathered into a
    // single list, the workspace's first, and applied by one call. A new module with tables has to
    // be appended here.
    std::vector<store::Migration> migrations = store::workspace_migrations();
    for (auto& m : auth::account_migrations()) migrations.push_back(std::move(m));
    for (auto& m : assistant::conversation_migrations()) migrations.push_back(std::move(m));
    for (auto& m : assistant::project_record_migrations()) migrations.push_back(std::move(m));
    for (auto& m : bible::bible_migrations()) migrations.push_back(std::move(m));
    for (auto& m : news::news_migrations()) migrations.push_back(std::move(m));
    for (auto& m : goals::goal_migrations()) migrations.push_back(std::move(m));
    for (auto& m : checklist::checklist_migrations()) migrations.push_back(std::move(m));
    for (auto& m : scan::scan_migrations()) migrations.push_back(std::move(m));
    for (auto& m : backups::backup_migrations()) migrations.push_back(std::move(m));
    auto db = pool->acquire();
    db->migrate(migrations);
    return pool;
}

std::string origin_for(const std::string& host, std::uint16_t port) {
    std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return "http://" + h + ":" + std::to_string(port);
}

// Creates one account directly in the database, without a listener. Returns 2 when the address or
// password was not supplied and 1 when the account server rejects them. Other errors travel up to
// main.
int add_user(const Arguments& args, const config::ServiceConfig& cfg) {
    if (!args.email || args.email->empty()) {
        std::cerr << "penwold-service add-user: --email is required\n";
        return 2;
    }
    std::string password;
    // From a terminal: ask, and keep the typed password off the screen.
    termios saved{};
    // The settings must have been read successfully too, since they are what gets restored
    // afterwards. With piped input both the prompt and the echo change are skipped.
    const bool terminal = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        // Works on a copy so that `saved` stays as the terminal was. Only echo is cleared, so line
        // editing such as backspace still works while typing.
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        // The prompt goes to standard error, leaving standard output with just the result line for
        // scripts that capture it.
        std::cerr << "Password for " << *args.email << ": " << std::flush;
    }
    // The outcome is kept rather than acted on at once, because the terminal has to get its echo
    // back before any return. An empty line still counts as read; only end of input or a read
    // error does not.
    const bool got = static_cast<bool>(std::getline(std::cin, password));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The user's own Enter was not echoed, so the cursor is still on the prompt's line.
        std::cerr << "\n";
    }
    if (!got) {
        std::cerr << "penwold-service add-user: no password on standard input\n";
        return 2;
    }
    // Input piped from a file with CRLF line ends leaves a carriage return behind, which would
    // otherwise become part of the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();

    auto pool = open_database(cfg);
    // Nothing is bound in this command, so the fallback origin comes from the configured host and
    // port, unlike in serve, which uses the bound ones.
    const std::string origin = cfg.public_origin.value_or(origin_for(cfg.listen_host, cfg.listen_port));
    auth::AuthServer auth(config::auth_config(cfg, origin), std::make_shared<auth::SqliteAccountStore>(pool));
    std::string created;
    try {
        created = auth.create_user(*args.email, args.name.value_or(""), password);
    } catch (const base::Error& e) {
        if (e.kind() != base::ErrorKind::bad_input) throw;
        std::cerr << "penwold-service add-user: " << e.what() << "\n";
        return 1;
    }
    std::cout << "created user " << created << " (" << *args.email << ")\n";
    return 0;
}

// The operator's side of announcements: publish one, end one, or list them.
int announce(const Arguments& args, const config::ServiceConfig& cfg) {
    // The modes are tried in a fixed order: --list wins over --end, and either one wins over
    // publishing, whatever other options were given.
    news::AnnouncementStore store(open_database(cfg), [] { return std::chrono::system_clock::now(); });
    if (args.list) {
        for (const auto& item : store.all())
            std::cout << item["id"].get<std::string>() << "  " << item["severity"].get<std::string>() << "  "
                      << item["startsAt"].get<std::string>() << "  "
                      << (item["active"].get<bool>() ? "active" : "ended") << "  " << item["title"].get<std::string>()
                      << "\n";
        return 0;
    }
    if (args.end) {
        if (!store.end(*args.end)) {
            std::cerr << "penwold-service announce: no announcement " << *args.end << " that is still running\n";
            return 1;
        }
        std::cout << "ended " << *args.end << "\n";
        return 0;
    }
    if (!args.title || !args.body) {
        std::cerr << "penwold-service announce: --title and --body are required (or --end ID, or --list)\n";
        return 2;
    }
    news::NewAnnouncement item;
    item.title = *args.title;
    // Reads standard input to its end, line breaks included, so a long Markdown body need not fit
    // on the command line.
    if (*args.body == "-") {
        std::ostringstream in;
        in << std::cin.rdbuf();
        item.body = in.str();
    } else {
        item.body = *args.body;
    }
    if (args.severity) item.severity = *args.severity;
    // Handles both times in one pass each, with pointers to the option and to the field it fills.
    // The flag makes a bare date mean the start of the day for --starts and its end for --until,
    // so 2027-01-10 given for both covers that day rather than an empty span.
    for (auto [text, slot, end_of_day, option] : {std::tuple{&args.starts, &item.starts_at, false, "--starts"},
                                                  {&args.until, &item.ends_at, true, "--until"}}) {
        if (!*text) continue;
        *slot = news::parse_when(**text, end_of_day);
        // A time that was given but cannot be read ends the command before anything is published,
        // instead of falling back to the default.
        if (!*slot) {
            std::cerr << "penwold-service announce: " << option
                      << " takes a date (2027-01-10) or a timestamp (2027-01-10T09:00:00Z), got \"" << **text << "\"\n";
            return 2;
        }
    }
    try {
        const std::string id = store.publish(item);
        std::cout << "published " << id << "\n";
    } catch (const base::Error& e) {
        if (e.kind() != base::ErrorKind::bad_input) throw;
        std::cerr << "penwold-service announce: " << (e.field().empty() ? "" : e.field() + ": ") << e.what() << "\n";
        return 1;
    }
    return 0;
}

// Wires the whole service and runs it until a signal. The order matters: the database first, then
// the bound port, then everything that needs the origin, then the application, and only then
// accepting. The locals outlive the run, so the callbacks may refer to them.
int serve(const config::ServiceConfig& cfg) {
    auto pool = open_database(cfg);

    // One thread, the caller of io.run() below, drives this context, which the hint of 1 tells
    // Asio. Work that blocks therefore belongs on the worker pool, or it would hold up every
    // connection.
    boost::asio::io_context io(1);
    boost::asio::thread_pool workers(cfg.worker_threads);

    // The handler is filled in once the listener knows its port; requests
    // are only accepted after that.
    std::shared_ptr<const api::Application> application;
    // The handler captures the variable, not its present null value, so it sees the application
    // assigned further down. Dereferencing it is valid only because start() comes after that
    // assignment.
    http::Server server(
            io, workers,
            [&application](http::Request&& request, const http::Peer& peer) {
                return application->handle(request, peer);
            },
            [&cfg] {
                http::Server::Options options;
                options.max_connections = cfg.max_connections;
                // The accounts' forms and token requests are a few hundred bytes.
                // An archive upload may be larger than other bodies (the
                // head is first checked against the larger of the two).
                const std::size_t usual = options.body_limit;
                // With an upload cap of 50 MiB this is 52428800 + 4096 = 52432896 bytes, which
                // also becomes the overall limit below. With a cap of 1 MiB it is 1052672, and the
                // overall limit stays at the default 16777216.
                const std::size_t archive = cfg.archive_max_upload_bytes + 4 * 1024; // and the form's own lines
                options.body_limit = std::max(usual, archive);
                // Captures by value because the function is stored in the options and called long
                // after this block has returned.
                options.body_limit_for = [usual, archive](std::string_view target) -> std::size_t {
                    // The target still carries its query, hence the two comparisons. A longer path
                    // such as "/api/v1/import/archives" matches neither and gets the usual limit.
                    if (target == "/api/v1/import/archive" || target.starts_with("/api/v1/import/archive?"))
                        return archive;
                    // 16384 bytes for these. The separate forms for "/user" keep a path like
                    // "/users" out of the small limit.
                    if (target.starts_with("/oauth/") || target == "/user" || target.starts_with("/user/") ||
                        target.starts_with("/user?"))
                        return 16 * 1024;
                    return usual;
                };
                return options;
            }());
    // Binding comes this early because with port 0 the real port is known only now, and the
    // account server, the guard and the Dropbox callback address all depend on it. Accepting
    // starts later.
    const auto bound = server.listen(cfg.listen_host, cfg.listen_port);
    const std::string bound_host = bound.address().to_string();
    const std::string origin = cfg.public_origin.value_or(origin_for(bound_host, bound.port()));

    auto auth = std::make_shared<auth::AuthServer>(config::auth_config(cfg, origin),
                                                   std::make_shared<auth::SqliteAccountStore>(pool));
    store::VersionPolicy versions;
    versions.auto_interval = cfg.auto_version_interval;
    // One set of limits for the workspace store and, further down, the archive import, so an
    // imported tree is held to the same depth and size as an edited one.
    store::TreeLimits tree_limits;
    tree_limits.max_depth = cfg.max_tree_depth;
    tree_limits.max_nodes = cfg.max_nodes_per_project;
    auto workspace = std::make_shared<store::SqliteWorkspaceStore>(
            pool, [] { return std::chrono::system_clock::now(); }, versions, tree_limits);
    auto mailer = std::make_shared<mail::SmtpMailer>(cfg.smtp);
    if (mailer->configured())
        log::info("feedback is mailed through " + cfg.smtp.host + ":" + std::to_string(cfg.smtp.port));
    auto router = std::make_shared<api::ApiRouter>();
    auto cards = std::make_shared<bible::SqliteCardStore>(pool, [] { return std::chrono::system_clock::now(); });
    auto news = std::make_shared<news::AnnouncementStore>(pool, [] { return std::chrono::system_clock::now(); });
    auto assistant_records = std::make_shared<assistant::ProjectRecords>(pool);
    auto goal_store = std::make_shared<goals::GoalStore>(pool, [] { return std::chrono::system_clock::now(); });
    auto checklist_store =
            std::make_shared<checklist::ChecklistStore>(pool, [] { return std::chrono::system_clock::now(); });
    auto scans = std::make_shared<scan::ScanStore>(pool, [] { return std::chrono::system_clock::now(); });
    // The workspace routes reach the other modules only through these callbacks. Each captures
    // shared pointers by value, so the stores live as long as the routes do.
    api::add_workspace_routes(
            *router, workspace, mailer,
            [cards, assistant_records, goal_store, checklist_store, scans](const std::string& owner,
                                                                           const std::string& project) {
                // Merges every module's per-project data into one object. The stores must use
                // distinct keys, since a later update replaces an entry of the same name.
                auto collections = cards->collections(owner, project);
                collections.update(goal_store->collections(owner, project));
                collections.update(checklist_store->collections(owner, project));
                collections.update(scans->collections(owner, project));
                collections["readerThreads"] = assistant_records->reader_threads(owner, project);
                return collections;
            },
            [news](const std::string& owner) { return news->list_for(owner); },
            [scans](const std::vector<std::string>& ids) { return scans->intakes_of(ids); });
    news::add_news_routes(*router, news);
    bible::add_card_routes(*router, cards);
    goals::add_goal_routes(*router, goal_store);
    checklist::add_checklist_routes(*router, checklist_store);
    transfer::ArchiveLimits archive_limits;
    archive_limits.zip.max_entries = cfg.archive_max_entries;
    archive_limits.zip.max_entry_bytes = cfg.archive_max_entry_bytes;
    archive_limits.zip.max_total_bytes = cfg.archive_max_inflated_bytes;
    archive_limits.zip.max_ratio = cfg.archive_max_ratio;
    archive_limits.tree = tree_limits;
    // The same setting that sized the listener's limit for this route. The listener allows 4096
    // bytes more, so an archive of exactly this size still fits with its form around it.
    archive_limits.max_upload_bytes = cfg.archive_max_upload_bytes;
    transfer::add_transfer_routes(*router, workspace, archive_limits);
    exporting::add_export_routes(*router, workspace);

    // Declared outside the block because the application's page handler below needs it too; the
    // endpoint settings and the key box are only needed while building it.
    std::shared_ptr<backups::BackupService> backup_service;
    {
        backups::DropboxEndpoints dropbox;
        dropbox.app_key = cfg.dropbox.app_key;
        dropbox.app_secret = cfg.dropbox.app_secret;
        dropbox.authorize_url = cfg.dropbox.authorize_url;
        dropbox.token_url = cfg.dropbox.token_url;
        dropbox.api_base = cfg.dropbox.api_url;
        dropbox.content_base = cfg.dropbox.content_url;
        dropbox.chunk_bytes = cfg.dropbox.upload_chunk_bytes;
        // A key given in the settings takes precedence; the key file's path is consulted only when
        // that setting is empty.
        auto box = cfg.dropbox.token_key.empty() ? backups::TokenBox::from_file(cfg.dropbox_token_key_path())
                                                 : backups::TokenBox::from_text(cfg.dropbox.token_key);
        backup_service = std::make_shared<backups::BackupService>(pool, workspace, backups::DropboxClient(dropbox),
                                                                  std::move(box), origin + "/api/dropbox/callback",
                                                                  [] { return std::chrono::system_clock::now(); });
        backups::add_backup_routes(*router, backup_service);
        // The routes are added either way; only the periodic sweep depends on Dropbox being
        // configured.
        if (backup_service->configured()) {
            log::info("Dropbox backups are offered");
            backup_service->start_timer(cfg.dropbox.sweep_interval);
        }
    }

    auto assistant = std::make_shared<assistant::Services>();
    assistant->settings.base_urls = cfg.assistant.base_urls;
    assistant->settings.step_limit = static_cast<int>(cfg.assistant.step_limit);
    assistant->settings.guide = {cfg.assistant.guide_provider, cfg.assistant.guide_model, cfg.assistant.guide_key};
    assistant->workspace = workspace;
    assistant->conversations = std::make_shared<assistant::ConversationStore>(pool);
    assistant->records = assistant_records;
    assistant->cards = cards;
    // Translates the assistant's item into the checklist's own type, so the assistant needs no
    // knowledge of the checklist store. The category goes through category_or_risk instead of
    // being copied as it is.
    assistant->add_checklist_item = [checklist_store](const std::string& owner, const std::string& project,
                                                      const assistant::NewChecklistItem& item) {
        checklist::NewItem entry;
        entry.document_id = item.document_id;
        entry.title = item.title;
        entry.description = item.description;
        entry.category = checklist::category_or_risk(item.category);
        checklist_store->add(owner, project, entry);
    };
    // Runs on the same I/O context as the connections, so waiting for a provider takes no worker
    // thread.
    assistant->upstream = std::make_shared<assistant::Upstream>(io, cfg.assistant.proxy);
    assistant->settings.advanced = {cfg.assistant.advanced_provider, cfg.assistant.advanced_model,
                                    cfg.assistant.advanced_key};
    auto scan_services = std::make_shared<scan::ScanServices>();
    scan_services->settings.piece_bytes = cfg.assistant.scan_piece_bytes;
    scan_services->settings.consent_words = cfg.assistant.scan_consent_words;
    scan_services->settings.advanced_daily = cfg.assistant.advanced_daily;
    scan_services->store = scans;
    scan_services->cards = cards;
    scan_services->assistant = assistant;
    // The scan services point to the assistant's, and the assistant's gets a step built from the
    // scan services. Both objects must exist before they are linked, and the scan services are
    // filled in before the step is made from them.
    assistant->scan_step = scan::make_scan_step(scan_services);
    scan::add_scan_routes(*router, scan_services);
    assistant::add_assistant_routes(*router, assistant);

    auto site = std::make_shared<web::StaticSite>(cfg.web_root, cfg.avatar_image_origins);
    // Only a warning: the API and the account pages work without an interface build.
    if (!site->has_index()) log::warn("no interface build at " + cfg.web_root.string() + "; / answers 404");

    // Checked even though the origin may have been built here, since a configured public origin is
    // free text. A malformed one stops startup before any request is accepted.
    auto public_origin = http::parse_origin(origin);
    if (!public_origin)
        throw base::Error(base::ErrorKind::bad_input, "the public origin " + origin + " is not an origin");

    api::ApplicationParts parts;
    // Gets both addresses because they can differ: behind a proxy, clients use the public origin
    // while the socket is bound to a local host and port.
    parts.guard = http::make_guard_policy(*public_origin, bound_host, bound.port());
    parts.account_pages = [auth](const http::Request& r, const http::Peer& p) { return auth->handle(r, p); };
    // Reduces the account server's principal to the user id, the only part the application
    // receives. Nullopt stands for a request without a valid sign-in.
    parts.authenticate = [auth](const http::Request& r) -> std::optional<std::string> {
        if (auto principal = auth->authenticate(r)) return principal->user_id;
        return std::nullopt;
    };
    parts.api = router;
    parts.api_pages = [backup_service, auth](const http::Request& r, const http::Target& t) {
        return backups::backup_pages(
                *backup_service, [auth](const http::Request& request) { return auth->session_user(request); }, r, t);
    };
    parts.site = site;
    parts.releases = std::make_shared<web::StaticSite>(cfg.releases_folder(), std::vector<std::string>{});
    parts.version = config::build::kVersion;
    // Completes the variable the listener's handler refers to. Routes and parts must be in place
    // by now, as the application is held as const from here on.
    application = std::make_shared<api::Application>(std::move(parts));

    boost::asio::signal_set signals(io, SIGTERM, SIGINT);
    // Runs as an ordinary callback on the I/O context, not inside the signal handler, so logging
    // and stopping are allowed here. It is armed once, but the set stays registered, so a second
    // SIGTERM during shutdown does not end the process at once.
    signals.async_wait([&](const boost::system::error_code& ec, int signal) {
        // An error means the wait was cancelled, not that a signal arrived.
        if (ec) return;
        log::info(std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT") +
                  ": finishing requests in flight");
        server.stop();
    });

    server.start();
    log::info("public origin " + origin + ", data in " + cfg.data_dir.string());
    std::string shown_host = bound_host.find(':') != std::string::npos ? "[" + bound_host + "]" : bound_host;
    // Reports the port actually bound, so whoever started the service with port 0 can read it from
    // here.
    std::printf("listening on %s:%u\n", shown_host.c_str(), static_cast<unsigned>(bound.port()));
    // Standard output is block buffered when it is a pipe, and without the flush a waiting parent
    // process might not see the line until exit.
    std::fflush(stdout);

    io.run();       // returns once the listener and every connection have ended
    workers.join(); // no handler is still running
    log::info("stopped");
    return 0; // the database closes as the pool goes
}

} // namespace

// Exit codes: 0 for success, 2 for unusable arguments or settings, 1 for a failure while running.
// The commands follow the same split.
int main(int argc, char** argv) {
    // A closed standard output (a supervisor that stopped reading) must not
    // end the process; sockets report their own errors.
    std::signal(SIGPIPE, SIG_IGN);
    auto args = parse_arguments(argc, argv);
    if (!args) return 2;
    // Help and version are answered before any settings are loaded, so they work even with a
    // broken configuration file. Help wins when both are given.
    if (args->help) {
        std::cout << kUsage;
        return 0;
    }
    if (args->version) {
        std::cout << "penwold-service " << config::build::kVersion << "\n";
        return 0;
    }
    config::ServiceConfig cfg;
    try {
        cfg = config::load_config(config::process_sources(args->command_line));
    } catch (const base::Error& e) {
        std::cerr << "penwold-service: " << e.what() << "\n";
        return 2;
    }
    try {
        if (args->add_user) return add_user(*args, cfg);
        if (args->announce) return announce(*args, cfg);
        return serve(cfg);
    } catch (const std::exception& e) {
        std::cerr << "penwold-service: " << e.what() << "\n";
        return 1;
    }
}
