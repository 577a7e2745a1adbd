/*
 * Turns a page message into a command call and gives its outcome to the respond callback, with
 * failures sent the same way as results. The text is parsed first, then the frame key, the
 * permission, the name and the arguments are checked in that order, and the first failure answers
 * and stops. Decoding happens on the calling thread for every kind of command; only the bound body
 * may move to the pool, and its result is posted back to the main thread.
 */
#include "bridge/dispatcher.h"

#include "base/utf8.h"

namespace penwold::bridge {

using commands::Json;

ErrorOr<Invocation> parse_invocation(std::string_view message) {
    if (!is_valid_utf8(message)) return Error("the bridge message is not valid UTF-8 text");
    // The false turns off exceptions, so malformed JSON comes back as a discarded value that the
    // next line tests.
    auto json = Json::parse(message, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return Error("the bridge message is not a JSON object");
    auto command = json.find("cmd");
    if (command == json.end() || !command->is_string() || command->get_ref<const std::string&>().empty())
        return Error("the bridge message names no command");
    Invocation invocation{command->get<std::string>(), Json::object(), {}};
    // Missing or null arguments become an empty object. Other types pass through unchanged and are
    // left to the command's decoder.
    if (auto arguments = json.find("args"); arguments != json.end() && !arguments->is_null())
        invocation.arguments = *arguments;
    // A missing key or one that is not a string leaves frame_key empty, which dispatch then
    // refuses.
    if (auto key = json.find("key"); key != json.end() && key->is_string())
        invocation.frame_key = key->get<std::string>();
    return invocation;
}

namespace {

// A body that throws (a library surprise) answers with an error rather than
// taking the host down.
commands::Result run_guarded(const std::string& name, const commands::BoundCommand& command) {
    // Only exceptions derived from std::exception become errors; anything else thrown passes
    // through.
    try {
        return command();
    } catch (const std::exception& exception) {
        return Error("command `" + name + "` failed: " + exception.what());
    }
}

// Compares without stopping at the first difference.
bool same_key(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

} // namespace

Dispatcher::Dispatcher(const commands::Registry& registry, commands::PermissionSet permissions,
                       commands::TaskPool& pool, platform::MainThread& main_thread,
                       std::shared_ptr<commands::PageSink> page, std::string frame_key)
    : registry_(registry), permissions_(std::move(permissions)), pool_(pool), main_thread_(main_thread),
      page_(std::move(page)), frame_key_(std::move(frame_key)) {}

void Dispatcher::dispatch(std::string_view message, const commands::Caller& caller, Respond respond) {
    auto invocation = parse_invocation(message);
    if (invocation.is_error()) {
        respond(invocation.release_error());
        return;
    }
    dispatch(invocation.release_value(), caller, std::move(respond));
}

void Dispatcher::dispatch(Invocation invocation, const commands::Caller& caller, Respond respond) {
    // The web view names the window's URL as the caller, whichever frame
    // posted; only the top frame's shim knows the key, so a message without
    // it is from a frame whose origin nobody checked.
    if (frame_key_.empty() || !same_key(invocation.frame_key, frame_key_)) {
        respond(Error("command `" + invocation.command + "` is not allowed from this frame"));
        return;
    }
    // Checked before the lookup, so a caller without permission gets the refusal whether or not
    // the command exists.
    if (auto allowed = permissions_.check(caller, invocation.command); allowed.is_error()) {
        respond(allowed.release_error());
        return;
    }
    const auto* entry = registry_.find(invocation.command);
    if (!entry) {
        respond(Error("unknown command `" + invocation.command + "`"));
        return;
    }
    auto bound = entry->decode(invocation.arguments, commands::Context{caller, page_});
    if (bound.is_error()) {
        respond(bound.release_error());
        return;
    }
    if (entry->kind == commands::Kind::Sync) {
        respond(run_guarded(invocation.command, bound.value()));
        return;
    }
    // The task captures what it needs by value and does not touch the dispatcher. The main thread
    // object is held by reference, so it must outlive every submitted task.
    auto task = [name = invocation.command, command = bound.release_value(), respond = std::move(respond),
                 &main_thread = main_thread_]() mutable {
        // The body runs here, on the worker; only the finished result and the callback travel to
        // the main thread.
        auto result = std::make_shared<commands::Result>(run_guarded(name, command));
        main_thread.post([result, respond = std::move(respond)]() mutable { respond(std::move(*result)); });
    };
    if (entry->kind == commands::Kind::Waiting)
        pool_.submit_waiting(std::move(task));
    else
        pool_.submit(std::move(task));
}

} // namespace penwold::bridge
