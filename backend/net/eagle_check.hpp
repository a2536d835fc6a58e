// `check_eagle_available`: whether the Eagle asset library answers on its local HTTP interface:
// GET "/api/folder/list" on 127.0.0.1, then on localhost, port 41595, 5 s per probe (3 s to
// connect); true only for a 2xx JSON object whose "status" is exactly "success". Failed sends
// are logged at debug level, below what the log records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <boost/asio/io_context.hpp>

#include "core/result.hpp"

namespace corvalendix::net {

inline constexpr std::uint16_t kEaglePort = 41595;

// true or false, or the error text when no client can be built. `done` runs once, on `io`.
void check_eagle_available(boost::asio::io_context& io, std::function<void(Result<bool>)> done,
                           std::uint16_t port = kEaglePort);

}  // namespace corvalendix::net
