#include "host_main.h"

#include "app/build_info.h"
#include "app/content_policy.h"
#include "app/menu.h"
#include "app/navigation.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/window_state.h"
#include "bridge/dispatcher.h"
#include "bridge/shim_source.h"
#include "commands/events.h"
#include "commands/http_client.h"
#include "commands/http_scope.h"
#include "commands/platform_commands.h"
#include "commands/task_pool.h"
#include "instance/single_instance.h"
#include "log/log.h"
#include "page_server/page_server.h"
#include "platform/linux/linux_platform.h"
#include "signin/loopback_sign_in.h"
#include "signin/sign_in_commands.h"
#include "updates/updater.h"
#include "vault/vault.h"
#include "vault/vault_commands.h"

#include "base/clock.h"
#include "base/utf8.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace penwold {

namespace {

bool log_ready = false;

constexpr auto exit_deadline = std::chrono::milliseconds(900);

int fatal(const std::string& message) {
    std::cerr << "penwold: " << message << std::endl;
    if (log_ready) {
        log::error(message);
        log::flush();
    }
    return 1;
}

// The error of `result`, if any, with `context` in front.
ErrorOr<void> with_context(std::string_view context, ErrorOr<void> result) {
    if (result.is_error()) return Error(std::string(context) + result.error().message());
    return {};
}

std::filesystem::path web_data_directory() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data && std::filesystem::path(data).is_absolute())
        return std::filesystem::path(data) / "penwold" / "webview";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share" / "penwold" / "webview";
}

// Script lines for the page go through the main loop to the main window.
class EnginePageSink final : public commands::PageSink {
public:
    EnginePageSink(platform::MainThread& main_thread, platform::Engine& engine)
        : main_thread_(main_thread), engine_(engine) {}

    void run_script(std::string script) override {
        main_thread_.post([this, script = std::move(script)] { engine_.eval(app::main_window_label, script); });
    }

private:
    platform::MainThread& main_thread_;
    platform::Engine& engine_;
};

void save_state(const platform::Engine& engine) {
    auto state = engine.window_state(app::main_window_label);
    if (!state) return;
    if (auto saved = app::save_window_state(app::default_window_state_path(), *state); saved.is_error())
        log::warn("could not save the window state: " + saved.error().message());
}

// `--serve-only`: the page server alone, with the built-in files and the
// page policy exactly as the window gets them, on a port the system picks,
// until SIGTERM or SIGINT. No display, no window, no log file: benchmarks and
// other browsers load the page from it. The port goes to standard output.
ErrorOr<int> serve_pages_only(const app::Settings& settings) {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Blocked before the server thread starts, so only sigwait sees them.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    page_server::Options options;
    options.files = &page_server::embedded_files();
    options.ports = {0};
    options.content_security_policy =
            app::content_security_policy(app::PolicyVariant::Production, settings.avatar_image_origins);
    auto server = TRY(page_server::PageServer::start(std::move(options)));
    std::cout << "serving on 127.0.0.1:" << server->port() << std::endl;

    int received = 0;
    sigwait(&stop_signals, &received);
    server->stop();
    return 0;
}

// The start-up steps in order, then the main loop. Every step that can fail
// returns its error here; host_main reports it and exits with 1.
ErrorOr<int> run_host(int argc, char** argv, const ExtraCommands& extra_commands) {
    std::vector<std::string> original_arguments(argv, argv + argc);
    auto automation = platform::Automation::Off;
    bool serve_only = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation") automation = platform::Automation::On;
        if (std::string_view(argv[i]) == "--serve-only") serve_only = true;
    }

    // A driven window must not outlive its driver: it would keep the page
    // port and the next session would get a different origin.
    if (automation == platform::Automation::On) {
        auto parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) return 0;
    }

    auto environment = app::process_environment();
    const app::Settings settings =
            TRY(app::load_settings(app::shipped_defaults(), app::default_settings_path(environment), environment));
    if (serve_only) return serve_pages_only(settings);

    // One window per user: a later start hands what it was started with to
    // the running window, which comes to the front, and ends here. A driven
    // start (automation) is always the window itself, so it waits for a
    // window still closing instead.
    instance::Arguments passed(original_arguments.begin() + 1, original_arguments.end());
    auto claimed = TRY(
            instance::claim(instance::default_directory(), passed,
                            automation == platform::Automation::On ? instance::HandOver::No : instance::HandOver::Yes,
                            std::chrono::seconds(automation == platform::Automation::On ? 15 : 5)));
    if (!claimed.primary) {
        std::cout << "Penwold is already running; its window was brought to the front." << std::endl;
        return 0;
    }
    instance::Primary& primary = *claimed.primary;

    // The display and the platform's parts, before anything is shown.
    platform::PlatformOptions platform_options;
    platform_options.program_name = "penwold";
    platform_options.application_name = std::string(app::product_name);
    platform_options.about = platform::AboutInfo{std::string(app::product_name), std::string(app::version())};
    platform_options.web_data_directory = web_data_directory();
    platform_options.opener_command = settings.opener_command;
    platform::Platform platform = TRY(platform::linux_gtk::start_platform(argc, argv, platform_options));
    platform::MainThread& main_thread = *platform.main_thread;
    platform::Engine& engine = *platform.engine;
    commands::UrlOpener& opener = *platform.opener;

    // HTTP sends and body reads wait on the network inside their task, so
    // the pool is sized for several streams at once plus ordinary commands.
    commands::TaskPool pool(16);
    commands::HttpClient http(commands::HttpScope::from_settings(settings));
    auto page = std::make_shared<EnginePageSink>(main_thread, engine);
    commands::EventBus events(page);
    std::unique_ptr<page_server::PageServer> server;

    commands::Registry registry;
    commands::PlatformServices services;
    services.http = &http;
    services.opener = &opener;
    services.save_panel = platform.save_panel.get();
    services.events = &events;
    // Updates: installed beside this version; a restart then runs the new one.
    updates::UpdaterConfig update_config;
    update_config.feed_url = settings.update_feed_url;
    update_config.public_key = settings.update_public_key;
    update_config.running_version = std::string(app::version());
    update_config.executable = "/proc/self/exe";
    updates::Updater updater(update_config, updates::curl_fetch());
    services.restart = [&]() -> ErrorOr<void> {
        save_state(engine);
        if (server) server->stop();
        const std::string program = updater.restart_target().value_or("/proc/self/exe").string();
        log::info("restarting " + program);
        log::flush();
        std::vector<char*> arguments;
        for (auto& argument : original_arguments) arguments.push_back(argument.data());
        arguments.push_back(nullptr);
        execv(program.c_str(), arguments.data());
        return Error(std::string("could not restart: ") + std::strerror(errno));
    };
    services.start_drag = [&](std::string_view label) { engine.start_drag(label); };
    services.toggle_maximize = [&](std::string_view label) { engine.toggle_maximize(label); };
    // The built-in command tables have fixed, distinct names: a failure to
    // register one is a fault in this program, not in the machine.
    MUST(commands::register_platform_commands(registry, services));
    MUST(updates::register_updater_commands(registry, updater));

    // Signing in: the loopback listener, which brings the window back in
    // front of the browser when the redirect arrives, and the refresh token
    // in the Secret Service. Declared after the pool, so at exit the
    // listeners stop (and a wait still running ends) before the pool joins.
    signin::CallbackForeground foreground(
            [&main_thread, &engine] { main_thread.post([&engine] { engine.bring_to_front(); }); });
    signin::LoopbackSignIn sign_in(&foreground);
    vault::Vault vault(*platform.keychain);
    MUST(signin::register_sign_in_commands(registry, sign_in));
    MUST(vault::register_vault_commands(registry, vault));

    // Installed fonts and the Fonts panel, whose choice reaches every listener of the page.
    platform.font_panel->set_handlers(
            [&events](const std::string& family) {
                try {
                    events.emit("font-panel-picked", std::string(app::main_window_label), commands::Json(family));
                } catch (const std::exception& e) {
                    log::warn(std::string("could not report the font panel's choice: ") + e.what());
                }
            },
            [](const std::string& warning) { log::warn(warning); });
    MUST(commands::register_font_commands(registry, *platform.fonts, *platform.font_panel));

    HostParts parts{&engine, &events, platform.font_panel.get()};
    if (extra_commands) MUST(extra_commands(registry, parts));

    // The dispatcher is made once the page's origin is known (below).
    std::optional<bridge::Dispatcher> dispatcher;
    const std::string frame_key = bridge::new_frame_key();
    engine.set_bridge_script(bridge::shim_with_frame_key(frame_key));
    engine.set_message_handler([&](std::string message, commands::Caller caller, platform::ReplyFunction reply) {
        if (!dispatcher) {
            reply(Error("the host is not ready"));
            return;
        }
        dispatcher->dispatch(message, caller, std::move(reply));
    });
    engine.set_menu_handler([&](std::string_view identifier) {
        // Menu actions never fail visibly: no window, a script error or a
        // browser that does not start are all dropped.
        auto action = app::menu_action(identifier, settings.product_site_origin);
        if (!action) return;
        if (action->type == app::MenuAction::Type::RunScript) {
            if (engine.has_window(app::main_window_label)) engine.eval(app::main_window_label, action->value);
            return;
        }
        (void)opener.open_url(action->value);
    });

    // The log: from here on, lines reach the file.
    TRY(log::initialise(log::default_directory(), app::product_name, log::Console::Write));
    log_ready = true;
    for (const auto& warning : settings.warnings) log::warn(warning);
    primary.set_handler([&main_thread, &engine](instance::Arguments arguments) {
        std::string shown;
        for (const auto& argument : arguments)
            shown += (shown.empty() ? "" : " ") + (is_valid_utf8(argument) ? argument : std::string("(not UTF-8)"));
        main_thread.post([&engine, shown = std::move(shown)] {
            log::info("another start came to this window" + (shown.empty() ? std::string() : " with: " + shown));
            engine.bring_to_front();
        });
    });

    // Where the page comes from.
    auto development = TRY(app::development_page_url(environment));
    std::string page_url;
    std::string view_policy;
    if (development) {
        page_url = development->text;
        view_policy = app::content_security_policy(app::PolicyVariant::Development, settings.avatar_image_origins);
        log::info("loading the development page " + page_url);
    } else {
        page_server::Options options;
        options.files = &page_server::embedded_files();
        options.content_security_policy =
                app::content_security_policy(app::PolicyVariant::Production, settings.avatar_image_origins);
        options.log = [](page_server::LogLevel level, std::string_view line) {
            log::write(level == page_server::LogLevel::Warn ? log::Level::Warn : log::Level::Info, line);
        };
        server = TRY(page_server::PageServer::start(std::move(options)));
        page_url = app::local_page_url(server->port());
    }

    // Commands answer exactly the page's own origin, and the window stays
    // on it: any other web address goes to the browser.
    auto page_origin = TRY(parse_url(page_url));
    dispatcher.emplace(registry, TRY(commands::PermissionSet::for_page(page_url)), pool, main_thread, page, frame_key);

    TRY(with_context("could not build the menu: ", engine.install_menu(app::build_menu_bar(app::product_name))));

    platform::WindowOptions window;
    window.label = std::string(app::main_window_label);
    window.title = std::string(app::product_name);
    window.url = page_url;
    window.default_geometry = {app::initial_width, app::initial_height};
    window.min_width = app::min_width;
    window.min_height = app::min_height;
    window.default_content_security_policy = view_policy;
    window.automation = automation;
    window.allow_navigation = [&opener, page_origin](const std::string& url, app::NavigationKind kind) {
        auto verdict = app::decide_navigation(page_origin, url, kind);
        if (verdict == app::NavigationVerdict::OpenOutside) {
            auto checked = commands::check_openable_url(url);
            if (checked.is_error())
                log::warn(checked.error().message());
            else if (auto opened = opener.open_url(checked->text); opened.is_error())
                log::warn("could not open " + url + " in the browser: " + opened.error().message());
        }
        return verdict == app::NavigationVerdict::Load;
    };
    // Start-up timing for the benchmarks: the wall clock of the first finished
    // load, on standard output, only when asked for.
    if (const char* report = std::getenv("PENWOLD_REPORT_FIRST_LOAD"); report && std::string_view(report) == "1") {
        window.on_first_load_finished = [] {
            auto micros = unix_time_micros();
            std::cout << "first load finished at " << micros / 1000 << "." << std::setfill('0') << std::setw(3)
                      << micros % 1000 << " ms" << std::endl;
        };
    }
    if (auto restored = app::load_window_state(app::default_window_state_path()); !restored.is_error())
        window.restored_state = restored.release_value();
    TRY(with_context("could not create the window: ", engine.create_window(window)));

    // A polite stop (SIGTERM, SIGINT) goes through the same exit path.
    engine.quit_on_stop_signals();
    engine.run();

    // Later starts now wait for this process to end rather than hand over.
    primary.stop_listening();
    save_state(engine);
    // The way out is bounded: whatever still holds a worker or a port after
    // this long is left to the kernel, so a stop signal or Quit always ends
    // the process and frees the page port for the next start.
    std::thread([] {
        std::this_thread::sleep_for(exit_deadline);
        std::cerr << "penwold: the shutdown took too long; exiting now" << std::endl;
        _exit(0);
    }).detach();
    // A sign-in still waiting for its browser answers now and lets its
    // worker go; the pool then has only short tasks left to finish.
    sign_in.shut_down();
    http.shutdown();
    pool.shutdown();
    if (server) server->stop();
    log::info("exiting");
    log::shutdown();
    return 0;
}

} // namespace

int host_main(int argc, char** argv, const ExtraCommands& extra_commands) {
    auto exit_code = run_host(argc, argv, extra_commands);
    if (exit_code.is_error()) return fatal(exit_code.error().message());
    return exit_code.value();
}

} // namespace penwold
