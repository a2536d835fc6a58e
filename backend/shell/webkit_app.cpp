// The GTK 3 / WebKitGTK 4.1 implementation of the shell. Everything that touches GTK, GLib or
// WebKit lives in this file; the rest of the program sees only app.hpp.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include <openssl/rand.h>

#include "shell/app.hpp"
#include "shell/builtin_plugins.hpp"
#include "shell/ipc_message.hpp"
#include "shell/logging.hpp"
#include "shell/webview_downloads.hpp"
#include "shell/xdg.hpp"

namespace shell {

namespace {

constexpr const char* kScheme = "corvalendix";
// Must start with kScheme: pages are loaded from this origin, and the web context serves that one
// scheme.
constexpr const char* kOrigin = "corvalendix://localhost";
constexpr const char* kMessageHandler = "corvalendixIpc";
// Answers above this size go by a scheme request instead of the script-message reply.
constexpr std::size_t kLargeAnswer = 1 << 20;
// Measured from the moment an answer is stashed, not from the call that asked for it.
constexpr auto kStashLifetime = std::chrono::seconds(120);

#include "shell/bridge_script.inc"  // const char* kBridgeScript

// Returns two characters for each byte, so 16 bytes give 32 hex digits.
std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    std::random_device rd;  // still unpredictable enough for a per-process secret
    for (auto& c : raw) c = static_cast<char>(rd());
  }
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  // Reading each char as unsigned keeps the table index within 0 to 15; 0xAF becomes "af", where a
  // negative char would index before the table.
  for (unsigned char c : raw) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty: it would match at each position and the loop would not
// end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
}

// An answer ready to be sent: its kind decides how the page decodes it. Bytes keep the
// binary value's own buffer, so a download is never copied into text.
struct Encoded {
  enum class Kind { Json, Text, Bytes, Error } kind;
  std::string body;
  std::vector<std::uint8_t> bytes = {};
};

// Takes the answer apart: a large text or byte result is moved, never copied.
Encoded encode(Outcome outcome) {
  if (!outcome.is_ok()) return {Encoded::Kind::Error, outcome.error()};
  auto& value = outcome.value();
  // Strings travel as plain text and not as quoted JSON, which is what allows the buffer to be
  // moved.
  if (value.is_string()) return {Encoded::Kind::Text, std::move(value.get_ref<std::string&>())};
  if (value.is_binary())
    return {Encoded::Kind::Bytes, {}, std::move(static_cast<std::vector<std::uint8_t>&>(value.get_binary()))};
  // Invalid UTF-8 becomes the replacement character; with the default handler dump would throw and
  // the answer would be lost.
  return {Encoded::Kind::Json, value.dump(-1, ' ', false, json::error_handler_t::replace)};
}

// The page needs this name beside the MIME type, because text and error answers share
// "text/plain".
const char* outcome_header(Encoded::Kind kind) {
  switch (kind) {
    case Encoded::Kind::Json: return "json";
    case Encoded::Kind::Text: return "text";
    case Encoded::Kind::Bytes: return "bytes";
    default: return "error";
  }
}

const char* outcome_mime(Encoded::Kind kind) {
  switch (kind) {
    case Encoded::Kind::Json: return "application/json";
    case Encoded::Kind::Bytes: return "application/octet-stream";
    default: return "text/plain; charset=utf-8";
  }
}

// Answers a scheme request without copying the body. The buffer moves to the heap, a GBytes points
// into it, and the free function deletes it when the last reference goes, so it lives as long as
// WebKit reads from it. Buffer needs data() and size(): strings and byte vectors both fit.
template <class Buffer>
void finish_scheme_request(WebKitURISchemeRequest* request, unsigned status, const std::string& mime, Buffer bytes,
                           const std::vector<std::pair<std::string, std::string>>& headers) {
  // The move comes before data() is taken, since moving a short string can change the address of
  // its characters.
  auto* holder = new Buffer(std::move(bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(
      holder->data(), holder->size(), [](gpointer p) { delete static_cast<Buffer*>(p); }, holder);
  auto size = static_cast<gint64>(g_bytes_get_size(gbytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  // The stream now holds the bytes, and further down the response holds the stream, so each local
  // reference is dropped once it has been handed on.
  g_bytes_unref(gbytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The header set replaces the content type given above, so it must carry it too.
  soup_message_headers_replace(h, "Content-Type", mime.c_str());
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
  // The response takes ownership of the header set, so it is not freed here.
  webkit_uri_scheme_response_set_http_headers(response, h);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// An error answer is also sent with status 200; the outcome header marks it as a command's error,
// while fail_scheme_request makes the fetch itself fail.
void finish_with_encoded(WebKitURISchemeRequest* request, Encoded encoded) {
  std::vector<std::pair<std::string, std::string>> headers{{"X-Corvalendix-Outcome", outcome_header(encoded.kind)}};
  if (encoded.kind == Encoded::Kind::Bytes)
    return finish_scheme_request(request, 200, outcome_mime(encoded.kind), std::move(encoded.bytes), headers);
  finish_scheme_request(request, 200, outcome_mime(encoded.kind), std::move(encoded.body), headers);
}

// Ends the request as a failed load. The 404 is just the code inside the GError, not a response
// status.
void fail_scheme_request(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(g_quark_from_static_string("corvalendix-scheme"), 404, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The main window stays on the app's own origin; web links open in the system browser.
bool navigation_allowed(std::string_view uri) {
  std::string_view origin(kOrigin);
  if (uri.rfind(origin, 0) == 0 && (uri.size() == origin.size() || uri[origin.size()] == '/')) return true;
  for (std::string_view inline_scheme : {"about:", "blob:", "data:"})
    if (uri.rfind(inline_scheme, 0) == 0) return true;
  return false;
}

// Returning FALSE leaves the decision to WebKit, and TRUE says it was settled here. The user data
// is the automation flag packed into the pointer, not an address.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer automation_flag) {
  bool automation = GPOINTER_TO_INT(automation_flag) != 0;
  // Response decisions are not navigations and keep WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri_c = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = uri_c ? uri_c : "";
  // A WebDriver session may take the view anywhere; nothing else may.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (navigation_allowed(uri) || automation)) return FALSE;
  // New-window requests get here even for the app's own origin, since the test above lets through
  // navigation actions alone. A web link goes to the system browser, and whatever its outcome the
  // view itself does not follow it.
  if (uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      log("shell")->warn("cannot open {} in the system browser: {}", uri, error ? error->message : "unknown error");
      if (error) g_error_free(error);
    }
  } else {
    log("shell")->warn("navigation to {} refused", uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

class WebKitApp;
gboolean on_view_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);

// A handle on one window that may outlive the GTK widgets. window_ and view_ become null when the
// window is destroyed, after which the title, close and destroy methods do nothing or return empty
// text. Its state is unlocked and belongs to the main thread.
class WebWindow final : public Window {
 public:
  WebWindow(WebKitApp& app, std::string label) : app_(app), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  void on_event(std::function<void(const WindowEvent&)> callback) override {
    callbacks_.push_back(std::move(callback));
  }
  void set_title(const std::string& title) override {
    if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  }
  std::string title() const override {
    const char* t = window_ ? gtk_window_get_title(GTK_WINDOW(window_)) : nullptr;
    return t ? t : "";
  }
  void close() override;
  void destroy() override {
    // The widget's "destroy" signal leads to window_destroyed, which clears window_, so a second
    // call does nothing.
    if (window_) gtk_widget_destroy(window_);
  }
  bool is_alive() const override { return window_ != nullptr; }
  void* native_handle() const override { return window_; }

  void fire(const WindowEvent& event) {
    auto callbacks = callbacks_;  // a callback may register another
    for (auto& cb : callbacks) {
      // Catching per callback lets the remaining ones run and keeps exceptions from unwinding
      // through GTK's C frames, which call fire from signal handlers.
      try {
        cb(event);
      } catch (const std::exception& e) {
        log("shell")->error("window event callback failed: {}", e.what());
      }
    }
  }

  WebKitApp& app_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // The URI of the document the view shows, set when a load commits: the view's own URI
  // already names a navigation that is still pending.
  std::string committed_uri_;
  // True from the start of a load until it commits or finishes; make_call refuses calls during
  // that time.
  bool navigating_ = false;
  std::set<std::string> subscriptions_;
  std::vector<std::function<void(const WindowEvent&)>> callbacks_;
};

// Owns the windows, the plug-ins and the web context, and carries each call from page to handler
// and back. windows_ and the window objects have no lock and must be touched on the main thread.
// Backend listeners and stashed answers have their own mutexes, because events and answers may
// come from worker threads; those reach the page through run_on_main.
class WebKitApp final : public App {
 public:
  WebKitApp(std::shared_ptr<const Context> context, StateRegistry states, std::vector<std::unique_ptr<Plugin>> plugins,
            CommandHandler handler, RunOptions options)
      : App(std::move(context), std::move(states), std::make_unique<Runtime>()),
        handler_(std::move(handler)),
        options_(options),
        token_(random_hex(32)) {
    // Built-ins go in first, so a plug-in passed by the application under the same name replaces
    // the built-in one.
    for (auto& p : builtin_plugins()) plugins_.emplace(p->name(), std::move(p));
    for (auto& p : plugins) {
      auto name = p->name();
      plugins_[name] = std::move(p);
    }
  }

  ~WebKitApp() override {
    // The workers go first, because their tasks hold `this` and could still stash answers or post
    // work to the main thread.
    runtime().stop();
    // Sweeps still pending would find the app gone.
    while (g_source_remove_by_user_data(this)) {
    }
  }

  // The webview's own downloads land in the download folder under a free name, never over a file.
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_set_allow_overwrite(download, FALSE);
    g_signal_connect(download, "decide-destination", G_CALLBACK(&WebKitApp::on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer) {
                       log("shell")->warn("download failed: {}", error ? error->message : "unknown error");
                     }),
                     nullptr);
  }

  // Picks the destination before returning, so each path returns TRUE to say that the signal was
  // handled.
  static gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
    auto folder = xdg_user_dir("DOWNLOAD", "Downloads");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) log("shell")->warn("cannot create the download folder {}: {}", folder.string(), ec.message());
    auto target = free_download_path(folder, suggested ? suggested : "");
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(target.c_str(), nullptr, &error);
    if (!uri) {
      log("shell")->warn("cannot name the download {}: {}", target.string(), error ? error->message : "unknown error");
      if (error) g_error_free(error);
      // Without a destination URI the download cannot go on, so it is cancelled rather than left
      // waiting.
      webkit_download_cancel(download);
      return TRUE;
    }
    webkit_download_set_destination(download, uri);
    g_free(uri);
    log("shell")->info("download to {}", target.string());
    return TRUE;
  }

  // Must succeed before run: build_window creates its views in this context, and the setup hook
  // may build windows as soon as the loop starts. Text is returned on failure, nothing on success.
  std::optional<std::string> init_web_context() {
    const auto& id = context().config.identifier;
    auto data_dir = xdg_data_home() / id / "webview";
    auto cache_dir = xdg_cache_home() / id / "webview";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    if (!web_context_) return "cannot create the web context";

    webkit_web_context_register_uri_scheme(web_context_, kScheme, &WebKitApp::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    // Makes WebKit treat pages of this scheme as a secure origin, as it does https, and the next
    // line lets requests to it follow the CORS rules.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    g_signal_connect(web_context_, "download-started", G_CALLBACK(&WebKitApp::on_download_started), this);

    if (options_.automation) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started", G_CALLBACK(&WebKitApp::on_automation_started), this);
    }
    return std::nullopt;
  }

  // --- App -----------------------------------------------------------------------------

  void run_on_main(std::function<void()> fn) override {
    // On the thread that owns the main context GLib calls the function at once, before this method
    // returns; from other threads it is queued. Boxing it on the heap serves both cases, and the
    // destroy callback frees the box either way.
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto& f = *static_cast<std::function<void()>*>(p);
          // An exception must not pass through GLib's C frames.
          try {
            f();
          } catch (const std::exception& e) {
            log("shell")->error("main-thread work failed: {}", e.what());
          }
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }

  void emit(const std::string& event, const json& payload) override { emit_filtered(nullptr, event, payload); }

  void emit_to(const std::string& window_label, const std::string& event, const json& payload) override {
    emit_filtered(&window_label, event, payload);
  }

  // Several listeners may share an event and are called in the order they were added. There is no
  // removal.
  void listen(const std::string& event, EventListener listener) override {
    std::lock_guard lock(listeners_mutex_);
    backend_listeners_.emplace(event, std::move(listener));
  }

  void subscribe(const std::string& webview_label, const std::string& event) override {
    // An unknown label is ignored, so a window that closed in the meantime is no error. No lock is
    // taken: call it on the main thread.
    if (auto w = find(webview_label)) w->subscriptions_.insert(event);
  }
  void unsubscribe(const std::string& webview_label, const std::string& event) override {
    if (auto w = find(webview_label)) w->subscriptions_.erase(event);
  }

  WindowPtr get_window(const std::string& label) override { return find(label); }

  std::vector<WindowPtr> windows() override {
    std::vector<WindowPtr> out;
    for (auto& [label, w] : windows_) out.push_back(w);
    return out;
  }

  WindowPtr build_window(const WindowConfig& config, std::string* error) override;

  void quit() override {
    // Works on a copy, because destroying a window erases it from windows_ and would invalidate
    // the iterator.
    auto all = windows_;
    for (auto& [label, w] : all) w->destroy();
    // Without an open window no destroy signal would end the loop, so it is ended here. The level
    // test matters because gtk_main_quit needs a running loop.
    if (windows_.empty() && gtk_main_level() > 0) gtk_main_quit();
  }

  // --- running -------------------------------------------------------------------------

  void run(SetupHook setup) {
    setup_ = std::move(setup);
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer self) -> gboolean {
          static_cast<WebKitApp*>(self)->run_setup();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    gtk_main();
  }

  // Order matters here. The document's answers are dropped first, then the handle is emptied and
  // leaves the map, so callbacks see a dead window that is no longer listed. The emptiness test
  // comes last, so a callback that opens another window keeps the program running.
  void window_destroyed(WebWindow& w) {
    auto keep = find(w.label_);  // hold the handle while callbacks run
    forget_document(w.label_);
    w.window_ = nullptr;
    w.view_ = nullptr;
    windows_.erase(w.label_);
    w.fire(WindowEvent{WindowEvent::Kind::Destroyed});
    if (windows_.empty()) gtk_main_quit();
  }

  std::shared_ptr<WebWindow> find(const std::string& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }

  std::shared_ptr<WebWindow> find_by_view(WebKitWebView* view) {
    for (auto& [label, w] : windows_)
      if (w->view_ == view) return w;
    return nullptr;
  }

  const std::string& token() const { return token_; }
  bool automation() const { return options_.automation; }

 private:
  void run_setup() {
    // Plug-ins are set up in name order, all before the product's hook, so windows built by the
    // hook find them ready.
    for (auto& [name, plugin] : plugins_) plugin->setup(*this);
    if (!setup_) return;
    std::optional<std::string> error;
    try {
      error = setup_(*this);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (error) {
      std::fprintf(stderr, "Failed to setup app: %s\n", error->c_str());
      // Ends the process with status 1 from inside the main loop; the app object's destructor does
      // not run.
      std::exit(1);
    }
  }

  // Sends one event to subscribed windows and to backend listeners. The script is built once on
  // the calling thread and run on the main one; the listeners run on the calling thread. A null
  // label means no window filter.
  void emit_filtered(const std::string* window_label, const std::string& event, const json& payload) {
    std::string script;
    try {
      // Event "tick" with payload {"n":1} ends in __event("tick",{"n":1}). The leading && makes
      // the script do nothing in a document without the bridge object. The event name is dumped
      // strictly, so invalid UTF-8 in it throws and the event is dropped.
      script = "window.__CORVALENDIX__&&window.__CORVALENDIX__.__event(" + json(event).dump() + "," +
               payload.dump(-1, ' ', false, json::error_handler_t::replace) + ");";
    } catch (const std::exception& e) {
      log("shell")->error("cannot emit {}: {}", event, e.what());
      return;
    }
    // The label is copied, since the caller's string may be gone when the closure runs.
    auto deliver = [this, label = window_label ? std::optional<std::string>(*window_label) : std::nullopt, event,
                    script = std::move(script)] {
      for (auto& [l, w] : windows_) {
        if (label && l != *label) continue;
        if (!w->view_ || !w->subscriptions_.count(event)) continue;
        webkit_web_view_evaluate_javascript(w->view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
      }
    };
    run_on_main(std::move(deliver));
    std::vector<EventListener> matching;
    {
      // Matching listeners are copied under the lock and called without it, so a listener may
      // itself call listen or emit without deadlocking.
      std::lock_guard lock(listeners_mutex_);
      auto [b, e] = backend_listeners_.equal_range(event);
      for (auto it = b; it != e; ++it) matching.push_back(it->second);
    }
    for (auto& l : matching) l(event, payload);
  }

  // --- invoke ----------------------------------------------------------------------------

  // Routes one call: the permission check, then the plug-in it names or the product handler.
  void route(InvokeCall call, const Responder& responder) {
    // Whatever the check, a plug-in or the handler throws becomes a rejection. If the call was
    // answered before the throw, the Responder ignores this second answer.
    try {
      const auto& ctx = context();
      // The check comes before the plug-in lookup, so a refused call gets the refusal text whether
      // or not its target exists. Without an authority no check is made.
      if (ctx.authority) {
        if (auto refusal = ctx.authority->check(call)) return responder.reject(*refusal);
      }
      const std::string& cmd = call.command;
      if (cmd.rfind("plugin:", 0) == 0) {
        auto bar = cmd.find('|');
        // "plugin:" is 7 characters long. In "plugin:fs|read" the bar is at 9, so the name is the
        // 2 characters "fs" and the command is "read". Without a bar the rest is the name and the
        // command is empty.
        std::string plugin_name = cmd.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
        std::string command = bar == std::string::npos ? "" : cmd.substr(bar + 1);
        auto it = plugins_.find(plugin_name);
        if (it == plugins_.end()) return responder.reject("plugin " + plugin_name + " not found");
        // False means that the plug-in does not know the command and has not answered. After true
        // the answer may still come later, from a copy of the responder.
        if (!it->second->handle(*this, call, command, responder)) responder.reject("Command " + command + " not found");
        return;
      }
      if (!handler_ || !handler_(*this, call, responder)) responder.reject("Command " + cmd + " not found");
    } catch (const std::exception& e) {
      responder.reject(e.what());
    } catch (...) {
      responder.reject("command failed with an unknown error");
    }
  }

  std::optional<InvokeCall> make_call(WebKitWebView* view, std::string_view text, std::string* error) {
    // Tested before parsing, so text from a view without a window is not parsed at all.
    if (!find_by_view(view)) {
      *error = "the calling view belongs to no window";
      return std::nullopt;
    }
    auto parsed = parse_invoke_message(text, token_);
    if (auto* e = std::get_if<std::string>(&parsed)) {
      *error = *e;
      return std::nullopt;
    }
    return make_call(view, std::move(std::get<InvokeMessage>(parsed)), error);
  }

  // The call of a message already parsed (off the main thread for a large one), from the
  // document the view has committed.
  std::optional<InvokeCall> make_call(WebKitWebView* view, InvokeMessage message, std::string* error) {
    // Looked up here even if the view was known before: the window may have closed while a large
    // message was being read.
    auto window = find_by_view(view);
    if (!window) {
      *error = "the calling view belongs to no window";
      return std::nullopt;
    }
    // Between a navigation's start and its commit, no document of the view can be told apart
    // from the one that is leaving: nothing runs then.
    if (window->navigating_) {
      *error = "the page is navigating: the call is refused";
      return std::nullopt;
    }
    // A window holds one view, so its label serves for both the window and the webview. The URL is
    // the committed document's, as recorded by on_load_changed.
    return InvokeCall{std::move(message.cmd), std::move(message.args),
                      CallOrigin{window->label_, window->label_, window->committed_uri_},
                      std::move(message.repeated_keys)};
  }

  // The document a call came from: its window and that window's load count when it was made.
  struct Document {
    std::string label;
    std::uint64_t generation = 0;
  };

  Document current_document(const std::string& label) {
    std::lock_guard lock(stash_mutex_);
    // A label not seen before gets the count 0.
    return {label, generations_[label]};
  }

  // Keeps a large answer until the page fetches it by its reference. An answer for a
  // document that has gone is dropped at once; nothing is referenced then.
  std::optional<std::string> stash(const Document& owner, Encoded encoded) {
    // The same lock guards the count and the stash. An answer is thus either stored before
    // forget_document runs and erased by it, or finds the count changed here.
    std::lock_guard lock(stash_mutex_);
    auto now = std::chrono::steady_clock::now();
    drop_expired(now);
    // A call made at count 3 whose page reloads meets count 4 here, and its answer is dropped.
    if (generations_[owner.label] != owner.generation) {
      log("shell")->info("dropped an answer of {} bytes: its page has gone",
                         encoded.kind == Encoded::Kind::Bytes ? encoded.bytes.size() : encoded.body.size());
      return std::nullopt;
    }
    auto ref = random_hex(16);
    stash_.emplace(ref, Stashed{std::move(encoded), now, owner.label});
    // An answer the page never fetches is freed when its time is up, even if nothing else comes.
    g_timeout_add_seconds(
        static_cast<guint>(kStashLifetime.count()) + 1,
        [](gpointer self) -> gboolean {
          // The timer fires one second past the lifetime, at 121 for 120, because drop_expired
          // keeps an entry whose age is exactly the lifetime. It sweeps the whole stash, so an
          // answer that was already fetched needs no timer cancelled.
          auto* app = static_cast<WebKitApp*>(self);
          std::lock_guard lock(app->stash_mutex_);
          app->drop_expired(std::chrono::steady_clock::now());
          return G_SOURCE_REMOVE;
        },
        this);
    return ref;
  }

  // Called with stash_mutex_ held.
  void drop_expired(std::chrono::steady_clock::time_point now) {
    for (auto it = stash_.begin(); it != stash_.end();)
      it = now - it->second.made > kStashLifetime ? stash_.erase(it) : std::next(it);
  }

  std::optional<Encoded> take_stashed(const std::string& ref, const std::string& label) {
    std::lock_guard lock(stash_mutex_);
    auto it = stash_.find(ref);
    // A reference owned by another window looks the same as one that does not exist.
    if (it == stash_.end() || it->second.owner != label) return std::nullopt;
    auto out = std::move(it->second.encoded);
    // An answer can be fetched once; a second request for it finds nothing.
    stash_.erase(it);
    return out;
  }

  // The window's document is leaving (a navigation or reload started, or the window went):
  // the answers it never fetched are freed, and those still being made are dropped.
  void forget_document(const std::string& label) {
    std::lock_guard lock(stash_mutex_);
    // Raised even when nothing is stashed, because commands still running hold the old count and
    // their large answers must be refused when they arrive.
    ++generations_[label];
    std::size_t dropped = 0;
    for (auto it = stash_.begin(); it != stash_.end();) {
      if (it->second.owner != label) {
        ++it;
        continue;
      }
      it = stash_.erase(it);
      ++dropped;
    }
    if (dropped) log("shell")->info("dropped {} answers their page never fetched: it has gone", dropped);
  }

  // Tracks which document the view shows. A load start drops the old document's answers and blocks
  // calls, a commit records the new URI and unblocks them, and other events such as redirects
  // change nothing.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer user_data) {
    auto* w = static_cast<WebWindow*>(user_data);
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        w->navigating_ = true;
        w->app_.forget_document(w->label_);
        break;
      case WEBKIT_LOAD_COMMITTED: {
        const char* uri = webkit_web_view_get_uri(view);  // the committed one at this point
        w->committed_uri_ = uri ? uri : "";
        w->navigating_ = false;
        break;
      }
      case WEBKIT_LOAD_FINISHED:  // also after a load that failed before it committed
        // committed_uri_ is left alone: after a load that never committed, the last committed URI
        // still stands.
        w->navigating_ = false;
        break;
      default: break;
    }
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) {
    static_cast<WebKitApp*>(user_data)->handle_scheme_request(request);
  }

  void handle_scheme_request(WebKitURISchemeRequest* request);
  void handle_scheme_invoke(WebKitURISchemeRequest* request);

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user_data) {
    auto* self = static_cast<WebKitApp*>(user_data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->context().config.product_name.c_str());
    const auto& v = self->context().config.semver;
    webkit_application_info_set_version(info, v.major, v.minor, v.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // A session asking for a view gets one that exists, the first in label order, instead of a new
    // window. Null is returned when no window has a view.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                       auto* app = static_cast<WebKitApp*>(data);
                       for (auto& [label, w] : app->windows_)
                         if (w->view_) return w->view_;
                       return nullptr;
                     }),
                     self);
  }

  friend gboolean on_view_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);

  std::map<std::string, std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  SetupHook setup_;
  RunOptions options_;
  // 64 hex digits, made once per process. build_window writes it into the bridge script, and each
  // incoming message is parsed against it.
  std::string token_;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::shared_ptr<WebWindow>> windows_;
  std::mutex listeners_mutex_;
  std::multimap<std::string, EventListener> backend_listeners_;
  struct Stashed {
    Encoded encoded;
    std::chrono::steady_clock::time_point made;
    std::string owner;  // the window label
  };
  // Guards both stash_ and generations_, which must be read and changed together.
  std::mutex stash_mutex_;
  std::map<std::string, Stashed> stash_;
  // Entries are never erased: a window rebuilt under an old label continues the count, so answers
  // for its predecessor cannot match it by starting again at 0.
  std::map<std::string, std::uint64_t> generations_;
};

void WebWindow::close() {
  if (!window_) return;
  // Goes through the same close request as the window's close button.
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  // gdk_event_free releases the event's window, so the event needs a reference of its own. A
  // widget without a GdkWindow yet gives null.
  event->any.window = gdk_window ? GDK_WINDOW(g_object_ref(gdk_window)) : nullptr;
  event->any.send_event = TRUE;
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// User data of the message signal, freed with the connection. It holds the label rather than a
// window pointer, so a message that arrives after the window has gone finds nothing instead of a
// stale object.
struct MessageTarget {
  WebKitApp* app;
  std::string label;
};

gboolean on_view_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer user_data) {
  auto* target = static_cast<MessageTarget*>(user_data);
  WebKitApp& app = *target->app;
  auto window = app.find(target->label);
  // A message that is not a string is treated as empty text. The returned copy belongs to this
  // function and is freed below; g_free accepts null.
  char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  std::string text = raw ? raw : "";
  g_free(raw);

  // The answer may come long after this handler returns, so the context and the reply are each
  // held by a reference. `send` releases both, and the Responder delivers once, so that happens
  // once.
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  webkit_script_message_reply_ref(reply);
  // The document is noted before the command runs. If the page reloads meanwhile, stash sees the
  // difference and refuses the answer.
  Responder responder([&app, js, reply, owner = app.current_document(target->label)](Outcome outcome) {
    // May run on any thread: encode here, hand the finished text to the main thread.
    auto encoded = encode(std::move(outcome));
    std::string envelope;
    // A reply string cannot carry bytes, and a large one is slower than a scheme fetch.
    if (encoded.kind != Encoded::Kind::Error &&
        (encoded.kind == Encoded::Kind::Bytes || encoded.body.size() > kLargeAnswer)) {
      // The page gets {"ok":true,"ref":...} and fetches the body from "/__ipc__/result/" plus that
      // reference. Text or JSON of exactly 1048576 bytes still goes inline; one byte more is
      // stashed. Errors stay inline at any size.
      if (auto ref = app.stash(owner, std::move(encoded)))
        envelope = json{{"ok", true}, {"ref", *ref}}.dump();
      else
        encoded = {Encoded::Kind::Error, "the page that made the call has gone"};
    }
    // The envelope already holds the reference, so there is nothing to add.
    if (!envelope.empty()) {
    } else if (encoded.kind == Encoded::Kind::Error) {
      envelope = json{{"ok", false}, {"error", encoded.body}}.dump(-1, ' ', false, json::error_handler_t::replace);
    } else if (encoded.kind == Encoded::Kind::Text) {
      envelope = json{{"ok", true}, {"value", encoded.body}}.dump(-1, ' ', false, json::error_handler_t::replace);
    } else {
      // The body is JSON text already and is spliced in unparsed: {"a":1} becomes
      // {"ok":true,"value":{"a":1}}.
      envelope = "{\"ok\":true,\"value\":" + encoded.body + "}";
    }
    auto send = [js, reply, envelope = std::move(envelope)] {
      // The bytes borrow the envelope's memory without copying, so the closure that owns the
      // envelope must live until they are released.
      GBytes* bytes = g_bytes_new_static(envelope.data(), envelope.size());
      JSCValue* answer = jsc_value_new_string_from_bytes(js, bytes);
      g_bytes_unref(bytes);
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    };
    // An inline command answers on the main thread already: no trip through the main loop.
    if (g_main_context_is_owner(g_main_context_default())) return send();
    // On other threads the reply is queued, because the JavaScript context and the reply object
    // are used on the main thread alone.
    app.run_on_main(std::move(send));
  });

  // Checked after the responder exists, so that this refusal also goes through it and releases the
  // references taken above.
  if (!window || !window->view_) {
    responder.reject("the calling view belongs to no window");
    return TRUE;
  }
  std::string error;
  auto call = app.make_call(window->view_, text, &error);
  if (!call) {
    responder.reject(error);
    return TRUE;
  }
  app.route(std::move(*call), responder);
  return TRUE;
}

// Serves three kinds of request under the app's scheme: a posted invoke message, the fetch of a
// stashed answer, and otherwise an asset. The two "/__ipc__/" forms are tested first, so an asset
// at those paths would not be reached.
void WebKitApp::handle_scheme_request(WebKitURISchemeRequest* request) {
  const char* path_c = webkit_uri_scheme_request_get_path(request);
  std::string path = path_c ? path_c : "/";
  if (path == "/__ipc__/invoke") return handle_scheme_invoke(request);
  if (path.rfind("/__ipc__/result/", 0) == 0) {
    // Only the view whose call made the answer may fetch it.
    auto window = find_by_view(webkit_uri_scheme_request_get_web_view(request));
    // 16 is the length of "/__ipc__/result/", so what remains is the reference.
    auto stashed = window ? take_stashed(path.substr(16), window->label_) : std::nullopt;
    if (!stashed) return fail_scheme_request(request, "no such result");
    return finish_with_encoded(request, std::move(*stashed));
  }
  auto provider = context().assets;
  if (!provider) return fail_scheme_request(request, "no assets");
  const char* uri_c = webkit_uri_scheme_request_get_uri(request);
  std::string uri = uri_c ? uri_c : "";
  // The raw path keeps its percent-escapes; the provider decodes it.
  std::string raw_path = path;
  if (auto scheme_end = uri.find("://"); scheme_end != std::string::npos) {
    auto slash = uri.find('/', scheme_end + 3);
    raw_path = slash == std::string::npos ? "/" : uri.substr(slash);
  }
  // The request is finished after this callback returns, so it is held until the main-thread
  // closure has answered it.
  g_object_ref(request);
  runtime().spawn_blocking([this, request, provider, raw_path] {
    // Loading runs on the blocking pool; the closure then carries the result back, as the request
    // is finished on the main thread.
    auto asset = provider->serve(raw_path);
    run_on_main([request, asset = std::move(asset)]() mutable {
      if (asset) {
        finish_scheme_request(request, 200, asset->mime_type, std::move(asset->bytes), {});
      } else {
        fail_scheme_request(request, "not found");
      }
      g_object_unref(request);
    });
  });
}

// Takes an invoke message as a POST body. The body is read and parsed on the blocking pool, the
// call is made and routed on the main thread, and the answer finishes the same request. The body
// stream is owned here and is released on each path.
void WebKitApp::handle_scheme_invoke(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!view || !method || std::string_view(method) != "POST" || !body) {
    if (body) g_object_unref(body);
    return fail_scheme_request(request, "invalid invoke request");
  }
  g_object_ref(request);
  // Keeps the view's address from being reused while the body is read, since make_call finds the
  // window by comparing that pointer.
  g_object_ref(view);
  // Read the body off the main thread; route on it, where inline commands must run.
  runtime().spawn_blocking([this, request, view, body] {
    std::string text;
    char buffer[64 * 1024];
    GError* error = nullptr;
    for (;;) {
      gssize n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, &error);
      // Zero is the end of the stream and a negative count is a failure; the error set by the read
      // tells them apart after the loop.
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    std::string read_error;
    if (error) {
      // Copied before the error that owns the text is freed.
      read_error = error->message;
      g_error_free(error);
    }
    g_object_unref(body);
    // A large argument is parsed here too, so the main thread never holds it.
    std::variant<InvokeMessage, std::string> parsed = read_error;
    // The variant starts out holding the read error, so after a failed read it already carries the
    // rejection text and parsing is skipped.
    if (read_error.empty()) parsed = parse_invoke_message(text, token_);
    // Releases the raw text before the parsed message waits for the main thread.
    text = {};
    run_on_main([this, request, view, parsed = std::move(parsed)]() mutable {
      Responder responder([this, request](Outcome outcome) {
        // A shared pointer keeps the closure copyable, as std::function requires, without copying
        // the body, and lets the inner const lambda move out of it.
        auto encoded = std::make_shared<Encoded>(encode(std::move(outcome)));
        run_on_main([request, encoded] {
          finish_with_encoded(request, std::move(*encoded));
          // Drops the reference taken at the start. The Responder delivers once, also when its
          // last copy is dropped unanswered, so the request is finished and released once.
          g_object_unref(request);
        });
      });
      std::string error_text;
      std::optional<InvokeCall> call;
      if (auto* message = std::get_if<InvokeMessage>(&parsed))
        call = make_call(view, std::move(*message), &error_text);
      else
        error_text = std::get<std::string>(parsed);
      // The view was needed just for the lookup in make_call.
      g_object_unref(view);
      if (!call) return responder.reject(error_text.empty() ? "invalid invoke request" : error_text);
      route(std::move(*call), responder);
    });
  });
}

// Creates, registers and loads one window; call it on the main thread, after init_web_context. A
// label in use gives null and an error text, because labels are the keys for messages, events and
// answers. The new window is in windows_ before its first load begins.
WindowPtr WebKitApp::build_window(const WindowConfig& config, std::string* error) {
  if (windows_.count(config.label)) {
    if (error) *error = "a window with the label `" + config.label + "` already exists";
    return nullptr;
  }
  auto w = std::make_shared<WebWindow>(*this, config.label);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string bridge = kBridgeScript;
  replace_all(bridge, "@TOKEN@", token_);
  // Dumping the label as JSON escapes it, and the substr strips the outer quotes so that it fits
  // inside a quoted string in the script: a"b becomes a\"b.
  replace_all(bridge, "@WINDOW_LABEL@", json(config.label).dump().substr(1, json(config.label).dump().size() - 2));
  replace_all(bridge, "@ORIGIN@", kOrigin);
  // The pages the window's grants cover; the script itself checks the exact rule (WebKit's
  // own list ignores ports), so no other document ever sees the token.
  std::optional<std::vector<std::string>> granted;
  if (context().authority) granted = context().authority->page_patterns(config.label);
  // The quotes are part of the placeholder, so the string literal is replaced by a real array such
  // as ["a","b"], or by null when there is no authority.
  replace_all(bridge, "\"@PATTERNS@\"", granted ? json(*granted).dump() : "null");
  std::string all_scripts = bridge;
  // The newline ends a trailing line comment and the semicolon an unfinished statement, so one
  // script cannot run into the next. The bridge comes first, and later scripts may rely on it.
  for (const auto& s : context().global_scripts) all_scripts += "\n;" + s;
  std::vector<const gchar*> allow_list;
  if (granted) {
    // The list holds pointers into `granted`, which must stay unchanged until the script object is
    // made. The null entry ends the list.
    for (const auto& p : *granted) allow_list.push_back(p.c_str());
    allow_list.push_back(nullptr);
  }
  // Injected into the top frame alone and at document start, so the bridge is there before the
  // page's own scripts run.
  WebKitUserScript* script = webkit_user_script_new(all_scripts.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                    granted ? allow_list.data() : nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  auto* target = new MessageTarget{this, config.label};
  // Connected before the handler is registered on the next statement, so no message can arrive
  // without a receiver. The signal's detail must equal the registered name.
  g_signal_connect_data(
      content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
      G_CALLBACK(on_view_message), target, [](gpointer p, GClosure*) { delete static_cast<MessageTarget*>(p); },
      GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);

  // These properties can be set at construction only, which is why the view is made through
  // g_object_new.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                            content, "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                            nullptr));
  g_object_unref(content);
  if (options_.automation) {
    // A WebDriver session closes windows through the view; there is no user to ask then.
    g_signal_connect(view, "close",
                     G_CALLBACK(+[](WebKitWebView*, gpointer data) { static_cast<WebWindow*>(data)->destroy(); }),
                     w.get());
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(&WebKitApp::on_load_changed), w.get());
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), GINT_TO_POINTER(options_.automation ? 1 : 0));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // The variable's presence counts, not its value: setting it to an empty string also turns the
  // tools on.
  webkit_settings_set_enable_developer_extras(settings, std::getenv("CORVALENDIX_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, std::getenv("CORVALENDIX_CONSOLE") != nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  if (config.min_width || config.min_height) {
    GdkGeometry hints{};
    // Either bound may be given alone; the other becomes 0.
    hints.min_width = config.min_width.value_or(0);
    hints.min_height = config.min_height.value_or(0);
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  const auto& icon = context().default_window_icon;
  // GdkPixbuf gets no buffer length and reads height rows of width * 4 bytes, so the size must
  // match exactly: a 32 by 32 icon needs 4096 bytes. Other icons are skipped.
  if (icon.width && icon.rgba.size() == std::size_t(icon.width) * icon.height * 4) {
    // The pixbuf borrows the pixels and has no free function, so the context's icon data must
    // outlive it.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                                 int(icon.height), int(icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
    g_object_unref(pixbuf);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  // Filled in and registered before the signals and the load below, because load events, messages
  // and scheme requests look the window up by label or view.
  w->window_ = window;
  w->view_ = view;
  windows_[config.label] = w;

  WebWindow* raw = w.get();
  // Callbacks get a const event but can veto through the flag that prevent_close points to. TRUE
  // keeps the window open; FALSE lets GTK go on to destroy it.
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* win = static_cast<WebWindow*>(data);
                     WindowEvent event{WindowEvent::Kind::CloseRequested};
                     win->fire(event);
                     return *event.prevent_close ? TRUE : FALSE;
                   }),
                   raw);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* win = static_cast<WebWindow*>(data);
                     win->app_.window_destroyed(*win);
                   }),
                   raw);
  // FALSE here and in the two handlers below lets GTK continue with its own handling of the event.
  g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<WebWindow*>(data)->fire(WindowEvent{WindowEvent::Kind::Focused});
                     return FALSE;
                   }),
                   raw);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<WebWindow*>(data)->fire(WindowEvent{WindowEvent::Kind::Unfocused});
                     return FALSE;
                   }),
                   raw);
  // GTK also sends this event when the window moves, so Resized can fire without a change of size.
  g_signal_connect(window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<WebWindow*>(data)->fire(WindowEvent{WindowEvent::Kind::Resized});
                     return FALSE;
                   }),
                   raw);

  // Ctrl+Q is the close button by another road: the same delete-event, so the page can ask first.
  GtkAccelGroup* accel = gtk_accel_group_new();
  GClosure* close = g_cclosure_new(
      G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) -> gboolean {
        gtk_window_close(GTK_WINDOW(data));
        return TRUE;
      }),
      window, nullptr);
  // The accelerator group takes over the closure, and the window keeps the group once it is added,
  // so just the local group reference is dropped.
  gtk_accel_group_connect(accel, GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags(0), close);
  gtk_window_add_accel_group(GTK_WINDOW(window), accel);
  g_object_unref(accel);

  std::string url = std::string(kOrigin) + "/" + (config.url.empty() ? "" : config.url);
  webkit_web_view_load_uri(view, url.c_str());
  gtk_widget_show_all(window);
  return w;
}

}  // namespace

// Starts the application and blocks until its main loop ends, returning nothing then or an error
// text if it could not start. The context and the display are checked first, before the builder's
// states, plug-ins and handler are moved out; after that the builder has nothing left for a second
// run.
std::optional<std::string> Builder::run(std::shared_ptr<const Context> context) {
  if (!context) return std::string("no application context");
  if (!gtk_init_check(nullptr, nullptr)) return std::string("cannot open a display (is DISPLAY set?)");
  auto app = std::make_unique<WebKitApp>(std::move(context), std::move(states_), std::move(plugins_),
                                         std::move(handler_), options_);
  if (auto error = app->init_web_context()) return error;
  app->run(std::move(setup_));
  return std::nullopt;
}

}  // namespace shell
