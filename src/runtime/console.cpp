#include "runtime/console.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>

namespace runtime {
namespace {

// With SIGPIPE at its default, writing to a pipe whose reader has gone would
// kill the process; ignored, the write just fails with EPIPE. Done during
// start-up, before main runs.
[[maybe_unused]] const bool sigpipeIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

}  // namespace

std::size_t formatInto(std::span<char> out, std::string_view format,
                       std::span<const std::int32_t> operands) {
    char* const begin = out.data();
    char* const end = begin + out.size();
    char* at = begin;
    auto operand = operands.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd') {
            at = std::to_chars(at, end, *operand++).ptr;
            ++i;
        } else {
            *at++ = format[i];
        }
    }
    return static_cast<std::size_t>(at - begin);
}

PrintResult writeOut(std::string_view text) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0) return {0, errno};
    return {static_cast<std::size_t>(written), 0};
}

}  // namespace runtime
