/*
 * Stores, reads and deletes secrets through libsecret and offers those three operations to the
 * page as plug-in commands. A command is checked and its arguments are read on the calling thread,
 * then the blocking store call runs on the runtime's blocking pool and answers through the call's
 * Responder. The plug-in and its queued tasks share one Keyring, whose schema is built once in the
 * constructor and only read afterwards.
 */
#include "shell/keyring.hpp"

#include <libsecret/secret.h>

namespace shell {

namespace {

constexpr const char* kUnavailable = "凭据存储不可用: ";

// Takes ownership of the error and frees it, so the caller must not touch it again. A null error
// gives "unknown error", which covers a store call that returns false without setting one.
std::string take_error(GError* error) {
  std::string message = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

}  // namespace

struct Keyring::Schema {
  // The C schema's name points into this string, so it must not change or move while the schema is
  // in use. Holding Schema behind a unique_ptr keeps its address fixed.
  std::string name;
  SecretSchema schema{};
};

Keyring::Keyring(std::string schema_name) : schema_(std::make_unique<Schema>()) {
  schema_->name = std::move(schema_name);
  schema_->schema.name = schema_->name.c_str();
  schema_->schema.flags = SECRET_SCHEMA_NONE;
  schema_->schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema_->schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  // The entry with a null name ends the attribute list.
  schema_->schema.attributes[2] = {nullptr, SecretSchemaAttributeType(0)};
}

Keyring::~Keyring() = default;

Outcome Keyring::get(const std::string& service, const std::string& account) const {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(&schema_->schema, nullptr, &error, "service", service.c_str(), "account",
                                              account.c_str(), nullptr);
  // A lookup returns null both when it fails and when nothing matches; the error alone tells them
  // apart, so it is tested first.
  if (error) return Outcome::err(kUnavailable + take_error(error));
  if (!secret) return Outcome::ok(nullptr);
  std::string value(secret);
  secret_password_free(secret);  // wipes the copy libsecret made
  return Outcome::ok(std::move(value));
}

Outcome Keyring::set(const std::string& service, const std::string& account, const std::string& secret) const {
  GError* error = nullptr;
  // The label is the item's display text, such as "mail (main)"; lookups go by the two attributes
  // instead.
  std::string label = service + " (" + account + ")";
  gboolean ok = secret_password_store_sync(&schema_->schema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                           nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                                           nullptr);
  if (!ok || error) return Outcome::err(kUnavailable + take_error(error));
  return Outcome::ok(nullptr);
}

Outcome Keyring::remove(const std::string& service, const std::string& account) const {
  GError* error = nullptr;
  gboolean removed = secret_password_clear_sync(&schema_->schema, nullptr, &error, "service", service.c_str(),
                                                "account", account.c_str(), nullptr);
  // A false result without an error means that no item matched, which is a successful answer of
  // false.
  if (error) return Outcome::err(kUnavailable + take_error(error));
  return Outcome::ok(bool(removed));
}

namespace {

class KeyringPlugin final : public Plugin {
 public:
  explicit KeyringPlugin(std::shared_ptr<const Keyring> keyring) : keyring_(std::move(keyring)) {}
  std::string name() const override { return "keyring"; }

  bool handle(App& app, const InvokeCall& call, std::string_view command, const Responder& r) override {
    if (command != "get" && command != "set" && command != "delete") return false;
    std::string cmd(command);
    // On a missing or non-string value this rejects the call itself, so the callers below just
    // return true: the command was recognised and already has its answer.
    auto text = [&](const char* key) -> std::optional<std::string> {
      auto it = call.args.find(key);
      if (it != call.args.end() && it->is_string()) return it->get<std::string>();
      r.reject("invalid args `" + std::string(key) + "` for command `" + cmd + "`: " +
               (it == call.args.end() ? "command " + cmd + " missing required key " + key
                                      : std::string("expected a string")));
      return std::nullopt;
    };
    auto service = text("service");
    if (!service) return true;
    auto account = text("account");
    if (!account) return true;
    std::optional<std::string> secret;
    // The secret is read for "set" alone, which is what lets the task below dereference it in that
    // branch.
    if (cmd == "set" && !(secret = text("secret"))) return true;
    // D-Bus round trips stay off the main thread.
    app.runtime().spawn_blocking([keyring = keyring_, cmd, service = *service, account = *account,
                                  secret = std::move(secret), r] {
      if (cmd == "get") r.answer(keyring->get(service, account));
      else if (cmd == "set") r.answer(keyring->set(service, account, *secret));
      else r.answer(keyring->remove(service, account));
    });
    return true;
  }

 private:
  std::shared_ptr<const Keyring> keyring_;
};

}  // namespace

std::unique_ptr<Plugin> make_keyring_plugin(std::shared_ptr<const Keyring> keyring) {
  return std::make_unique<KeyringPlugin>(std::move(keyring));
}

}  // namespace shell
