#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace corvalendix::config {

inline constexpr unsigned kWindowIconSize = 32;
// kWindowIconSize² RGBA pixels, row by row; empty when the picture fails to decode.
std::span<const std::uint8_t> window_icon_rgba();

}  // namespace corvalendix::config
