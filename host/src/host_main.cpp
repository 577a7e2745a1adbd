#include "host_main.h"

#include "app/build_info.h"
#include "app/content_policy.h"
#include "app/menu.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/window_state.h"
#include "bridge/dispatcher.h"
#include "bridge/shim_source.h"
#include "commands/events.h"
#include "commands/http_client.h"
#include "commands/platform_commands.h"
#include "commands/task_pool.h"
#include "log/log.h"
#include "page_server/page_server.h"
#include "platform/linux/dialogs_gtk.h"
#include "platform/linux/gtk_engine.h"
#include "platform/linux/keychain_libsecret.hpp"
#include "platform/linux/main_thread_glib.h"
#include "platform/linux/url_opener_linux.h"
#include "signin/loopback_sign_in.h"
#include "signin/sign_in_commands.h"
#include "vault/vault.h"
#include "vault/vault_commands.h"

#include <cerrno>
#include <cstring>
#include <glib-unix.h>
#include <chrono>
#include <csignal>
#include <iomanip>
#include <iostream>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace penwold {

namespace {

using platform::linux_gtk::GlibMainThread;
using platform::linux_gtk::GtkDialogs;
using platform::linux_gtk::GtkEngine;
using platform::linux_gtk::LinuxUrlOpener;

bool log_ready = false;

int fatal(const std::string& message)
{
    std::cerr << "penwold: " << message << std::endl;
    if (log_ready) {
        log::error(message);
        log::flush();
    }
    return 1;
}

std::filesystem::path web_data_directory()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data && std::filesystem::path(data).is_absolute())
        return std::filesystem::path(data) / "penwold" / "webview";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share" / "penwold" / "webview";
}

// Script lines for the page go through the main loop to the main window.
class EnginePageSink final : public commands::PageSink {
public:
    EnginePageSink(platform::MainThread& main_thread, platform::Engine& engine) : main_thread_(main_thread), engine_(engine) {}

    void run_script(std::string script) override
    {
        main_thread_.post([this, script = std::move(script)] { engine_.eval(app::main_window_label, script); });
    }

private:
    platform::MainThread& main_thread_;
    platform::Engine& engine_;
};

void save_state(const platform::Engine& engine)
{
    auto state = engine.window_state(app::main_window_label);
    if (!state)
        return;
    if (auto saved = app::save_window_state(app::default_window_state_path(), *state); saved.is_error())
        log::warn("could not save the window state: " + saved.error().message());
}

// `--serve-only`: the page server alone, with the built-in files and the
// page policy exactly as the window gets them, on a port the system picks,
// until SIGTERM or SIGINT. No display, no window, no log file: benchmarks and
// other browsers load the page from it. The port goes to standard output.
int serve_pages_only(const app::Settings& settings)
{
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Blocked before the server thread starts, so only sigwait sees them.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    page_server::Options options;
    options.files = &page_server::embedded_files();
    options.ports = { 0 };
    options.content_security_policy = app::content_security_policy(app::PolicyVariant::Production, settings.avatar_image_origins);
    auto started = page_server::PageServer::start(std::move(options));
    if (started.is_error())
        return fatal(started.error().message());
    auto server = started.release_value();
    std::cout << "serving on 127.0.0.1:" << server->port() << std::endl;

    int received = 0;
    sigwait(&stop_signals, &received);
    server->stop();
    return 0;
}

} // namespace

int host_main(int argc, char** argv, const ExtraCommands& extra_commands)
{
    std::vector<std::string> original_arguments(argv, argv + argc);
    auto automation = platform::Automation::Off;
    bool serve_only = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation")
            automation = platform::Automation::On;
        if (std::string_view(argv[i]) == "--serve-only")
            serve_only = true;
    }

    // A driven window must not outlive its driver: it would keep the page
    // port and the next session would get a different origin.
    if (automation == platform::Automation::On) {
        auto parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            return 0;
    }

    auto environment = app::process_environment();
    auto settings_or_error = app::load_settings(app::shipped_defaults(), app::default_settings_path(environment), environment);
    if (settings_or_error.is_error())
        return fatal(settings_or_error.error().message());
    const app::Settings settings = settings_or_error.release_value();
    if (serve_only)
        return serve_pages_only(settings);

    if (!gtk_init_check(&argc, &argv))
        return fatal("cannot open the display");
    g_set_prgname("penwold");
    g_set_application_name(std::string(app::product_name).c_str());

    // The facilities, before anything is shown.
    GlibMainThread main_thread;
    // HTTP sends and body reads wait on the network inside their task, so
    // the pool is sized for several streams at once plus ordinary commands.
    commands::TaskPool pool(16);
    commands::HttpClient http(commands::HttpScope::from_settings(settings));
    LinuxUrlOpener opener(settings.opener_command);
    GtkDialogs dialogs;
    GtkEngine engine(dialogs, platform::AboutInfo { std::string(app::product_name), std::string(app::version()) },
        web_data_directory());
    auto page = std::make_shared<EnginePageSink>(main_thread, engine);
    commands::EventBus events(page);
    std::unique_ptr<page_server::PageServer> server;

    commands::Registry registry;
    commands::PlatformServices services;
    services.http = &http;
    services.opener = &opener;
    services.events = &events;
    services.restart = [&]() -> ErrorOr<void> {
        save_state(engine);
        if (server)
            server->stop();
        log::info("restarting");
        log::flush();
        std::vector<char*> arguments;
        for (auto& argument : original_arguments)
            arguments.push_back(argument.data());
        arguments.push_back(nullptr);
        execv("/proc/self/exe", arguments.data());
        return Error(std::string("could not restart: ") + std::strerror(errno));
    };
    services.start_drag = [&](std::string_view label) { engine.start_drag(label); };
    services.toggle_maximize = [&](std::string_view label) { engine.toggle_maximize(label); };
    if (auto registered = commands::register_platform_commands(registry, services); registered.is_error())
        return fatal(registered.error().message());

    // Signing in: the loopback listener, which brings the window back in
    // front of the browser when the redirect arrives, and the refresh token
    // in the Secret Service. Declared after the pool, so at exit the
    // listeners stop (and a wait still running ends) before the pool joins.
    signin::CallbackForeground foreground([&main_thread] {
        main_thread.post([] {
            GList* windows = gtk_window_list_toplevels();
            for (GList* item = windows; item; item = item->next) {
                auto* window = GTK_WINDOW(item->data);
                if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL || gtk_window_get_transient_for(window)
                    || !gtk_widget_get_realized(GTK_WIDGET(window)))
                    continue;
                gtk_window_deiconify(window);
                gtk_widget_show(GTK_WIDGET(window));
                gtk_window_present(window);
            }
            g_list_free(windows);
        });
    });
    signin::LoopbackSignIn sign_in(&foreground);
    platform::linux_gtk::LibsecretKeychain keychain;
    vault::Vault vault(keychain);
    if (auto registered = signin::register_sign_in_commands(registry, sign_in); registered.is_error())
        return fatal(registered.error().message());
    if (auto registered = vault::register_vault_commands(registry, vault); registered.is_error())
        return fatal(registered.error().message());

    HostParts parts { &engine, &events };
    if (extra_commands) {
        if (auto registered = extra_commands(registry, parts); registered.is_error())
            return fatal(registered.error().message());
    }

    bridge::Dispatcher dispatcher(registry, commands::PermissionSet::standard(), pool, main_thread, page);
    engine.set_bridge_script(std::string(bridge::shim_source()));
    engine.set_message_handler([&](std::string message, commands::Caller caller, platform::ReplyFunction reply) {
        dispatcher.dispatch(message, caller, std::move(reply));
    });
    engine.set_menu_handler([&](std::string_view identifier) {
        // Menu actions never fail visibly: no window, a script error or a
        // browser that does not start are all dropped.
        auto action = app::menu_action(identifier, settings.product_site_origin);
        if (!action)
            return;
        if (action->type == app::MenuAction::Type::RunScript) {
            if (engine.has_window(app::main_window_label))
                engine.eval(app::main_window_label, action->value);
            return;
        }
        (void)opener.open_url(action->value);
    });

    // The log: from here on, lines reach the file.
    if (auto logging = log::initialise(log::default_directory(), app::product_name, log::Console::Write); logging.is_error())
        return fatal(logging.error().message());
    log_ready = true;

    // Where the page comes from.
    auto development = app::development_page_url(environment);
    if (development.is_error())
        return fatal(development.error().message());
    std::string page_url;
    std::string view_policy;
    if (development.value()) {
        page_url = development.value()->text;
        view_policy = app::content_security_policy(app::PolicyVariant::Development, settings.avatar_image_origins);
        log::info("loading the development page " + page_url);
    } else {
        page_server::Options options;
        options.files = &page_server::embedded_files();
        options.content_security_policy = app::content_security_policy(app::PolicyVariant::Production, settings.avatar_image_origins);
        options.log = [](page_server::LogLevel level, std::string_view line) {
            log::write(level == page_server::LogLevel::Warn ? log::Level::Warn : log::Level::Info, line);
        };
        auto started = page_server::PageServer::start(std::move(options));
        if (started.is_error())
            return fatal(started.error().message());
        server = started.release_value();
        page_url = app::local_page_url(server->port());
    }

    if (auto menu = engine.install_menu(app::build_menu_bar(app::product_name)); menu.is_error())
        return fatal("could not build the menu: " + menu.error().message());

    platform::WindowOptions window;
    window.label = std::string(app::main_window_label);
    window.title = std::string(app::product_name);
    window.url = page_url;
    window.default_geometry = { app::initial_width, app::initial_height };
    window.min_width = app::min_width;
    window.min_height = app::min_height;
    window.default_content_security_policy = view_policy;
    window.automation = automation;
    // Start-up timing for the benchmarks: the wall clock of the first finished
    // load, on standard output, only when asked for.
    if (const char* report = std::getenv("PENWOLD_REPORT_FIRST_LOAD"); report && std::string_view(report) == "1") {
        window.on_first_load_finished = [] {
            auto now = std::chrono::system_clock::now().time_since_epoch();
            auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
            std::cout << "first load finished at " << micros / 1000 << "." << std::setfill('0') << std::setw(3) << micros % 1000
                      << " ms" << std::endl;
        };
    }
    if (auto restored = app::load_window_state(app::default_window_state_path()); !restored.is_error())
        window.restored_state = restored.release_value();
    if (auto created = engine.create_window(window); created.is_error())
        return fatal("could not create the window: " + created.error().message());

    // A polite stop (SIGTERM, SIGINT) goes through the same exit path.
    auto quit_on_signal = +[](gpointer data) -> gboolean {
        static_cast<platform::Engine*>(data)->quit();
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGTERM, quit_on_signal, &engine);
    g_unix_signal_add(SIGINT, quit_on_signal, &engine);

    engine.run();

    save_state(engine);
    http.shutdown();
    pool.shutdown();
    if (server)
        server->stop();
    log::info("exiting");
    log::shutdown();
    return 0;
}

} // namespace penwold
