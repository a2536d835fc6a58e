/*
 * Sends commands by name with JSON arguments through the dispatcher of a test app and checks the
 * answers, refusal texts included. A call has its name looked up first, then its arguments read,
 * and then its body run, so an argument error comes before a failure of the body. Some tests leave
 * the dispatcher out and use the argument readers on parsed message text or on plain JSON values,
 * since a repeated key can be seen only in the text. Cache entries live in the app's state: calls
 * within a test build on each other, while the fixture gives each test a new app.
 */
#include "lib/dispatcher.hpp"

#include <gtest/gtest.h>

#include "app_states.hpp"
#include "commands/cache_commands.hpp"
#include "commands/command_records.hpp"
#include "core/managed_state.hpp"
#include "shell/ipc_message.hpp"
#include "test_app.hpp"

namespace corvalendix {

namespace {

using shell::json;
using testing::Answer;
using testing::TestApp;

using testing::app_states;

struct Dispatch : ::testing::Test {
  TestApp app{app_states()};

  // Dispatches and blocks until the answer is there. When the name is not known the dispatcher
  // returns false and the wait is skipped, as no answer is to be expected; the error text returned
  // then is the helper's own. Tests that care about the difference pass `known`.
  shell::Outcome call(const std::string& name, json args, bool* known = nullptr) {
    Answer answer;
    bool k = dispatch_command(app, shell::InvokeCall{name, std::move(args), {}}, answer.responder());
    if (known) *known = k;
    if (!k) return shell::Outcome::err("not dispatched");
    return answer.wait();
  }
};

}  // namespace

// The names tried are near misses: other case, a trailing space, an empty name, a plugin's form.
// The count is fixed, so adding or removing a command means changing it here.
TEST_F(Dispatch, TheTwentyFourNamesComparedExactly) {
  auto names = command_names();
  ASSERT_EQ(names.size(), 24u);
  for (const char* other : {"KELV_CACHE_GET", "kelv_cache_get ", "", "plugin:fs|read_file", "nope"}) {
    // Starts as true so that the check fails if the call does not write to it.
    bool known = true;
    call(other, json::object(), &known);
    EXPECT_FALSE(known) << other;
  }
}

// The refusal names the key twice, in back quotes as the argument and again in the reason, and
// spells it as the page does (filePath).
TEST_F(Dispatch, MissingRequiredKeyIsRejectedBeforeTheBodyRuns) {
  auto out = call("kelv_cache_get", json::object());
  ASSERT_FALSE(out.is_ok());
  EXPECT_EQ(out.error(),
            "invalid args `id` for command `kelv_cache_get`: command kelv_cache_get missing required key id");
  // A task command reads its arguments inside the task, with the same text.
  out = call("read_file_as_base64", json::object());
  EXPECT_EQ(out.error(),
            "invalid args `filePath` for command `read_file_as_base64`: command read_file_as_base64 missing required "
            "key filePath");
}

// A call whose arguments have a wrong shape, with the complete refusal text; it is compared as a
// whole, so any change of wording shows.
struct WrongType {
  std::string command;
  json args;
  std::string expected;
};

// Takes the app and call() from Dispatch and adds the parameter, so each case runs on a new app.
class DispatchWrongTypes : public Dispatch, public ::testing::WithParamInterface<WrongType> {};

TEST_P(DispatchWrongTypes, AnswerTheReadersDescription) {
  auto out = call(GetParam().command, GetParam().args);
  ASSERT_FALSE(out.is_ok());
  EXPECT_EQ(out.error(), GetParam().expected);
}

// The port 70000 is an integer but above 65535, the largest u16, hence "invalid value" and not
// "invalid type". A bad element of a list or of the header map is reported under the whole
// argument, without its index or key. formData and form_data are two spellings of one field, so
// giving both is a duplicate even though the first is null.
INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchWrongTypes,
    ::testing::Values(
        WrongType{"kelv_cache_get",
                  {{"id", 5}},
                  "invalid args `id` for command `kelv_cache_get`: invalid type: integer `5`, expected a string"},
        WrongType{"kelv_cache_set",
                  {{"id", "a"}, {"value", nullptr}},
                  "invalid args `value` for command `kelv_cache_set`: invalid type: null, expected a string"},
        WrongType{"start_local_server",
                  {{"port", 70000}},
                  "invalid args `port` for command `start_local_server`: invalid value: integer `70000`, expected u16"},
        WrongType{
            "write_file_chunked",
            {{"path", "/x"}, {"chunks", {"a", 1}}},
            "invalid args `chunks` for command `write_file_chunked`: invalid type: integer `1`, expected a string"},
        WrongType{"proxy_fetch",
                  {{"args", {{"url", "u"}, {"method", "GET"}}}},
                  "invalid args `args` for command `proxy_fetch`: missing field `headers`"},
        WrongType{"proxy_fetch",
                  {{"args",
                    {{"url", "u"},
                     {"method", "GET"},
                     {"headers", json::object()},
                     {"formData", nullptr},
                     {"form_data", json::array()}}}},
                  "invalid args `args` for command `proxy_fetch`: duplicate field `form_data`"},
        WrongType{"proxy_fetch",
                  {{"args", {{"url", "u"}, {"method", "GET"}, {"headers", {{"a", 1}}}}}},
                  "invalid args `args` for command `proxy_fetch`: invalid type: integer `1`, expected a string"},
        WrongType{"import_categorized_project",
                  {{"path", "/p"}, {"streamAssets", "yes"}},
                  "invalid args `streamAssets` for command `import_categorized_project`: invalid type: string "
                  "\"yes\", expected a boolean"}));

// Both calls carry a "state" key, once as a forged entries map and once as a plain string. It must
// be passed over like any unrelated key, because the cache is taken from the app and not from the
// arguments.
TEST_F(Dispatch, ExtraKeysAreIgnoredAndStateCannotBeSentByThePage) {
  ASSERT_TRUE(call("kelv_cache_set",
                   {{"id", "a"}, {"value", "v"}, {"state", {{"entries", {{"a", "forged"}}}}}, {"unrelated", 1}})
                  .is_ok());
  auto got = call("kelv_cache_get", {{"id", "a"}, {"state", "x"}});
  ASSERT_TRUE(got.is_ok());
  EXPECT_EQ(got.value(), "v");
  // One entry means that the forged map was neither merged in nor put in place of the real one.
  EXPECT_EQ(app.state<BackendCache>().entries.size(), 1u);
}

// An id that was never stored answers null and not an error. The empty string is a valid id and a
// valid value, so "" and null must stay distinct answers.
TEST_F(Dispatch, CacheCommandSemantics) {
  EXPECT_TRUE(call("kelv_cache_get", {{"id", "never"}}).value().is_null());
  call("kelv_cache_set", {{"id", ""}, {"value", ""}});
  EXPECT_EQ(call("kelv_cache_get", {{"id", ""}}).value(), "");
  call("kelv_cache_set", {{"id", "k"}, {"value", "1"}});
  call("kelv_cache_set", {{"id", "k"}, {"value", "2"}});
  // The second write to the same id replaces the first.
  EXPECT_EQ(call("kelv_cache_get", {{"id", "k"}}).value(), "2");
  EXPECT_EQ(call("kelv_cache_has", {{"id", "k"}}).value(), true);
  EXPECT_EQ(call("kelv_cache_remove", {{"id", "k"}}).value(), true);
  // Remove answers whether there was an entry, so the same call gives true once and then false.
  EXPECT_EQ(call("kelv_cache_remove", {{"id", "k"}}).value(), false);
  call("kelv_cache_clear", json::object());
  // The entry with the empty id was still stored before the clear, so this shows that the clear
  // worked; "k" was already removed and would prove nothing.
  EXPECT_EQ(call("kelv_cache_has", {{"id", ""}}).value(), false);
}

// Both calls are dispatched before either answer is awaited, so neither dispatch may depend on the
// other answer having been collected.
TEST_F(Dispatch, TaskCommandsAnswerFromTheRunTimeAndInParallel) {
  Answer first, second;
  ASSERT_TRUE(dispatch_command(app, {"get_proxy_server_status", json::object(), {}}, first.responder()));
  ASSERT_TRUE(dispatch_command(app, {"get_proxy_server_status", json::object(), {}}, second.responder()));
  for (auto* a : {&first, &second}) {
    auto out = a->wait();
    ASSERT_TRUE(out.is_ok()) << out.error();
    // Nothing started the API proxy in this app, and the status says so.
    EXPECT_EQ(out.value(), (json{{"running", false}, {"port", 9527}, {"url", "http://127.0.0.1:9527"}}));
  }
}

// A piece of message text rather than a JSON value, because a JSON object holds one value per key
// and would lose the repetition.
struct RepeatedText {
  std::string args;      // the call's `args` value as the page's text gives it
  std::string expected;  // the reader's refusal, or empty when the record reads
};

class RepeatedKeysInText : public ::testing::TestWithParam<RepeatedText> {};

// Goes through the parser and the record reader without the dispatcher. The reader throws on a
// refusal; when the record reads, the error stays empty, which is what a case with an empty
// expectation asks for.
TEST_P(RepeatedKeysInText, AreRefusedWhereTheyRepeatAField) {
  // The case's text is pasted in as it stands. It may therefore close its own object and add a
  // second "args" key after it, as the last case does.
  auto parsed = shell::parse_invoke_message(
      R"({"cmd":"proxy_fetch","token":"t","args":{"args":)" + GetParam().args + "}}", "t");
  // The parser gives either a message or an error string; the string is read only when this check
  // fails.
  ASSERT_TRUE(std::holds_alternative<shell::InvokeMessage>(parsed)) << std::get<std::string>(parsed);
  const auto& m = std::get<shell::InvokeMessage>(parsed);
  std::string error;
  try {
    // The repeated keys travel beside the arguments, since m.args alone no longer shows them.
    args::Arguments(m.args, "proxy_fetch", &m.repeated_keys).required<ProxyFetchArgs>("args");
  } catch (const args::InvalidArgs& e) {
    error = e.what();
  }
  EXPECT_EQ(error,
            GetParam().expected.empty() ? "" : "invalid args `args` for command `proxy_fetch`: " + GetParam().expected);
}

// A repetition counts when the key names a field of the record at that place, including inside any
// form part: the second part with two "name" keys is refused. The refusal uses the field's own
// spelling, so a doubled timeoutSecs is reported as timeout_secs. Under "p/~q" the doubled url is
// one level down in an unknown key, so it is not taken for the record's url.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatedKeysInText,
    ::testing::Values(
        RepeatedText{R"({"url":"a","method":"GET","url":"b","headers":{}})", "duplicate field `url`"},
        RepeatedText{R"({"url":"a","method":"GET","headers":{},"headers":{}})", "duplicate field `headers`"},
        RepeatedText{R"({"url":"a","method":"GET","headers":{},"timeoutSecs":1,"timeoutSecs":2})",
                     "duplicate field `timeout_secs`"},
        RepeatedText{R"({"url":"a","method":"GET","headers":{},"form_data":null,"form_data":[]})",
                     "duplicate field `form_data`"},
        RepeatedText{R"({"url":"a","method":"GET","headers":{},"formData":[{"name":"a"},{"name":"b","name":"c"}]})",
                     "duplicate field `name`"},
        RepeatedText{R"({"url":"a","method":"GET","headers":{},)"
                     R"("formData":[{"name":"a","blob_base64":"","blob_base64":""}]})",
                     "duplicate field `blob_base64`"},
        // Keys that name no field, and names inside the header map, may repeat.
        RepeatedText{R"({"url":"a","x":1,"x":2,"method":"GET","headers":{},"p/~q":{"url":1,"url":2}})", ""},
        RepeatedText{R"({"url":"a","method":"GET","headers":{"h":"1","h":"2"},"formData":[{"name":"a","n":1,"n":2}]})",
                     ""},
        // What repeated inside a value that a later value replaced is gone with it.
        RepeatedText{R"({"url":"a","url":"a","method":"GET","headers":{}},)"
                     R"("args":{"url":"b","method":"GET","headers":{}})",
                     ""}));

// Follows a repeated key the whole way, from the message text through the dispatcher into a task
// command. The refusal must come before the request is made, or the error would be one of the
// connection.
TEST_F(Dispatch, ARepeatedFieldInTheCallsTextFailsTheTaskCommand) {
  auto parsed = shell::parse_invoke_message(
      R"({"cmd":"proxy_fetch_raw","token":"t",)"
      R"("args":{"args":{"url":"http://127.0.0.1:1/","method":"GET","method":"POST","headers":{}}}})",
      "t");
  ASSERT_TRUE(std::holds_alternative<shell::InvokeMessage>(parsed));
  auto& m = std::get<shell::InvokeMessage>(parsed);
  Answer answer;
  // The repeated keys have to be handed over with the arguments; without them the call would look
  // like a valid one with a single method.
  ASSERT_TRUE(dispatch_command(app, shell::InvokeCall{m.cmd, m.args, {}, m.repeated_keys}, answer.responder()));
  auto out = answer.wait();
  ASSERT_FALSE(out.is_ok());
  EXPECT_EQ(out.error(), "invalid args `args` for command `proxy_fetch_raw`: duplicate field `method`");
}

// Reads records straight from JSON values, without a command around them, so a refusal is a bare
// Mismatch.
TEST(CommandRecords, ReadFromObjectsOrArraysInDeclaredOrder) {
  auto from_object = args::read<ProxyFetchArgs>(
      json{{"url", "http://x"}, {"method", "get"}, {"headers", json::object()}, {"timeout_secs", 0}});
  EXPECT_EQ(from_object.url, "http://x");
  // Zero is a given value and must not be taken for an absent timeout.
  EXPECT_EQ(from_object.timeout_secs, 0u);
  EXPECT_FALSE(from_object.body.has_value());
  EXPECT_FALSE(from_object.form_data.has_value());
  // In an array the position decides: the first element is the path, the second the data.
  auto from_array = args::read<WriteBase64BatchItem>(json::array({"/tmp/a", "QQ=="}));
  EXPECT_EQ(from_array.path, "/tmp/a");
  EXPECT_EQ(from_array.base64_data, "QQ==");
  auto part = args::read<FormDataPart>(json{{"name", "f"}, {"blobBase64", "x"}});
  EXPECT_FALSE(part.blob_base64.has_value());  // only the snake-case spelling is read
  // Three elements are too few for this record and five are too many; neither a missing tail nor a
  // surplus is tolerated.
  EXPECT_THROW(args::read<AssetData>(json::array({"id", "data", "image"})), args::Mismatch);
  EXPECT_THROW(args::read<AssetData>(json::array({"a", "b", "c", "d", "e"})), args::Mismatch);
  // The timeout is a whole number of zero or more, so -1 is refused, and so is 1.5 rather than
  // being cut to 1.
  EXPECT_THROW(
      args::read<ProxyFetchArgs>(json{{"url", "u"}, {"method", "m"}, {"headers", json::object()}, {"timeoutSecs", -1}}),
      args::Mismatch);
  EXPECT_THROW(args::read<ProxyFetchArgs>(
                   json{{"url", "u"}, {"method", "m"}, {"headers", json::object()}, {"timeoutSecs", 1.5}}),
               args::Mismatch);
}

}  // namespace corvalendix

namespace corvalendix {

// Every command against malformed argument objects: each call fails (or answers) alone, with
// a text, and nothing throws past the dispatcher.
TEST_F(Dispatch, MalformedArgumentsFailAloneForEveryCommand) {
  // Builds 200 arrays, one inside the other, for readers that descend into a value.
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "[";
  for (int i = 0; i < 200; ++i) deep += "]";
  // One or more values for each JSON kind, plus extremes: the deep nesting and a string of 1 << 20
  // = 1048576 characters.
  const std::vector<json> values = {nullptr,
                                    5,
                                    -1,
                                    1.5,
                                    true,
                                    "",
                                    json::array(),
                                    json::object(),
                                    json::parse(deep),
                                    std::string(1 << 20, 'x'),
                                    json::array({nullptr, 1, "a"})};
  // Argument names of different commands in one list. A call gets them all with the same value, so
  // whichever names a command reads are present and the rest count as extra keys.
  const char* keys[] = {"id",      "value",    "path",        "chunks", "base64Data",    "items",       "url",
                        "args",    "filePath", "operation",   "data",   "options",       "port",        "method",
                        "headers", "body",     "payloadJson", "assets", "assetFileRefs", "streamAssets"};
  for (auto name : command_names()) {
    if (name == "open_folder_in_explorer" || name == "start_local_server") continue;  // would start programs
    for (const auto& v : values) {
      json args = json::object();
      for (const char* k : keys) args[k] = v;
      // Cut to 40 characters, or the long string would fill the report of a failure.
      SCOPED_TRACE(std::string(name) + " with " + v.dump().substr(0, 40));
      // Declared outside the macro below, so that the result can still be read after it.
      shell::Outcome out = shell::Outcome::ok();
      ASSERT_NO_THROW(out = call(std::string(name), args));
      // Success is allowed, as some values fit: an empty string is a valid cache id. A failure
      // must say something.
      if (!out.is_ok()) {
        EXPECT_FALSE(out.error().empty());
      }
    }
  }
}

}  // namespace corvalendix

namespace corvalendix {

// An exception that leaves the callback of with_cache reaches the caller and also marks the lock.
// From then on the cache commands refuse with a fixed text instead of using entries that may be
// half changed.
TEST_F(Dispatch, AFailureInsideTheCacheLockPoisonsEveryLaterCacheCommand) {
  call("kelv_cache_set", {{"id", "a"}, {"value", "v"}});
  auto& cache = app.state<BackendCache>();
  // The callback only throws, so its return type has to be written out.
  EXPECT_THROW(with_cache(cache, [](auto&) -> int { throw std::bad_alloc(); }), std::bad_alloc);
  // The list includes set and clear: a command that would overwrite or empty the cache does not
  // lift the mark either.
  for (auto [name, args] : std::vector<std::pair<std::string, json>>{{"kelv_cache_get", {{"id", "a"}}},
                                                                     {"kelv_cache_set", {{"id", "a"}, {"value", "w"}}},
                                                                     {"kelv_cache_has", {{"id", "a"}}},
                                                                     {"kelv_cache_remove", {{"id", "a"}}},
                                                                     {"kelv_cache_clear", json::object()}}) {
    auto out = call(name, args);
    ASSERT_FALSE(out.is_ok()) << name;
    EXPECT_EQ(out.error(), "poisoned lock: another task failed inside") << name;
  }
  // Argument errors still come first, before the lock is taken.
  EXPECT_EQ(call("kelv_cache_get", json::object()).error(),
            "invalid args `id` for command `kelv_cache_get`: command kelv_cache_get missing required key id");
}

}  // namespace corvalendix
