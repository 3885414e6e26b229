/*
 * Runs runtime::formatInto over a table of formats and operands and compares the text it leaves in
 * a caller-supplied buffer. The cases cover both ends of the integer range, adjacent placeholders
 * and a format without operands.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "runtime/console.hpp"

namespace {

TEST(Format, ReplacesEachPercentDWithTheNextOperandInDecimal) {
    constexpr std::int32_t intMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t intMin = std::numeric_limits<std::int32_t>::min();
    const struct {
        std::string_view format;
        std::vector<std::int32_t> operands;
        std::string_view expected;
    } cases[] = {
        {"(A->%d, B->%d) \n", {10, 2015}, "(A->10, B->2015) \n"},
        {"(A->%d, B->%d) \n", {intMin, intMax}, "(A->-2147483648, B->2147483647) \n"},
        {"%d%d", {0, -1}, "0-1"},
        {"no operands\n", {}, "no operands\n"},
    };
    for (const auto& c : cases) {
        std::array<char, runtime::maxPrintSize> out;
        const std::size_t length = runtime::formatInto(out, c.format, c.operands);
        // The buffer starts uninitialised, so only the first length characters may be read.
        EXPECT_EQ(std::string_view(out.data(), length), c.expected);
    }
}

}  // namespace
