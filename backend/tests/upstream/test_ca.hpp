// A throw-away certificate authority made at test time with OpenSSL (no key is ever committed):
// a CA certificate, and server certificates it signs for the names a test needs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvalendix::testing {

struct ServerCertificate {
  std::string cert_pem;  // the server certificate followed by the CA certificate
  std::string key_pem;
};

class TestCa {
 public:
  // Makes a new CA and writes its certificate to `dir`/test-ca.pem (the folder is created).
  explicit TestCa(const std::filesystem::path& dir);

  const std::string& ca_pem() const { return ca_pem_; }
  const std::filesystem::path& ca_file() const { return ca_file_; }

  // A certificate for the subject alternative names, e.g. {"IP:127.0.0.1", "DNS:localhost"}.
  ServerCertificate issue(const std::vector<std::string>& alt_names) const;

 private:
  std::string ca_pem_;
  std::string ca_key_pem_;
  std::filesystem::path ca_file_;
};

}  // namespace corvalendix::testing
