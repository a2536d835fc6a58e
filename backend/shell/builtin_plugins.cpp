/*
 * Answers the commands of the app and event plug-ins and puts both into one list with the window,
 * path, resources and unsupported ones. A handler returns true once it has answered through the
 * responder, by value or by rejection, and false with no answer when the command is not its own.
 * Event commands pass straight to App: subscriptions are kept by the calling webview's label,
 * while emits go by event name and, for emit_to, a window label.
 */
#include "shell/builtin_plugins.hpp"

#include <map>

#include "shell/gtk_plugins.hpp"
#include "shell/plugins.hpp"

namespace shell {

namespace {

// Reads a required text argument; the error matches the rest of the command interface.
std::optional<std::string> text_arg(const InvokeCall& call, std::string_view command, const char* key,
                                    const Responder& responder) {
  // Rejects the call itself when the key is absent or not a string, so a caller that gets nothing
  // must return true without answering again. A missing event for emit reads "invalid args `event`
  // for command `emit`: command emit missing required key event".
  auto it = call.args.find(key);
  if (it == call.args.end() || !it->is_string()) {
    responder.reject(std::string("invalid args `") + key + "` for command `" + std::string(command) +
                     "`: " + (it == call.args.end() ? std::string("command ") + std::string(command) +
                                                         " missing required key " + key
                                                   : std::string("expected a string")));
    return std::nullopt;
  }
  return it->get<std::string>();
}

class AppPlugin final : public Plugin {
 public:
  std::string name() const override { return "app"; }
  bool handle(App& app, const InvokeCall&, std::string_view command, const Responder& r) override {
    const auto& ctx = app.context();
    // The comma operator answers first and then yields true, the sign that the command was
    // handled.
    if (command == "name") return r.resolve(ctx.package_info.name), true;
    if (command == "version") return r.resolve(ctx.package_info.version), true;
    if (command == "identifier") return r.resolve(ctx.config.identifier), true;
    if (command == "shell_version") return r.resolve(kShellVersion), true;
    // Not installed from a package, and no application-level events on this desktop.
    if (command == "bundle_type") return r.resolve(nullptr), true;
    if (command == "register_listener" || command == "remove_listener") return r.resolve(nullptr), true;
    return false;
  }
};

class EventPlugin final : public Plugin {
 public:
  std::string name() const override { return "event"; }
  bool handle(App& app, const InvokeCall& call, std::string_view command, const Responder& r) override {
    if (command == "listen" || command == "unlisten") {
      auto event = text_arg(call, command, "event", r);
      if (!event) return true;
      if (command == "listen") app.subscribe(call.origin.webview_label, *event);
      else app.unsubscribe(call.origin.webview_label, *event);
      r.resolve();
      return true;
    }
    if (command == "emit" || command == "emit_to") {
      std::optional<std::string> target;
      // The target is read before the event, so a call lacking both is rejected once, for the
      // target, and nothing is emitted.
      if (command == "emit_to" && !(target = text_arg(call, command, "target", r))) return true;
      auto event = text_arg(call, command, "event", r);
      if (!event) return true;
      // A call without a payload still emits, with null in its place.
      json payload = call.args.value("payload", json(nullptr));
      if (target) app.emit_to(*target, *event, payload);
      else app.emit(*event, payload);
      r.resolve();
      return true;
    }
    return false;
  }
};

}  // namespace

std::vector<std::unique_ptr<Plugin>> builtin_plugins() {
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(std::make_unique<AppPlugin>());
  out.push_back(std::make_unique<EventPlugin>());
  out.push_back(make_window_plugin());
  out.push_back(make_path_plugin());
  out.push_back(make_resources_plugin());
  for (auto& p : make_unsupported_plugins()) out.push_back(std::move(p));
  return out;
}

}  // namespace shell
