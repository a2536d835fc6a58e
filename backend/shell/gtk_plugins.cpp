// The plug-ins that need the toolkit: window control and native dialogs. GTK stays in the
// shell; these run on the main thread, where the shell calls every plug-in.
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>

#include "shell/gtk_plugins.hpp"
#include "shell/logging.hpp"

namespace shell {

namespace {

// A key that is missing, or that holds another type, gives the fallback, so a number under "title"
// counts as no title. No error is reported for it.
std::string opt_text(const json& args, const char* key, std::string fallback = {}) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Only JSON true and false count: 1 or "true" gives the fallback.
bool opt_bool(const json& args, const char* key, bool fallback = false) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// The window a call names by `label`, else the calling window.
WindowPtr target_window(App& app, const InvokeCall& call) {
  std::string label = opt_text(call.args, "label", call.origin.window_label);
  return app.get_window(label);
}

json rect_size(int w, int h) { return json{{"width", w}, {"height", h}}; }
json rect_pos(int x, int y) { return json{{"x", x}, {"y", y}}; }

// GDK measures monitors in application pixels, so position and size are multiplied by the scale to
// give device pixels: a 1920x1080 geometry at scale 2 is reported as 3840x2160. A null monitor
// becomes JSON null, which callers rely on when there is no display or no match.
json monitor_json(GdkMonitor* m) {
  if (!m) return nullptr;
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  int scale = gdk_monitor_get_scale_factor(m);
  // GDK may know no model name and return null, hence the empty string in the answer below.
  const char* model = gdk_monitor_get_model(m);
  return json{{"name", model ? model : ""},
              {"position", rect_pos(r.x * scale, r.y * scale)},
              {"size", rect_size(r.width * scale, r.height * scale)},
              {"scaleFactor", scale}};
}

// Answers in two stages. Commands about the display or the list of windows come first and need no
// target window; the rest pass a list of known names, then the window look-up, then a branch of
// their own. A true result means the responder was used, by resolve or reject; false means the
// command was left unanswered.
class WindowPlugin final : public Plugin {
 public:
  std::string name() const override { return "window"; }

  bool handle(App& app, const InvokeCall& call, std::string_view command, const Responder& r) override {
    // May be null, so every use below tests it: the monitor list is then empty and single monitors
    // are null.
    GdkDisplay* display = gdk_display_get_default();
    if (command == "get_all_windows") {
      json labels = json::array();
      for (auto& w : app.windows()) labels.push_back(w->label());
      return r.resolve(labels), true;
    }
    if (command == "available_monitors") {
      json list = json::array();
      for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i)
        list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
      return r.resolve(list), true;
    }
    if (command == "primary_monitor") return r.resolve(monitor_json(display ? gdk_display_get_primary_monitor(display) : nullptr)), true;
    if (command == "monitor_from_point") {
      // The page may send fractions; conversion to int drops them, so 10.9 becomes 10. A missing
      // coordinate counts as 0.
      int x = call.args.value("x", 0.0), y = call.args.value("y", 0.0);
      return r.resolve(monitor_json(display ? gdk_display_get_monitor_at_point(display, x, y) : nullptr)), true;
    }
    if (command == "cursor_position") {
      // Without a display or a seat the answer stays at 0, 0.
      int x = 0, y = 0;
      if (GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr)
        gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
      return r.resolve(rect_pos(x, y)), true;
    }

    // This list is checked before the window is looked up, so an unknown command returns false
    // instead of being rejected with "window not found". A new window command needs both an entry
    // here and a branch below.
    static const std::string_view kWindowCommands[] = {
        "current_monitor", "scale_factor", "theme", "title", "inner_position", "outer_position", "inner_size",
        "outer_size", "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
        "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "center",
        "close", "destroy", "internal_toggle_maximize", "request_user_attention", "set_decorations", "set_title"};
    bool known = false;
    for (auto c : kWindowCommands) known = known || c == command;
    if (!known) return false;

    auto window = target_window(app, call);
    // The native handle is used from here on, so a missing or dead window has to be turned away
    // first.
    if (!window || !window->is_alive()) return r.reject("window not found"), true;
    auto* gw = GTK_WINDOW(window->native_handle());
    // A widget has no GdkWindow until it is realized. The state then counts as 0, so the commands
    // that test state bits, such as is_fullscreen and is_minimized, answer false, and
    // current_monitor answers null.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gw));
    GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gw));

    if (command == "current_monitor")
      return r.resolve(monitor_json(display && gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr)), true;
    if (command == "scale_factor") return r.resolve(scale), true;
    if (command == "theme") {
      // g_object_get writes a gboolean, which is as wide as an int, so the variable must not be a
      // C++ bool. The answer follows this one setting and does not look at the theme's name.
      gboolean dark = FALSE;
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      return r.resolve(dark ? "dark" : "light"), true;
    }
    if (command == "title") return r.resolve(window->title()), true;
    // Both names give the same GTK position, scaled to device pixels: 100, 50 at scale 2 is
    // answered as 200, 100.
    if (command == "inner_position" || command == "outer_position") {
      int x = 0, y = 0;
      gtk_window_get_position(gw, &x, &y);
      return r.resolve(rect_pos(x * scale, y * scale)), true;
    }
    // As with the position, inner and outer share one GTK value, scaled the same way.
    if (command == "inner_size" || command == "outer_size") {
      int w = 0, h = 0;
      gtk_window_get_size(gw, &w, &h);
      return r.resolve(rect_size(w * scale, h * scale)), true;
    }
    if (command == "is_always_on_top") return r.resolve(bool(state & GDK_WINDOW_STATE_ABOVE)), true;
    if (command == "is_closable") return r.resolve(bool(gtk_window_get_deletable(gw))), true;
    if (command == "is_decorated") return r.resolve(bool(gtk_window_get_decorated(gw))), true;
    if (command == "is_enabled") return r.resolve(bool(gtk_widget_get_sensitive(GTK_WIDGET(gw)))), true;
    if (command == "is_focused") return r.resolve(bool(gtk_window_is_active(gw))), true;
    if (command == "is_fullscreen") return r.resolve(bool(state & GDK_WINDOW_STATE_FULLSCREEN)), true;
    // One GTK property, resizable, answers both questions.
    if (command == "is_maximizable" || command == "is_resizable") return r.resolve(bool(gtk_window_get_resizable(gw))), true;
    if (command == "is_maximized") return r.resolve(bool(gtk_window_is_maximized(gw))), true;
    if (command == "is_minimizable") return r.resolve(true), true;
    if (command == "is_minimized") return r.resolve(bool(state & GDK_WINDOW_STATE_ICONIFIED)), true;
    if (command == "is_visible") return r.resolve(bool(gtk_widget_get_visible(GTK_WIDGET(gw)))), true;
    if (command == "center") {
      // CENTER_ALWAYS would keep centring the window whenever its size changes. Going back to NONE
      // ends that rule, so the user's own placement is kept afterwards.
      gtk_window_set_position(gw, GTK_WIN_POS_CENTER_ALWAYS);
      gtk_window_set_position(gw, GTK_WIN_POS_NONE);
      return r.resolve(), true;
    }
    if (command == "close") return window->close(), r.resolve(), true;
    if (command == "destroy") {
      // Answer first: the page that asked may be gone once the window is.
      r.resolve();
      window->destroy();
      return true;
    }
    if (command == "internal_toggle_maximize") {
      // Maximizing is a request to the window manager, which may carry it out later. The answer
      // does not wait for it, so is_maximized can still give the old state right after this call.
      if (gtk_window_is_maximized(gw)) gtk_window_unmaximize(gw);
      else gtk_window_maximize(gw);
      return r.resolve(), true;
    }
    if (command == "request_user_attention") {
      // Anything but null sets the hint, whatever its type, even false; null or a missing value
      // clears it.
      gtk_window_set_urgency_hint(gw, !call.args.value("value", json(nullptr)).is_null());
      return r.resolve(), true;
    }
    if (command == "set_decorations") {
      // A call without a boolean value turns decorations on.
      gtk_window_set_decorated(gw, opt_bool(call.args, "value", true));
      return r.resolve(), true;
    }
    if (command == "set_title") {
      window->set_title(opt_text(call.args, "value"));
      return r.resolve(), true;
    }
    // Every name in the list has returned by now, so this is reached only if a name is added there
    // without a branch.
    return false;
  }
};

// Granted plug-ins that this desktop does not offer: they answer plainly instead of pretending.
class UnsupportedPlugin final : public Plugin {
 public:
  explicit UnsupportedPlugin(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  bool handle(App&, const InvokeCall&, std::string_view command, const Responder& r) override {
    // For the plug-in "tray" and a command "new" the text reads "plugin:tray|new is not supported
    // on this platform". The rejection is itself an answer, so the result is true for any command.
    r.reject("plugin:" + name_ + "|" + std::string(command) + " is not supported on this platform");
    return true;
  }

 private:
  std::string name_;
};

// --- dialogs -----------------------------------------------------------------------------

GtkMessageType message_type(const std::string& kind) {
  // An empty or unknown kind falls through to the information icon.
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// Each object in "filters" becomes one choice in the dialog: extensions "png" and "jpg" give the
// patterns "*.png" and "*.jpg". Malformed entries are passed over one by one, and without an array
// the chooser gets no filters.
void add_filters(GtkFileChooser* chooser, const json& args) {
  auto it = args.find("filters");
  if (it == args.end() || !it->is_array()) return;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, opt_text(f, "name", "").c_str());
    if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array())
      for (const auto& e : *ext)
        if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// Answers come from the script when there is one, else from a native dialog. Showing a dialog does
// not block: handle returns true at once, and the dialog's response handler resolves the call
// later. What that handler needs is therefore copied to the heap and freed by it.
class DialogPlugin final : public Plugin {
 public:
  DialogPlugin(PickRecorder recorder, std::optional<json> scripted)
      : recorder_(std::move(recorder)), scripted_(std::move(scripted)) {}

  std::string name() const override { return "dialog"; }

  bool handle(App& app, const InvokeCall& call, std::string_view command, const Responder& r) override {
    if (command != "open" && command != "save" && command != "ask" && command != "confirm" && command != "message")
      return false;
    auto window = app.get_window(call.origin.window_label);
    // The dialog belongs to the window that made the call; without a live one it is shown with no
    // parent.
    GtkWindow* parent = window && window->is_alive() ? GTK_WINDOW(window->native_handle()) : nullptr;
    // This tests whether a script was passed, not whether it has an entry for the command, so even
    // an empty script keeps dialogs from showing.
    if (scripted_) return answer_scripted(std::string(command), call.args, r), true;
    if (command == "open" || command == "save") return show_file_dialog(parent, std::string(command), call.args, r), true;
    show_message(parent, std::string(command), call.args, r);
    return true;
  }

 private:
  // Automated runs answer from a script of answers instead of showing a dialog.
  void answer_scripted(const std::string& command, const json& args, const Responder& r) {
    // A command missing from the script gives null, which for open and save is the same answer as
    // a cancelled dialog.
    json answer = scripted_->value(command, json(nullptr));
    if (command == "open" || command == "save") {
      bool directory = opt_bool(args, "directory");
      // Scripted picks go to the recorder before the answer is sent, as real ones do. Null and
      // other non-strings are not recorded.
      auto remember = [&](const json& p) {
        if (p.is_string() && recorder_) recorder_(p.get<std::string>(), directory);
      };
      if (answer.is_array()) for (const auto& p : answer) remember(p);
      else remember(answer);
      return r.resolve(answer);
    }
    if (command == "message") return r.resolve();
    // A missing or non-boolean answer to ask or confirm counts as no.
    r.resolve(answer.is_boolean() ? answer.get<bool>() : false);
  }

  void show_file_dialog(GtkWindow* parent, const std::string& command, const json& args, const Responder& r) {
    // Saving picks one file, so "directory" and "multiple" are ignored for it.
    bool save = command == "save";
    bool directory = !save && opt_bool(args, "directory");
    bool multiple = !save && opt_bool(args, "multiple");
    GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                       : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string title = opt_text(args, "title", save ? "保存" : "打开");
    // The caller owns the reference returned here. It is kept until the response handler drops it,
    // which keeps the dialog alive after this method returns. The two null labels leave the button
    // texts to GTK.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // An existing folder is opened as it is. When saving, "/data/out.csv" opens /data and suggests
    // the name out.csv; if /data does not exist, the name is still suggested. When opening, the
    // path is handed over as the file to select.
    if (auto path = opt_text(args, "defaultPath"); !path.empty()) {
      if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, path.c_str());
      else if (save) {
        gchar* dir = g_path_get_dirname(path.c_str());
        gchar* base = g_path_get_basename(path.c_str());
        if (g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir);
        gtk_file_chooser_set_current_name(chooser, base);
        g_free(dir);
        g_free(base);
      } else {
        gtk_file_chooser_set_filename(chooser, path.c_str());
      }
    }
    add_filters(chooser, args);

    // What the response handler needs once this method's arguments are gone.
    struct Pending {
      Responder responder;
      PickRecorder recorder;
      bool multiple, directory;
    };
    auto* pending = new Pending{r, recorder_, multiple, directory};
    // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK can cast.
    // This works only while it captures nothing, so its state travels through the data pointer.
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                       // Takes over the Pending, so it is freed on every way out of the handler.
                       // It must run once per dialog.
                       std::unique_ptr<Pending> p(static_cast<Pending*>(data));
                       // Stays null unless the user accepts, so null tells the page that nothing
                       // was picked.
                       json answer = nullptr;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                         json list = json::array();
                         for (GSList* f = files; f; f = f->next) {
                           // Copied first, because the list's string is freed at the end of this
                           // round; GTK hands over both the strings and the list.
                           std::string path = static_cast<char*>(f->data);
                           // The pick joins the scope before the page hears of it.
                           if (p->recorder) p->recorder(path, p->directory);
                           list.push_back(path);
                           g_free(f->data);
                         }
                         g_slist_free(files);
                         // With "multiple" the answer is an array even for one pick; otherwise it
                         // is the bare path.
                         if (p->multiple) answer = list;
                         else if (!list.empty()) answer = list[0];
                       }
                       p->responder.resolve(answer);
                       // Drops the reference from gtk_file_chooser_native_new; the dialog must not
                       // be used after this.
                       g_object_unref(d);
                     }),
                     pending);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  // ask and confirm are questions with two buttons and a boolean answer; message has one button
  // and resolves without a value. "kind" picks the icon for message alone.
  void show_message(GtkWindow* parent, const std::string& command, const json& args, const Responder& r) {
    std::string message = opt_text(args, "message");
    std::string title = opt_text(args, "title");
    bool question = command != "message";
    // The text goes through "%s" so that a percent sign in it is shown as written and not read as
    // a format.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               question ? GTK_MESSAGE_QUESTION : message_type(opt_text(args, "kind")),
                                               GTK_BUTTONS_NONE, "%s", message.c_str());
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    if (question) {
      // ask and confirm differ only in these default labels, and the caller's own labels replace
      // either. The handler goes by the response ids, not the texts.
      std::string no = opt_text(args, "cancelLabel", command == "ask" ? "否" : "取消");
      std::string yes = opt_text(args, "okLabel", command == "ask" ? "是" : "确定");
      gtk_dialog_add_button(GTK_DIALOG(dialog), no.c_str(), GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(dialog), yes.c_str(), GTK_RESPONSE_OK);
    } else {
      gtk_dialog_add_button(GTK_DIALOG(dialog), opt_text(args, "okLabel", "确定").c_str(), GTK_RESPONSE_OK);
    }
    auto* pending = new Responder(r);
    bool* is_question = new bool(question);
    // The flag is tied to the dialog and deleted along with it, so the handler has to read it
    // before destroying the dialog.
    g_object_set_data_full(G_OBJECT(dialog), "question", is_question, [](gpointer p) { delete static_cast<bool*>(p); });
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                       std::unique_ptr<Responder> responder(static_cast<Responder*>(data));
                       bool question = *static_cast<bool*>(g_object_get_data(G_OBJECT(d), "question"));
                       // Only the OK button gives true. Closing the dialog by its frame or with
                       // Escape sends another response and counts as no.
                       if (question) responder->resolve(response == GTK_RESPONSE_OK);
                       else responder->resolve();
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     pending);
    gtk_widget_show_all(dialog);
  }

  // May be empty, so each use tests it before calling.
  PickRecorder recorder_;
  std::optional<json> scripted_;
};

}  // namespace

std::unique_ptr<Plugin> make_window_plugin() { return std::make_unique<WindowPlugin>(); }

std::unique_ptr<Plugin> make_dialog_plugin(PickRecorder recorder, std::optional<json> scripted) {
  return std::make_unique<DialogPlugin>(std::move(recorder), std::move(scripted));
}

std::vector<std::unique_ptr<Plugin>> make_unsupported_plugins() {
  std::vector<std::unique_ptr<Plugin>> out;
  // One object per name, because each plug-in answers to a single name.
  for (const char* name : {"menu", "tray", "image", "webview"}) out.push_back(std::make_unique<UnsupportedPlugin>(name));
  return out;
}

// alert shows a message box and returns at once; confirm returns a promise of the answer.
const char* dialog_page_script() {
  // Does nothing when the page has no shell object. Calling alert() without a message shows an
  // empty text instead of "undefined". A failed alert is only logged, while a failed confirm
  // reaches its caller through the promise. Callers must await confirm, since a promise by itself
  // counts as true in a condition.
  return R"JS((function () {
  var shell = window.__CORVALENDIX__;
  if (!shell) return;
  window.alert = function (message) {
    shell.invoke("plugin:dialog|message", { message: String(message === undefined ? "" : message) })
      .catch(function (e) { console.error("[dialog] alert failed", e); });
  };
  window.confirm = function (message) {
    return shell.invoke("plugin:dialog|confirm", { message: String(message === undefined ? "" : message) });
  };
})();)JS";
}

}  // namespace shell
