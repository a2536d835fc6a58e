/*
 * Asks a list of local addresses in turn whether the asset library answers, and reports the first
 * one that does. check_eagle_available builds a shared Probe and posts its first step; Probe::next
 * sends one request, whose completion either reports true or calls next with the following index.
 * The callback in flight holds the Probe, so it lives until the search ends.
 */
#include "net/eagle_check.hpp"

#include <memory>
#include <vector>

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include "net/outgoing_request.hpp"
#include "shell/logging.hpp"

namespace corvalendix::net {

namespace {

using namespace std::chrono_literals;

struct Probe : std::enable_shared_from_this<Probe> {
  Probe(boost::asio::io_context& i, std::vector<std::string> a, std::function<void(Result<bool>)> d)
      : io(i), addresses(std::move(a)), done(std::move(d)) {}

  // i runs up to addresses.size(): with two addresses, next(2) means both were tried, and the
  // answer is false rather than an error.
  void next(std::size_t i) {
    if (i == addresses.size()) return done(false);
    DirectRequestInput in;
    in.url = addresses[i];
    in.method = "GET";
    in.total_timeout = 5s;
    in.connect_timeout = 3s;
    auto prepared = prepare_direct_request(std::move(in));
    // A request that cannot be prepared ends the search with an error instead of moving on to the
    // next address.
    if (!prepared) return done(fail(ErrorKind::Network, prepared.error().message));
    send_outgoing_request(io, std::move(*prepared), [self = shared_from_this(), i](SendResult result) {
      const std::string& address = self->addresses[i];
      if (!result) {
        if (result.error().kind == ErrorKind::Network)
          shell::log("app_lib")->debug("[check_eagle_available] {} failed: {}", address, result.error().message);
        return self->next(i + 1);
      }
      const auto& r = *result;
      if (r.status < 200 || r.status > 299) return self->next(i + 1);
      // The non-throwing parse turns malformed text into a discarded value, which is no object and
      // so counts as no match.
      auto value = nlohmann::json::parse(r.text(), nullptr, false);
      auto status = value.is_object() ? value.find("status") : value.end();
      if (status == value.end() || !status->is_string() || status->get<std::string>() != "success")
        return self->next(i + 1);
      shell::log("app_lib")->info("[check_eagle_available] Eagle detected via {}", address);
      self->done(true);
    });
  }

  boost::asio::io_context& io;
  std::vector<std::string> addresses;
  std::function<void(Result<bool>)> done;
};

}  // namespace

void check_eagle_available(boost::asio::io_context& io, std::function<void(Result<bool>)> done, std::uint16_t port) {
  const std::string p = std::to_string(port);
  auto probe = std::make_shared<Probe>(io,
                                       std::vector<std::string>{"http://127.0.0.1:" + p + "/api/folder/list",
                                                                "http://localhost:" + p + "/api/folder/list"},
                                       std::move(done));
  boost::asio::post(io, [probe] { probe->next(0); });
}

}  // namespace corvalendix::net
