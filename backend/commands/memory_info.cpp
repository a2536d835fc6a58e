/*
 * Reads the physical memory size from sysconf and shapes it into the JSON answer, where zero bytes
 * stands for an unknown figure and gets its own message.
 */
#include "commands/memory_info.hpp"

#include <unistd.h>

#include <charconv>
#include <limits>
#include <string>

namespace corvalendix {

shell::json memory_info_answer(std::uint64_t total_bytes, std::string_view platform) {
  if (total_bytes == 0) return {{"total_memory_gb", 0.0}, {"platform", platform}, {"message", "无法获取内存信息"}};
  double gib = static_cast<double>(total_bytes) / 1073741824.0;
  // to_chars ignores the locale, which GTK sets from the environment.
  char digits[64];
  // Only the message is rounded; the JSON number stays exact. 8589934592 bytes gives 8.0 and "8.00
  // GB".
  auto end = std::to_chars(digits, digits + sizeof digits, gib, std::chars_format::fixed, 2).ptr;
  return {
      {"total_memory_gb", gib}, {"platform", platform}, {"message", "系统总内存: " + std::string(digits, end) + " GB"}};
}

std::uint64_t total_physical_memory() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  auto p = static_cast<std::uint64_t>(pages), s = static_cast<std::uint64_t>(page_size);
  // Dividing first detects an overflowing product before it can wrap; it is then reported as
  // unknown.
  if (p > std::numeric_limits<std::uint64_t>::max() / s) return 0;
  return p * s;
}

shell::json get_system_memory_info() { return memory_info_answer(total_physical_memory(), "linux"); }

}  // namespace corvalendix
