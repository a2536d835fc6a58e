/*
 * Encodes and decodes base64 in pieces, so that large payloads fit the int lengths of OpenSSL's
 * block calls. Both decoders run the strict check over the whole text first, which means that
 * nothing is written or handed on for bad input. The block decoder turns padding into zero bytes,
 * and its callers cut those off afterwards.
 */
#include "net/base64.hpp"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace corvalendix::base64 {

namespace {

// Value of each alphabet byte, -1 for anything else ("=" included).
constexpr std::array<signed char, 256> kValues = [] {
  std::array<signed char, 256> t{};
  for (auto& v : t) v = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  return t;
}();

// Large enough to amortise the calls, small enough to stay in cache; a multiple of 4 and 3.
constexpr std::size_t kTextPiece = 1 << 20;

// The byte appears as a number: "-" at index 2 gives "Invalid symbol 45, offset 2."
std::string invalid_symbol(unsigned char byte, std::size_t offset) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

// Counts two at most: "TWE=" gives 1 and "TQ==" gives 2. In "T===" the first "=" stays in the
// body, where check refuses it as a symbol.
std::size_t padding_of(std::string_view text) {
  if (text.empty() || text.back() != '=') return 0;
  return text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
}

// Decodes whole quads of checked text; the caller removes the padding's zero bytes.
void decode_quads(std::string_view text, unsigned char* out) {
  while (!text.empty()) {
    auto n = std::min(text.size(), kTextPiece);
    // Every quad yields three bytes, padded or not: "TQ==" gives 4D 00 00 and a count of 3.
    int got = EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(n));
    if (got < 0) throw std::runtime_error("base64 block decoder refused checked text");
    out += got;
    text.remove_prefix(n);
  }
}

}  // namespace

void append(std::string& out, std::span<const unsigned char> bytes) {
  // EVP_EncodeBlock writes a terminating NUL after each block.
  constexpr std::size_t kBytePiece = kTextPiece / 4 * 3;
  while (!bytes.empty()) {
    auto n = std::min(bytes.size(), kBytePiece);
    auto at = out.size();
    // The extra byte is room for the NUL, and the second resize drops it: 5 bytes grow the text by
    // 9, then cut it back to 8 more than before.
    out.resize(at + encoded_size(n) + 1);
    int wrote = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at), bytes.data(), static_cast<int>(n));
    out.resize(at + static_cast<std::size_t>(wrote));
    bytes = bytes.subspan(n);
  }
}

std::string encode(std::span<const unsigned char> bytes) {
  std::string out;
  out.reserve(encoded_size(bytes.size()));
  append(out, bytes);
  return out;
}

// Symbols are looked at before the length, so a stray character is reported first. "YWJ" then
// fails as "Invalid padding" and "YWJj=" as "Invalid input length: 5".
Result<void> check(std::string_view text) {
  const std::size_t pad = padding_of(text);
  const std::size_t body = text.size() - pad;
  for (std::size_t i = 0; i < body; ++i) {
    if (kValues[static_cast<unsigned char>(text[i])] < 0)
      return fail(ErrorKind::InvalidInput, invalid_symbol(static_cast<unsigned char>(text[i]), i));
  }
  if (text.size() % 4 != 0)
    return fail(ErrorKind::InvalidInput,
                pad == 0 ? std::string("Invalid padding") : "Invalid input length: " + std::to_string(text.size()));
  if (pad == 0 || body == 0) return {};
  // The last symbol before the padding may carry only bits that end up in whole bytes.
  const auto last = static_cast<unsigned char>(text[body - 1]);
  // With one "=", 18 bits hold 16 useful ones and 2 are spare; with two, 12 hold 8 and 4 are
  // spare. "TQ==" passes because Q is 16, while "TR==" fails because R is 17 and sets a spare bit.
  const int unused_bits_mask = pad == 1 ? 0x03 : 0x0F;
  if (kValues[last] & unused_bits_mask)
    return fail(ErrorKind::InvalidInput,
                "Invalid last symbol " + std::to_string(last) + ", offset " + std::to_string(body - 1) + ".");
  return {};
}

Result<void> decode(std::string_view text, std::vector<unsigned char>& out) {
  if (auto checked = check(text); !checked) return checked;
  // Sized for the padding's zero bytes too, since the decoder writes them: 8 characters with one
  // "=" need 6 bytes here and keep 5.
  out.resize(text.size() / 4 * 3);
  decode_quads(text, out.data());
  out.resize(out.size() - padding_of(text));
  return {};
}

// The buffer is reused, so the span a sink gets is valid only during that call. Empty text never
// reaches the sink, and a sink's error stops the loop after earlier pieces have been delivered.
Result<void> decode_to(std::string_view text, const Sink& sink) {
  if (auto checked = check(text); !checked) return checked;
  const std::size_t pad = padding_of(text);
  std::vector<unsigned char> piece(std::min(text.size(), kTextPiece) / 4 * 3);
  while (!text.empty()) {
    auto n = std::min(text.size(), kTextPiece);
    decode_quads(text.substr(0, n), piece.data());
    // Padding can only stand at the very end, so just the last piece is shortened.
    std::size_t bytes = n / 4 * 3 - (n == text.size() ? pad : 0);
    if (auto taken = sink(std::span<const unsigned char>(piece.data(), bytes)); !taken) return taken;
    text.remove_prefix(n);
  }
  return {};
}

}  // namespace corvalendix::base64
