#include "net/base64.hpp"

#include <array>
#include <cstdint>

namespace corvalendix::net {

namespace {

constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
  return t;
}

constexpr auto kTable = make_table();

std::string invalid_byte(std::size_t offset, unsigned char byte) {
  return "Invalid byte " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::optional<std::string> decode_base64_strict(std::string_view text, std::string* error) {
  auto fail = [&](std::string message) -> std::optional<std::string> {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  // Padding may only close the text: at most two "=" at its very end.
  std::size_t data_len = text.size();
  while (data_len > 0 && text[data_len - 1] == '=' && text.size() - data_len < 2) --data_len;
  for (std::size_t i = 0; i < data_len; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (kTable[c] == kInvalid) return fail(invalid_byte(i, c));
  }
  const std::size_t padding = text.size() - data_len;
  if (data_len % 4 == 1) return fail("Invalid input length");
  // Canonical padding: the whole text is a multiple of four, and "=" only where needed.
  if (text.size() % 4 != 0) return fail("Invalid padding");
  if ((padding == 1 && data_len % 4 != 3) || (padding == 2 && data_len % 4 != 2)) return fail("Invalid padding");

  std::string out;
  out.reserve(data_len / 4 * 3 + 2);
  std::size_t i = 0;
  for (; i + 4 <= data_len; i += 4) {
    std::uint32_t v = (kTable[static_cast<unsigned char>(text[i])] << 18) |
                      (kTable[static_cast<unsigned char>(text[i + 1])] << 12) |
                      (kTable[static_cast<unsigned char>(text[i + 2])] << 6) |
                      kTable[static_cast<unsigned char>(text[i + 3])];
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
  }
  const std::size_t rest = data_len - i;
  if (rest == 2) {
    auto a = kTable[static_cast<unsigned char>(text[i])];
    auto b = kTable[static_cast<unsigned char>(text[i + 1])];
    if (b & 0x0F) return fail("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[i + 1])) +
                              ", offset " + std::to_string(i + 1) + ".");
    out.push_back(static_cast<char>((a << 2) | (b >> 4)));
  } else if (rest == 3) {
    auto a = kTable[static_cast<unsigned char>(text[i])];
    auto b = kTable[static_cast<unsigned char>(text[i + 1])];
    auto c = kTable[static_cast<unsigned char>(text[i + 2])];
    if (c & 0x03) return fail("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[i + 2])) +
                              ", offset " + std::to_string(i + 2) + ".");
    out.push_back(static_cast<char>((a << 2) | (b >> 4)));
    out.push_back(static_cast<char>(((b & 0x0F) << 4) | (c >> 2)));
  }
  return out;
}

}  // namespace corvalendix::net
