/*
 * Expands a format and its operands into the caller's buffer in one left-to-right pass, with no
 * terminator added.
 */
#include <charconv>

#include "runtime/console.hpp"

namespace runtime {

std::size_t formatInto(std::span<char> out, std::string_view format,
                       std::span<const std::int32_t> operands) {
    char* const begin = out.data();
    char* const end = begin + out.size();
    char* at = begin;
    auto operand = operands.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd') {
            // The returned pointer is just past the digits, so operand 2015 moves at by four.
            at = std::to_chars(at, end, *operand++).ptr;
            ++i;
        } else {
            *at++ = format[i];
        }
    }
    return static_cast<std::size_t>(at - begin);
}

}  // namespace runtime
