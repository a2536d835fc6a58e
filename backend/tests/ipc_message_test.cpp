/*
 * Feeds JSON texts to parse_invoke_message and checks which side of the returned variant comes
 * back: an InvokeMessage, or a std::string saying why the text was refused. Each result is checked
 * for its alternative before std::get, which throws on the wrong one. Refusals run as one
 * parameterised test over a table of texts, while json_nesting_depth is also called directly.
 */
#include "shell/ipc_message.hpp"

#include <gtest/gtest.h>

namespace shell {

namespace {
// The JSON texts below spell this value out themselves, so changing it here alone turns the
// accepted messages into refusals.
constexpr std::string_view kToken = "t0k";
}

TEST(InvokeMessage, ReadsCommandAndArguments) {
  auto r = parse_invoke_message(R"({"cmd":"kelv_cache_get","args":{"id":"a"},"token":"t0k"})", kToken);
  ASSERT_TRUE(std::holds_alternative<InvokeMessage>(r));
  auto& m = std::get<InvokeMessage>(r);
  EXPECT_EQ(m.cmd, "kelv_cache_get");
  EXPECT_EQ(m.args["id"], "a");
  auto bare = parse_invoke_message(R"({"cmd":"x","token":"t0k"})", kToken);
  ASSERT_TRUE(std::holds_alternative<InvokeMessage>(bare));
  EXPECT_TRUE(std::get<InvokeMessage>(bare).args.is_object());
}

struct Malformed {
  std::string text;
  std::string error_part;
};

class MalformedInvoke : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedInvoke, FailsAloneWithAnErrorText) {
  auto r = parse_invoke_message(GetParam().text, kToken);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_NE(std::get<std::string>(r).find(GetParam().error_part), std::string::npos) << std::get<std::string>(r);
}

// A cmd of the wrong type counts as missing, and a numeric token is refused like a wrong one. The
// 100000 brackets are balanced and also not an object, so the depth must be reported first. The
// last case nests 302 levels: the message, args and 300 arrays.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedInvoke,
    testing::Values(Malformed{"", "not JSON"}, Malformed{"{", "not JSON"}, Malformed{"\xff\xfe", "not JSON"},
                    Malformed{"[1,2]", "not an object"}, Malformed{R"("cmd")", "not an object"},
                    Malformed{R"({"cmd":"x"})", "does not come from"},
                    Malformed{R"({"cmd":"x","token":"other"})", "does not come from"},
                    Malformed{R"({"cmd":"x","token":5})", "does not come from"},
                    Malformed{R"({"token":"t0k"})", "no command"}, Malformed{R"({"cmd":7,"token":"t0k"})", "no command"},
                    Malformed{R"({"cmd":"","token":"t0k"})", "no command"},
                    Malformed{R"({"cmd":"x","args":[1],"token":"t0k"})", "must be an object"},
                    Malformed{R"({"cmd":"x","args":"s","token":"t0k"})", "must be an object"},
                    Malformed{std::string(100000, '[') + std::string(100000, ']'), "nested too deeply"},
                    Malformed{R"({"cmd":"x","args":{"a":)" + std::string(300, '[') + std::string(300, ']') +
                                  R"(},"token":"t0k"})",
                              "nested too deeply"}));

TEST(InvokeMessage, NotesKeysRepeatedInsideTheArguments) {
  auto r = parse_invoke_message(
      R"({"cmd":"x","token":"t0k","cmd":"x","args":{"a":1,"a":2,"l":[0,{"k":1,"k":2}],"p/~q":{"z":0,"z":1}}})", kToken);
  ASSERT_TRUE(std::holds_alternative<InvokeMessage>(r));
  auto& m = std::get<InvokeMessage>(r);
  EXPECT_EQ(m.args["a"], 2);  // the value is still the last one; readers of records refuse it
  // Each entry pairs the enclosing object's path, counted from args, with the key. The second item
  // of l is /l/1, and p/~q is escaped as in JSON Pointer: ~1 for the slash, ~0 for the tilde. The
  // repeated cmd lies outside args and is not listed.
  EXPECT_EQ(m.repeated_keys, (std::vector<RepeatedKey>{{"", "a"}, {"/l/1", "k"}, {"/p~1~0q", "z"}}));
  // A repeated key replaces its value, and what repeated inside the replaced value no longer exists.
  auto replaced = parse_invoke_message(R"({"cmd":"x","token":"t0k","args":{"o":{"k":1,"k":2},"o":{"k":3}}})", kToken);
  ASSERT_TRUE(std::holds_alternative<InvokeMessage>(replaced));
  EXPECT_EQ(std::get<InvokeMessage>(replaced).repeated_keys, (std::vector<RepeatedKey>{{"", "o"}}));
}

TEST(InvokeMessage, NestingDepthIgnoresBracketsInsideStrings) {
  // The outer object, the array b and the object holding c make 3. The escaped quote must not end
  // the string, or the brackets after it would count.
  EXPECT_EQ(json_nesting_depth(R"({"a":"[[[[\"[[[","b":[1,{"c":2}]})"), 3u);
  EXPECT_EQ(json_nesting_depth("]]]]"), 0u);
}

TEST(InvokeMessage, HugeStringsAndArbitraryBytesNeverCrash) {
  std::string big = R"({"cmd":"x","token":"t0k","args":{"v":")" + std::string(20 << 20, 'a') + R"("}})";
  auto r = parse_invoke_message(big, kToken);
  ASSERT_TRUE(std::holds_alternative<InvokeMessage>(r));
  EXPECT_EQ(std::get<InvokeMessage>(r).args["v"].get_ref<const std::string&>().size(), std::size_t(20 << 20));
  // A deterministic spray of random inputs: every one answers, none throws.
  std::uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    int len = int(seed % 64);
    for (int k = 0; k < len; ++k) {
      seed = seed * 1103515245u + 12345u;
      // The literal has 27 characters, so index 27 picks its terminating NUL and zero bytes can be
      // drawn too.
      s.push_back("{}[]\":,tokencmdargs0123 \\\x01\xff"[(seed >> 16) % 28]);
    }
    EXPECT_NO_THROW(parse_invoke_message(s, kToken));
  }
}

}  // namespace shell
