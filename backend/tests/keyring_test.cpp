#include "shell/keyring.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace shell {

namespace {
// Only inside the private session that scripts/with-keyring.sh starts: never the user's store.
bool private_keyring() {
  const char* flag = std::getenv("CORVALENDIX_TEST_KEYRING");
  return flag && std::string_view(flag) == "1";
}
}  // namespace

TEST(Keyring, SetGetReplaceAndDelete) {
  if (!private_keyring()) GTEST_SKIP() << "needs the private Secret Service of scripts/with-keyring.sh";
  Keyring keyring("app.corvalendix.desktop.test");
  auto missing = keyring.get("corvalendix", "rh_api_key");
  ASSERT_TRUE(missing.is_ok()) << missing.error();
  EXPECT_TRUE(missing.value().is_null());

  ASSERT_TRUE(keyring.set("corvalendix", "rh_api_key", "sk-first").is_ok());
  EXPECT_EQ(keyring.get("corvalendix", "rh_api_key").value(), "sk-first");
  ASSERT_TRUE(keyring.set("corvalendix", "rh_api_key", "sk-second").is_ok());
  EXPECT_EQ(keyring.get("corvalendix", "rh_api_key").value(), "sk-second");
  // Another account of the same service is a separate secret.
  ASSERT_TRUE(keyring.set("corvalendix", "jimeng_session_id", "sess").is_ok());
  EXPECT_EQ(keyring.get("corvalendix", "rh_api_key").value(), "sk-second");

  EXPECT_EQ(keyring.remove("corvalendix", "rh_api_key").value(), true);
  EXPECT_EQ(keyring.remove("corvalendix", "rh_api_key").value(), false);
  EXPECT_TRUE(keyring.get("corvalendix", "rh_api_key").value().is_null());
  EXPECT_EQ(keyring.get("corvalendix", "jimeng_session_id").value(), "sess");
}

TEST(Keyring, NoCredentialServiceIsAClearError) {
  // A bus that nobody serves: every call fails with the store's own error, nothing is kept.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvalendix-no-bus", 1);
  Keyring keyring("app.corvalendix.desktop.test");
  for (auto outcome : {keyring.get("s", "a"), keyring.set("s", "a", "sk-never-echoed"), keyring.remove("s", "a")}) {
    ASSERT_FALSE(outcome.is_ok());
    EXPECT_TRUE(outcome.error().starts_with("凭据存储不可用: ")) << outcome.error();
    EXPECT_EQ(outcome.error().find("sk-never-echoed"), std::string::npos);
  }
}

}  // namespace shell
