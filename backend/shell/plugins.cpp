#include "shell/plugins.hpp"

#include <cstdio>

namespace shell {

namespace {

// A plug-in that is registered but answers no command of its own (yet).
class NamedPlugin final : public Plugin {
 public:
  explicit NamedPlugin(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  bool handle(App&, const InvokeCall&, std::string_view, const Responder&) override { return false; }

 private:
  std::string name_;
};

}  // namespace

std::unique_ptr<Plugin> make_http_plugin() { return std::make_unique<NamedPlugin>("http"); }

std::unique_ptr<Plugin> make_log_plugin(const LogSettings& settings) {
  if (auto error = install_logging(settings)) std::fprintf(stderr, "%s\n", error->c_str());
  return std::make_unique<NamedPlugin>("log");
}

}  // namespace shell
