// Standard output on POSIX: write(2) on file descriptor 1.
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "runtime/console.hpp"

namespace runtime {
namespace {

// With SIGPIPE at its default, writing to a pipe whose reader has gone would
// kill the process; ignored, the write just fails with EPIPE. Done during
// start-up, before main runs.
[[maybe_unused]] const bool sigpipeIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

}  // namespace

PrintResult writeOut(std::string_view text) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0) return {0, errno};
    return {static_cast<std::size_t>(written), 0};
}

}  // namespace runtime
