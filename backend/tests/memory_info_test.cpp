#include "commands/memory_info.hpp"

#include <gtest/gtest.h>

namespace corvalendix {

namespace {

struct MemoryCase {
  std::uint64_t bytes;
  double gib;
  std::string message;
};

class MemoryAnswer : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryAnswer, GibibytesAndTwoDecimals) {
  const auto& c = GetParam();
  auto answer = memory_info_answer(c.bytes, "linux");
  EXPECT_DOUBLE_EQ(answer.at("total_memory_gb").get<double>(), c.gib);
  EXPECT_EQ(answer.at("platform"), "linux");
  EXPECT_EQ(answer.at("message"), c.message);
  EXPECT_EQ(answer.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryAnswer,
    ::testing::Values(MemoryCase{17179869184ull, 16.0, "系统总内存: 16.00 GB"},
                      MemoryCase{8589934592ull, 8.0, "系统总内存: 8.00 GB"},
                      MemoryCase{25769803776ull, 24.0, "系统总内存: 24.00 GB"},
                      MemoryCase{1000000000ull, 1000000000.0 / 1073741824.0, "系统总内存: 0.93 GB"},
                      // Rounded to the nearest, not cut.
                      MemoryCase{1072668082ull, 1072668082.0 / 1073741824.0, "系统总内存: 1.00 GB"},
                      MemoryCase{0, 0.0, "无法获取内存信息"}));

TEST(MemoryInfo, TheMachineAnswersItsOwnFigure) {
  auto bytes = total_physical_memory();
  ASSERT_GT(bytes, 0u);
  auto answer = get_system_memory_info();
  EXPECT_EQ(answer, memory_info_answer(bytes, "linux"));
}

}  // namespace

}  // namespace corvalendix
