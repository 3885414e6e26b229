// Console output: every print hands its whole text to standard output in one
// write, done before the print returns, so no write ever holds parts of two
// prints and nothing is left in a buffer when the process ends.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace runtime {

// What one print did: the bytes written and the system's error code for a
// failed write (errno on POSIX, GetLastError() on Windows); 0 if the write
// succeeded, even a short one.
struct PrintResult {
    std::size_t bytes;
    int error;
};

// Longest text one print makes.
inline constexpr std::size_t maxPrintSize = 256;
// Longest decimal form of a 32-bit signed integer: "-2147483648".
inline constexpr std::size_t maxIntDigits = 11;

// A format text checked at compile time: bytes copied as they stand, each %d
// replaced by the next operand in decimal. Any other use of % is an error.
template <std::size_t Operands>
class FormatString {
  public:
    // Not explicit: a string literal converts where a format is expected.
    consteval FormatString(const char* text) : text_(text) {
        std::size_t operands = 0;
        for (std::size_t at = 0; at < text_.size(); ++at) {
            if (text_[at] != '%') continue;
            if (at + 1 == text_.size() || text_[at + 1] != 'd') throw "only %d may follow %";
            ++operands;
            ++at;
        }
        if (operands != Operands) throw "the format needs one %d for each operand";
        if (text_.size() + Operands * maxIntDigits > maxPrintSize) throw "the format is too long";
    }
    constexpr std::string_view text() const { return text_; }

  private:
    std::string_view text_;
};

// Writes the format into out with each %d replaced by the next operand; returns
// the length written. out must be large enough, as FormatString ensures.
std::size_t formatInto(std::span<char> out, std::string_view format,
                       std::span<const std::int32_t> operands);

// Hands text to standard output in one write system call.
PrintResult writeOut(std::string_view text);

// Formatted print: the format, then exactly one operand for each %d.
template <std::same_as<std::int32_t>... Ints>
PrintResult print(FormatString<sizeof...(Ints)> format, Ints... operands) {
    const std::array<std::int32_t, sizeof...(Ints)> values{operands...};
    std::array<char, maxPrintSize> text;
    return writeOut({text.data(), formatInto(text, format.text(), values)});
}

// Line print: a single line feed.
inline PrintResult println() {
    return writeOut("\n");
}

}  // namespace runtime
