// The application shell: a small desktop webview framework over GTK and WebKitGTK.
// Product code builds an application with Builder, receives App in its hooks and handlers,
// and never touches GTK itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.hpp"
#include "shell/ipc_message.hpp"
#include "shell/outcome.hpp"
#include "shell/runtime.hpp"
#include "shell/state.hpp"

namespace shell {

class App;

// Where a call came from.
struct CallOrigin {
  std::string window_label;
  std::string webview_label;
  std::string page_url;
};

struct InvokeCall {
  std::string command;
  json args = json::object();
  CallOrigin origin;
  std::vector<RepeatedKey> repeated_keys = {};
};

struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, Resized, Moved, Focused, Unfocused };
  Kind kind;
  // Only meaningful for CloseRequested: set by a callback that refuses the close.
  std::shared_ptr<bool> prevent_close = std::make_shared<bool>(false);
  void prevent() const { *prevent_close = true; }
};

struct WindowConfig {
  std::string label;
  std::string url;  // relative to the app origin, e.g. "index.html"
  std::string title;
  int width = 800, height = 600;
  std::optional<int> min_width, min_height;
};

// A handle of one window; copies refer to the same window. Use on the main thread only.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual void on_event(std::function<void(const WindowEvent&)> callback) = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual std::string title() const = 0;
  virtual void close() = 0;    // asks to close: goes through the close request
  virtual void destroy() = 0;  // closes without a close request
  virtual bool is_alive() const = 0;
  // The toolkit's window object, for the shell's own plug-ins only.
  virtual void* native_handle() const = 0;
};
using WindowPtr = std::shared_ptr<Window>;

// A plug-in: a named family of commands, addressed on the wire as "plugin:<name>|<command>".
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  virtual void setup(App&) {}
  // Handles `command` of this plug-in; returns false when the plug-in has no such command.
  virtual bool handle(App& app, const InvokeCall& call, std::string_view command, const Responder& responder) = 0;
};

// The product's command handler; returns false when it does not know the command.
using CommandHandler = std::function<bool(App&, const InvokeCall&, const Responder&)>;
using SetupHook = std::function<std::optional<std::string>(App&)>;  // error text, or nothing
using EventListener = std::function<void(const std::string& event, const json& payload)>;

class App {
 public:
  virtual ~App() = default;

  const Context& context() const { return *context_; }
  const StateRegistry& states() const { return states_; }
  template <class T>
  T& state() const {
    return states_.get<T>();
  }
  Runtime& runtime() { return *runtime_; }

  // The one way onto the main thread; fn runs there soon, in order.
  virtual void run_on_main(std::function<void()> fn) = 0;
  // Emits an event to every listener: pages that listen to it and backend listeners.
  virtual void emit(const std::string& event, const json& payload) = 0;
  // Emits to the pages of one window label only (and backend listeners).
  virtual void emit_to(const std::string& window_label, const std::string& event, const json& payload) = 0;
  virtual void listen(const std::string& event, EventListener listener) = 0;
  // Pages receive only the events their view subscribed to (the bridge's listen).
  virtual void subscribe(const std::string& webview_label, const std::string& event) = 0;
  virtual void unsubscribe(const std::string& webview_label, const std::string& event) = 0;

  virtual WindowPtr get_window(const std::string& label) = 0;
  virtual std::vector<WindowPtr> windows() = 0;
  virtual WindowPtr build_window(const WindowConfig& config, std::string* error) = 0;
  virtual void quit() = 0;

 protected:
  App(std::shared_ptr<const Context> context, StateRegistry states, std::unique_ptr<Runtime> runtime)
      : context_(std::move(context)), states_(std::move(states)), runtime_(std::move(runtime)) {}

 private:
  std::shared_ptr<const Context> context_;
  StateRegistry states_;
  std::unique_ptr<Runtime> runtime_;
};

struct RunOptions {
  bool automation = false;  // lets a WebDriver session drive the main view
};

class Builder {
 public:
  Builder& plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
  }
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    states_.manage<T>(std::move(value));
    return *this;
  }
  Builder& invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
  }
  Builder& setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
  }
  Builder& options(RunOptions options) {
    options_ = options;
    return *this;
  }
  // Builds the application and runs the event loop until the last window is destroyed.
  // Returns an error text when the application cannot be built or run.
  std::optional<std::string> run(std::shared_ptr<const Context> context);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  StateRegistry states_;
  CommandHandler handler_;
  SetupHook setup_;
  RunOptions options_;
};

}  // namespace shell
