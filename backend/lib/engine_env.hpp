// The webview engine's environment, set before anything else at start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace corvalendix {

inline constexpr std::string_view kEngineArguments =
    "--js-flags=\"--max-old-space-size=16384 --max-semi-space-size=1024 --max-new-space-size=512 --expose-gc "
    "--no-concurrent-marking --no-concurrent-sweeping --no-incremental-marking --single-threaded-gc "
    "--gc-interval=100\" --disable-features=V8OptimizeJavascript";

inline constexpr const char* kEngineVariables[] = {"WEBKIT_ADDITIONAL_BROWSER_ARGS",
                                                   "WEBVIEW2_ADDITIONAL_BROWSER_ARGS"};

// Sets both variables; on failure the error's text names the variable.
Result<void> set_engine_environment();

}  // namespace corvalendix
