/*
 * Writes one argument text into each listed variable, replacing existing values, and stops at the
 * first failure with the earlier variables already set.
 */
#include "lib/engine_env.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvalendix {

Result<void> set_engine_environment() {
  const std::string value(kEngineArguments);
  for (const char* name : kEngineVariables) {
    if (::setenv(name, value.c_str(), 1) != 0)
      return fail(ErrorKind::Internal,
                  std::string("cannot set the environment variable ") + name + ": " + std::strerror(errno));
  }
  return {};
}

}  // namespace corvalendix
