#include "builtin_proxy/builtin_proxy.hpp"

namespace corvalendix {

void run_builtin_proxy(shell::Runtime&) {
  // The forwarding server itself is not built yet; start-up already runs this task first.
}

}  // namespace corvalendix
