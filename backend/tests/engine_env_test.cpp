/*
 * Checks that set_engine_environment succeeds and that getenv then returns kEngineArguments
 * unchanged for every name in kEngineVariables, with the string's length, start and end pinned as
 * well.
 */
#include "lib/engine_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace corvalendix {

TEST(EngineEnvironment, BothVariablesCarryTheSame256CharacterString) {
  ASSERT_EQ(kEngineArguments.size(), 256u);
  ASSERT_TRUE(set_engine_environment().has_value());
  for (const char* name : kEngineVariables) {
    const char* value = std::getenv(name);
    ASSERT_NE(value, nullptr) << name;
    EXPECT_EQ(std::string_view(value), kEngineArguments) << name;
  }
  // The double quotes around the --js-flags value are part of the string.
  EXPECT_TRUE(kEngineArguments.starts_with("--js-flags=\"--max-old-space-size=16384 "));
  EXPECT_TRUE(kEngineArguments.ends_with("--gc-interval=100\" --disable-features=V8OptimizeJavascript"));
}

}  // namespace corvalendix
