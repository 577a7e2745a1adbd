/*
 * Stores, reads and deletes secrets through libsecret's blocking calls and turns their GLib errors
 * into `KeychainOutcome` values. `probe()` is a separate step that the other operations do not
 * take themselves, so it belongs before them. Each operation builds a table of the two attributes,
 * makes its call and hands a failure to `outcome_of`, which chooses between refused, unavailable
 * and failed. Small deleters wrap the C objects in unique_ptr, so an early return releases them.
 * Apart from the probe, the calls have no time limit here, as an unlock prompt may be waiting for
 * the writer.
 */
#include "platform/linux/keychain_libsecret.hpp"

#include "base/utf8.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace penwold::platform::linux_gtk {

using vault::KeychainOutcome;
using vault::KeychainRead;
using vault::KeychainStatus;

namespace {

// The bus name whose owner `probe()` asks about.
constexpr const char* secret_service_name = "org.freedesktop.secrets";

// unique_ptr calls its deleter just for a non-null pointer, so none of these deleters needs a null
// check.
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Takes a gpointer because every object pointer converts to it, so one deleter serves each GObject
// type.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GVariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GHashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, GHashTableUnref>;

struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using CharPtr = std::unique_ptr<gchar, GFree>;

// Items are found by their two attributes alone, like a generic password,
// whatever schema name an older build or another tool wrote them with.
const SecretSchema* item_schema() {
    // Static, so the returned pointer stays valid after the call. The entry with a null name ends
    // the attribute list.
    static const SecretSchema schema = {
            "com.halvorine.penwold.desktop.Credential",
            SECRET_SCHEMA_DONT_MATCH_NAME,
            {
                    {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
            },
            0,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
    };
    return &schema;
}

// The two attributes; the strings must outlive the table.
HashTablePtr item_attributes(const std::string& service, const std::string& account) {
    // `g_hash_table_new` is given no free functions, so the table owns neither keys nor values and
    // the const_casts below only satisfy its signature.
    HashTablePtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return attributes;
}

// Sorts by error domain and code, never by message text. `error` must not be null, as its message
// is read first; the text is copied, so the outcome stays usable after the GError is freed. For
// example, SECRET_ERROR_IS_LOCKED gives Refused, G_DBUS_ERROR_DISCONNECTED gives Unavailable, and
// SECRET_ERROR_PROTOCOL matches neither group and ends as Failed.
KeychainOutcome outcome_of(const GError* error) {
    std::string message = error->message ? error->message : "unknown Secret Service failure";
    // These count as access not given rather than as a breakdown, a cancelled call among them.
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_AUTH_FAILED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED))
        return {KeychainStatus::Refused, std::move(message)};
    // The service went away between the probe and the call.
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED))
        return {KeychainStatus::Unavailable, std::move(message)};
    return {KeychainStatus::Failed, std::move(message)};
}

// `stat` follows symbolic links, so a link to a socket counts; a path that does not exist makes it
// fail and gives false.
bool is_socket(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The session bus address the way GLib finds it, minus its last resort of
// autolaunching a bus: the environment, then $XDG_RUNTIME_DIR/bus.
std::string session_bus_address() {
    // A variable that is set but empty is treated as unset, and the search goes on to the runtime
    // directory.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::string path = std::string(runtime) + "/bus";
        if (is_socket(path)) {
            // In a D-Bus address a comma separates keys and a semicolon separates addresses, so
            // such characters in the path have to be escaped. A plain /run/user/1000 becomes
            // unix:path=/run/user/1000/bus.
            CharPtr escaped(g_dbus_address_escape_value(path.c_str()));
            return std::string("unix:path=") + escaped.get();
        }
    }
    // An empty result makes `probe()` stop before it hands GLib any address.
    return {};
}

// Cancels `cancellable` once `timeout` has passed, unless disarmed first.
class Watchdog {
public:
    // The thread keeps a bare pointer to the cancellable, so the caller must keep that object
    // alive for as long as the watchdog exists.
    Watchdog(GCancellable* cancellable, std::chrono::milliseconds timeout)
        : thread_([this, cancellable, timeout] {
              std::unique_lock lock(mutex_);
              // The predicate form returns the flag itself: true when disarmed in time, false when
              // the time ran out first. It also copes with spurious wake-ups and with a disarm
              // that came before the wait began.
              if (!disarmed_changed_.wait_for(lock, timeout, [this] { return disarmed_; }))
                  g_cancellable_cancel(cancellable);
          }) {}
    ~Watchdog() {
        {
            // The lock ends with this block. Held across the join it would deadlock, because the
            // waiting thread must take the mutex again before it can finish.
            std::lock_guard lock(mutex_);
            disarmed_ = true;
        }
        disarmed_changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable disarmed_changed_;
    bool disarmed_{false};
    // Declared last because members are built in order of declaration: the mutex, the condition
    // variable and the flag must exist before the thread that uses them starts.
    std::thread thread_;
};

constexpr const char* still_locked_message =
        "the keyring is locked, and it was not unlocked (the unlock prompt was dismissed or could not be shown)";

// The Secret Service connection libsecret shares within the process.
ObjectPtr<SecretService> secret_service(ErrorPtr& error) {
    // GLib wants the error pointer to be null before the call, which is why it is set or reset
    // ahead of every use.
    GError* raw_error = nullptr;
    ObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw_error));
    // Also clears an earlier error when this call succeeded, since the raw pointer is then null.
    error.reset(raw_error);
    return service;
}

// A locked default collection asks the writer, through the Secret Service's
// own prompt, to unlock it. Done when it is (or was) unlocked.
KeychainOutcome unlock_default_collection() {
    ErrorPtr error;
    auto service = secret_service(error);
    if (!service) return outcome_of(error.get());
    GError* raw_error = nullptr;
    ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
            service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw_error));
    error.reset(raw_error);
    // A missing default collection comes back as null without an error, so the error is tested on
    // its own before the pointer.
    if (error) return outcome_of(error.get());
    // No default collection yet: storing creates one (and asks for its password).
    if (!collection || !secret_collection_get_locked(collection.get())) return {};
    // The list merely borrows the collection; `g_list_free` frees the list nodes and leaves the
    // reference with `collection`.
    GList* objects = g_list_append(nullptr, collection.get());
    raw_error = nullptr;
    secret_service_unlock_sync(service.get(), objects, nullptr, nullptr, &raw_error);
    g_list_free(objects);
    error.reset(raw_error);
    if (error) return outcome_of(error.get());
    // The lock state decides, not the lack of an error: the unlock call can return without one and
    // still leave the collection locked.
    if (secret_collection_get_locked(collection.get())) return {KeychainStatus::Refused, still_locked_message};
    return {};
}

} // namespace

LibsecretKeychain::LibsecretKeychain(std::chrono::milliseconds probe_timeout) : probe_timeout_(probe_timeout) {}

ErrorOr<void> LibsecretKeychain::check_account(std::string_view account) {
    // The account travels as a C string and a D-Bus string: a NUL would cut
    // it short and name another item, and D-Bus only carries UTF-8.
    if (account.find('\0') != std::string_view::npos) return Error("the account name contains a NUL character");
    if (!is_valid_utf8(account)) return Error("the account name is not valid UTF-8 text");
    return {};
}

// Finds the bus address, connects, then asks the bus whether the service's name has an owner. Each
// way of not getting a yes is reported as Unavailable, with a text that tells the cases apart.
KeychainOutcome LibsecretKeychain::probe() {
    auto address = session_bus_address();
    if (address.empty()) return {KeychainStatus::Unavailable, "there is no session bus to find the Secret Service on"};
    // One address string can list several entries, so it is searched as a whole:
    // "unix:path=/a;autolaunch:" is turned down too.
    if (address.find("autolaunch:") != std::string::npos)
        return {KeychainStatus::Unavailable,
                "the session bus would have to be autolaunched to find the Secret Service"};

    // Must come before the watchdog: locals are destroyed in reverse order, so the watchdog's
    // thread is joined while the cancellable still exists.
    ObjectPtr<GCancellable> cancellable(g_cancellable_new());
    // One limit spans connecting and asking together. With 500 ms, a connection that took 300 ms
    // leaves about 200 ms for the question, although that call is given 500 ms of its own.
    Watchdog watchdog(cancellable.get(), probe_timeout_);

    GError* raw_error = nullptr;
    // A private connection, not the process-wide shared one, so it can be closed here without
    // disturbing other users. The message-bus flag makes GDBus send the Hello call a bus expects
    // first.
    ObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable.get(), &raw_error));
    ErrorPtr error(raw_error);
    if (!bus)
        return {KeychainStatus::Unavailable,
                std::string("the session bus cannot be reached: ") + (error ? error->message : "unknown failure")};

    raw_error = nullptr;
    // The question goes to the bus itself, not to the service, so a service that is installed but
    // not started counts as not running.
    VariantPtr reply(g_dbus_connection_call_sync(
            bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", secret_service_name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
            static_cast<gint>(probe_timeout_.count()), cancellable.get(), &raw_error));
    error.reset(raw_error);
    // Closed before the reply is examined, so success and failure both pass through here; the
    // reply is an object of its own and stays valid.
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    if (!reply)
        return {KeychainStatus::Unavailable,
                std::string("the session bus did not say whether the Secret Service runs: ") +
                        (error ? error->message : "unknown failure")};
    // `g_variant_get` writes a gboolean, which is as wide as an int; a C++ bool would be too small
    // for it.
    gboolean owned = FALSE;
    g_variant_get(reply.get(), "(b)", &owned);
    if (!owned) return {KeychainStatus::Unavailable, "no Secret Service is running on the session bus"};
    return {KeychainStatus::Done, {}};
}

// Unlocks first, then stores. libsecret updates an item in the collection that already has the
// same attributes, so writing the same service and account twice replaces the secret instead of
// adding a second item.
KeychainOutcome LibsecretKeychain::write(std::string_view service, std::string_view account,
                                         std::string_view label_text, std::string_view secret) {
    // Copies, because a string_view need not end in a NUL as C strings must. They are declared
    // before the table so that they outlive it.
    std::string service_text(service), account_text(account);
    auto attributes = item_attributes(service_text, account_text);
    std::string label(label_text);
    if (auto unlocked = unlock_default_collection(); unlocked.status != KeychainStatus::Done) return unlocked;
    // The length is passed along, so a secret that contains a NUL is stored whole.
    SecretValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* raw_error = nullptr;
    gboolean stored = secret_password_storev_binary_sync(item_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                         label.c_str(), value.get(), nullptr, &raw_error);
    ErrorPtr error(raw_error);
    if (error) return outcome_of(error.get());
    // Covers a false result that came without an error, so it is not mistaken for success.
    if (!stored) return {KeychainStatus::Failed, "the Secret Service did not store the item"};
    return {};
}

KeychainRead LibsecretKeychain::read(std::string_view service, std::string_view account) {
    std::string service_text(service), account_text(account);
    auto attributes = item_attributes(service_text, account_text);
    GError* raw_error = nullptr;
    SecretValuePtr value(secret_password_lookupv_binary_sync(item_schema(), attributes.get(), nullptr, &raw_error));
    ErrorPtr error(raw_error);
    // A null value has two meanings that the error tells apart: with an error the lookup failed,
    // without one no item matched and the result is Missing.
    if (error) return {outcome_of(error.get()), {}};
    if (!value) return {{KeychainStatus::Missing, {}}, {}};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // Built with the explicit length, so embedded NULs survive, and copied before `value` releases
    // the memory.
    return {{}, std::string(bytes, length)};
}

KeychainOutcome LibsecretKeychain::remove(std::string_view service, std::string_view account) {
    std::string service_text(service), account_text(account);
    auto attributes = item_attributes(service_text, account_text);
    ErrorPtr error;
    auto secrets = secret_service(error);
    if (!secrets) return outcome_of(error.get());
    // Every matching item, locked ones too, and a locked one is first offered
    // for unlocking: a locked item is never reported as gone.
    GError* raw_error = nullptr;
    GList* found = secret_service_search_sync(secrets.get(), item_schema(), attributes.get(),
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                              nullptr, &raw_error);
    error.reset(raw_error);
    // The list gets its owner before the error check, so each return below frees the nodes and
    // drops the items' references.
    std::unique_ptr<GList, void (*)(GList*)> items(found, [](GList* list) { g_list_free_full(list, g_object_unref); });
    if (error) return outcome_of(error.get());
    // GLib represents an empty list as a null pointer, so this is the case where nothing matched.
    if (!items) return {KeychainStatus::Missing, {}};
    for (GList* entry = items.get(); entry; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        // The loop stops at the first item it cannot delete, and earlier deletions stand. With
        // three matches and the second one locked, the first is gone, the third is untouched and
        // the result is Refused.
        if (secret_item_get_locked(item)) return {KeychainStatus::Refused, still_locked_message};
        raw_error = nullptr;
        gboolean deleted = secret_item_delete_sync(item, nullptr, &raw_error);
        error.reset(raw_error);
        if (error) return outcome_of(error.get());
        if (!deleted) return {KeychainStatus::Failed, "the Secret Service did not delete the item"};
    }
    return {};
}

} // namespace penwold::platform::linux_gtk
