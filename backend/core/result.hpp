// The one shape of a fallible operation's answer: a value, or an error record holding the text
// the page is shown and a kind callers can branch on. `answer` hands either to a call's responder.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "shell/outcome.hpp"

namespace corvalendix {

enum class ErrorKind {
  InvalidInput,  // the caller's arguments or data cannot be used
  Forbidden,     // outside what the caller may touch
  NotFound,
  Io,        // the file system or a child process failed
  Network,   // no answer: building the client, connecting, sending or reading failed
  Upstream,  // an answer, but an unsuccessful one (for a sent request: its body broke off)
  Internal,
};

struct Error {
  ErrorKind kind = ErrorKind::Internal;
  std::string message;  // the text the page sees, unchanged
  // A number the caller acts on: the errno of a failed system call, the HTTP status of a refusal.
  int code = 0;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return std::unexpected(Error{kind, std::move(message)});
}

// The same error with its text prefixed and suffixed, for callers that wrap a lower step's text.
inline std::unexpected<Error> fail_around(const Error& e, std::string_view before, std::string_view after = {}) {
  return std::unexpected(Error{e.kind, std::string(before) + e.message + std::string(after)});
}

struct AsJson {
  template <typename T>
  shell::json operator()(T&& value) const {
    return shell::json(std::forward<T>(value));
  }
};

template <typename T, typename ToJson = AsJson>
shell::Outcome to_outcome(Result<T>&& result, ToJson to_json = {}) {
  if (!result) return shell::Outcome::err(std::move(result.error().message));
  if constexpr (std::is_void_v<T>)
    return shell::Outcome::ok();
  else
    return shell::Outcome::ok(to_json(std::move(*result)));
}

template <typename T, typename ToJson = AsJson>
void answer(const shell::Responder& responder, Result<T>&& result, ToJson to_json = {}) {
  responder.answer(to_outcome(std::move(result), std::move(to_json)));
}

}  // namespace corvalendix
