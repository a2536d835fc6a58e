// Secrets in the desktop's credential store (Secret Service through libsecret). Nothing here
// logs a secret or writes one anywhere else.
#pragma once

#include <memory>
#include <string>

#include "shell/app.hpp"

namespace shell {

class Keyring {
 public:
  // `schema_name` names this application's items in the store (e.g. its identifier).
  explicit Keyring(std::string schema_name);
  ~Keyring();
  Keyring(const Keyring&) = delete;
  Keyring& operator=(const Keyring&) = delete;

  // Each blocks on D-Bus; call off the main thread.
  Outcome get(const std::string& service, const std::string& account) const;  // text or null
  Outcome set(const std::string& service, const std::string& account, const std::string& secret) const;
  Outcome remove(const std::string& service, const std::string& account) const;  // true when one was removed

 private:
  struct Schema;
  std::unique_ptr<Schema> schema_;
};

// "plugin:keyring|get|set|delete" with {service, account[, secret]}.
std::unique_ptr<Plugin> make_keyring_plugin(std::shared_ptr<const Keyring> keyring);

}  // namespace shell
