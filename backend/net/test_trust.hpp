// For tests only: extra certificate authorities that outgoing requests trust beside the
// system store, so tests can serve HTTPS with a CA they generate. The application never calls
// this, so production always verifies against the system store alone.
#pragma once

#include <string>
#include <vector>

namespace corvalendix::net::testing {

// PEM files added to every later request's trust store; an empty list ends the extra trust.
void set_extra_trusted_ca_files(std::vector<std::string> pem_files);

}  // namespace corvalendix::net::testing
