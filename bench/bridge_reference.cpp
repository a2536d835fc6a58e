// The platform's own speed, for the bridge benchmarks to divide by: a bare WebKitGTK window with
// one script-message handler (with reply) and one custom scheme, nothing of the app. Its page
// times, with the same clock and batching as the app's benchmarks:
//  - a small round trip through the message handler;
//  - a 100 MB string as the handler's reply;
//  - a 100 MB text fetched from the scheme;
//  - 50 MB of bytes fetched from the scheme into a Uint8Array.
// Prints one JSON line of medians (milliseconds) and exits. Run under a display (xvfb-run -a).
// SMALL_CALLS, LARGE_MB, BYTES_MB and LARGE_RUNS change the sizes and counts.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Lets a page in a WebKitGTK window time plain exchanges with the native code around it. main
// fills one shared buffer, writes the sizes into the page text and loads it through the ref
// scheme; on_scheme then serves the page and the large bodies, and on_message answers the pings
// and the large replies. The page reports with a last message starting with done: or fail:, which
// on_message prints before it ends the process. The buffer must be filled before the page loads
// and stay unchanged after that, because the answers are built from pointers into it.
constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><title>reference</title><script>
const port = window.webkit.messageHandlers.ref;
const median = (t) => [...t].sort((a, b) => a - b)[t.length >> 1];
async function time(runs, fn) {
  const t = [];
  for (let i = 0; i < runs; i++) {
    const s = performance.now();
    await fn();
    t.push(performance.now() - s);
  }
  return median(t);
}
async function run(config) {
  const { smallCalls, largeBytes, bytesBytes, runs } = config;
  for (let i = 0; i < 200; i++) await port.postMessage("ping");
  // The page clock is coarse (about 1 ms), so time batches of 100 calls.
  const batches = [];
  for (let b = 0; b < smallCalls / 100; b++) {
    const s = performance.now();
    for (let i = 0; i < 100; i++) await port.postMessage("ping");
    batches.push((performance.now() - s) / 100);
  }
  const check = (n, got) => { if (got !== n) throw "wrong length " + got; };
  const reply = await time(runs, async () => check(largeBytes, (await port.postMessage("big:" + largeBytes)).length));
  const text = await time(runs, async () => check(largeBytes, (await (await fetch("ref://host/text/" + largeBytes)).text()).length));
  const bytes = await time(runs, async () =>
    check(bytesBytes, new Uint8Array(await (await fetch("ref://host/bytes/" + bytesBytes)).arrayBuffer()).length));
  return { smallRoundTripMs: median(batches), largeReplyMs: reply, largeSchemeTextMs: text, bytesSchemeMs: bytes };
}
run(CONFIG).then((r) => port.postMessage("done:" + JSON.stringify(r)), (e) => port.postMessage("fail:" + String(e)));
</script>)HTML";

// An unset or empty variable gives the fallback; text that does not start with a number gives 0,
// as strtoull does.
std::size_t env_number(const char* name, std::size_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// One filler buffer, large enough for every answer; each answer is a view of it.
std::string& filler() {
  static std::string buffer;
  return buffer;
}

GInputStream* filler_stream(std::size_t n) {
  // g_bytes_new_static neither copies nor frees, so the stream reads the shared buffer in place.
  // Cutting n to the buffer's size keeps the stream from reading past its end.
  GBytes* bytes = g_bytes_new_static(filler().data(), std::min(n, filler().size()));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference to the bytes; this drops only the local one.
  g_bytes_unref(bytes);
  return stream;
}

// page points to the std::string local to main, which stays alive while gtk_main runs.
void on_scheme(WebKitURISchemeRequest* request, gpointer page) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/index.html") {
    auto* text = static_cast<std::string*>(page);
    // The null destroy function leaves the text owned by main; the stream only reads it.
    GInputStream* stream = g_memory_input_stream_new_from_data(text->data(), static_cast<gssize>(text->size()),
                                                               nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(text->size()), "text/html");
    g_object_unref(stream);
    return;
  }
  // rfind with position 0 can match only at the start, so this is a prefix test.
  const bool bytes = path.rfind("/bytes/", 0) == 0;
  if (bytes || path.rfind("/text/", 0) == 0) {
    // 7 and 6 are the lengths of "/bytes/" and "/text/": "/bytes/50000000" gives n = 50000000.
    std::size_t n = std::strtoull(path.c_str() + (bytes ? 7 : 6), nullptr, 10);
    GInputStream* stream = filler_stream(n);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(n));
    webkit_uri_scheme_response_set_content_type(response, bytes ? "application/octet-stream" : "text/plain");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    return;
  }
  GError* error = g_error_new_literal(g_quark_from_static_string("reference"), 404, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* raw = jsc_value_to_string(value);
  std::string text = raw ? raw : "";
  g_free(raw);
  JSCContext* js = jsc_value_get_context(value);
  // Both prefixes are five characters long, so text + 5 is the payload alone.
  if (text.rfind("done:", 0) == 0 || text.rfind("fail:", 0) == 0) {
    std::printf("%s\n", text.c_str() + 5);
    std::fflush(stdout);
    std::exit(text[0] == 'd' ? 0 : 1);
  }
  JSCValue* answer = nullptr;
  if (text.rfind("big:", 0) == 0) {
    // A reply cut short here does not pass unnoticed: the page compares the length with the one it
    // asked for and reports fail: on a difference.
    std::size_t n = std::min<std::size_t>(std::strtoull(text.c_str() + 4, nullptr, 10), filler().size());
    GBytes* bytes = g_bytes_new_static(filler().data(), n);
    answer = jsc_value_new_string_from_bytes(js, bytes);
    g_bytes_unref(bytes);
  } else {
    answer = jsc_value_new_string(js, "pong");
  }
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  // TRUE tells WebKit that this handler has taken care of the reply.
  return TRUE;
}

}  // namespace

// Exit status: 0 when the page reported results, 1 when it reported a failure or timed out, 2 when
// there is no display.
int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bridge_reference: cannot open a display\n");
    return 2;
  }
  // The page sends these in batches of 100, so 5000 calls give 50 samples for the median.
  const std::size_t small = env_number("SMALL_CALLS", 5000);
  // Counted in units of 1024 * 1024, unlike BYTES_MB below: the defaults are 104857600 and
  // 50000000 bytes.
  const std::size_t large = env_number("LARGE_MB", 100) * 1024 * 1024;
  const std::size_t bytes = env_number("BYTES_MB", 50) * 1'000'000;
  const std::size_t runs = env_number("LARGE_RUNS", 5);
  // Sized for the larger of the two, so both sizes the page asks for fit. 'x' is one byte and one
  // character, which makes the byte count equal the string length the page checks.
  filler().assign(std::max(large, bytes), 'x');

  std::string page = kPage;
  std::string config = "{smallCalls:" + std::to_string(small) + ",largeBytes:" + std::to_string(large) +
                       ",bytesBytes:" + std::to_string(bytes) + ",runs:" + std::to_string(runs) + "}";
  // Replaces the first match only, which is the argument in run(CONFIG); the lowercase config
  // names in the script do not match.
  page.replace(page.find("CONFIG"), 6, config);

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "ref", on_scheme, &page, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "ref");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ref");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The detail after :: must equal the name registered on the next line, which the page sees as
  // messageHandlers.ref. Connecting first means no message can arrive without a handler.
  g_signal_connect(content, "script-message-with-reply-received::ref", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ref", nullptr);
  // Both properties can be set only at construction, hence g_object_new with the two objects
  // passed in.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "ref://host/index.html");
  // A page that never reports must not hold the benchmark run forever.
  g_timeout_add_seconds(
      600,
      +[](gpointer) -> gboolean {
        std::fprintf(stderr, "bridge_reference: no result after 600 s\n");
        std::exit(1);
      },
      nullptr);
  gtk_main();
  return 0;
}
