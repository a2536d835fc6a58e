// A small HTTP and HTTPS server on 127.0.0.1 for the tests of outgoing requests (the built-in
// proxy, the fetch commands, and later the API proxy and the downloads). It runs on its own
// threads, binds a free port, and keeps a record of every request it received.
//
// Routes (query values are percent-decoded):
//   /status/<code>?body=<text>&type=<content type>   that status, that body (default "status <code>")
//   /bytes?hex=<hex>&type=<content type>              exactly those bytes, that content type (none if absent)
//   /charset/<name>                                   fixed texts in a charset: gbk, gbk-undeclared,
//                                                     utf8, utf8-bom, utf8-bom-declared-gbk,
//                                                     utf16le-bom-declared-gbk, latin1, invalid-utf8, binary
//   /size/<n>                                         n bytes of "a" (text/plain)
//   /pattern/<n>                                      n bytes of pattern_bytes (application/octet-stream)
//   /cut-body/<n>                                     a head announcing 2n bytes, n of them, then a reset
//   /slow-head?ms=<n>                                 waits n ms, then 200 "slow"
//   /stall-body?ms=<n>                                the head (content-length 100) and 10 bytes, then
//                                                     nothing for n ms, then closes
//   /redirect?to=<url>&code=<3xx>                     a redirect (302 by default) to that URL
//   /chain/<n>                                        302 to /chain/<n-1>; /chain/0 answers "chain end"
//   /reset                                            reads the request, then resets the connection
//   /close                                            reads the request, then closes without an answer
//   /flaky/<key>?fail=<n>&mode=reset|close|body       the first n requests of that key fail that way
//                                                     (body: the head and part of the body, then a
//                                                     close); later ones answer "recovered"
//   /headers/set-cookie-twice                         two Set-Cookie headers ("a=1", "b=2")
//   /headers/high-byte                                a header X-High whose value holds a byte 0xE9
//   /echo                                             200 JSON: method, target, headers (pairs in the
//                                                     order received), body, tls, alpn
//   anything else                                     200 "ok"
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "upstream/test_ca.hpp"

namespace corvalendix::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  unsigned version = 11;
  std::vector<std::pair<std::string, std::string>> headers;  // names as received, in order
  std::string body;
  bool tls = false;
  std::vector<std::string> alpn_offered;  // the client's ALPN list (TLS only)

  // The values of a header, its name compared without letter case.
  std::vector<std::string> header_values(std::string_view name) const;
  std::optional<std::string> header(std::string_view name) const;
};

// The bytes "/pattern/<n>" answers: every byte value, in an order that shows a lost or moved piece.
std::string pattern_bytes(std::size_t n);

class Upstream {
 public:
  struct Options {
    const ServerCertificate* tls = nullptr;  // HTTPS with this certificate; HTTP when null
    unsigned threads = 2;
    std::uint16_t port = 0;  // 0: a free one
  };

  explicit Upstream(Options options);
  Upstream() : Upstream(Options{}) {}
  ~Upstream();
  Upstream(const Upstream&) = delete;
  Upstream& operator=(const Upstream&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
  std::string base_url() const;
  std::string url(std::string_view path_and_query) const { return base_url() + std::string(path_and_query); }

  std::vector<ReceivedRequest> received() const;
  std::size_t received_count() const;
  void clear_received();
  // Connections accepted so far (also those that never sent a full request).
  std::size_t connections() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace corvalendix::testing
