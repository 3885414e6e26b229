/*
 * Checks how the runtime's print calls turn into writes on descriptor 1, and what they report
 * back. Each test builds a target descriptor, puts it in place of standard output within an inner
 * scope, prints twice, and keeps the results in variables declared outside that scope. The
 * assertions run after the scope closes, so the test framework's own messages reach the real
 * standard output.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/console.hpp"

namespace {

// Points standard output somewhere else for the life of the object.
class StdoutRedirect {
  public:
    // target < 0 leaves standard output closed.
    explicit StdoutRedirect(int target) : saved_(::dup(STDOUT_FILENO)) {
        // Text still buffered in stdio would otherwise be flushed later into the new target and
        // counted as a record there.
        std::fflush(stdout);
        if (target < 0) {
            ::close(STDOUT_FILENO);
        } else {
            ::dup2(target, STDOUT_FILENO);
        }
    }
    // dup2 also works when descriptor 1 is closed, so the same restore serves the target < 0 case.
    ~StdoutRedirect() {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    // A copy would restore and close the same saved descriptor a second time.
    StdoutRedirect(const StdoutRedirect&) = delete;
    StdoutRedirect& operator=(const StdoutRedirect&) = delete;

  private:
    int saved_;
};

// A socket keeps each write a record of its own, where a pipe would merge them.
TEST(Print, HandsEachPrintToOneWrite) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    runtime::PrintResult line{};
    runtime::PrintResult empty{};
    {
        StdoutRedirect redirect(fds[1]);
        line = runtime::print("(A->%d, B->%d) \n", std::int32_t{10}, std::int32_t{2015});
        empty = runtime::println();
    }
    ::close(fds[1]);
    // 16 characters up to the closing bracket, then a space and the newline, make 18.
    EXPECT_EQ(line.bytes, 18U);
    EXPECT_EQ(line.error, 0);
    EXPECT_EQ(empty.bytes, 1U);
    EXPECT_EQ(empty.error, 0);

    std::vector<std::string> records;
    std::array<char, 64> buffer;
    ssize_t got;
    // Each recv returns one record; 64 bytes is ample for 18, and a longer record would be cut
    // short.
    while ((got = ::recv(fds[0], buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0) {
        records.emplace_back(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    EXPECT_EQ(records, (std::vector<std::string>{"(A->10, B->2015) \n", "\n"}));
}

TEST(Print, AFailedWriteIsReportedAndTheProcessGoesOn) {
    int brokenPipe[2];
    ASSERT_EQ(::pipe(brokenPipe), 0);
    ::close(brokenPipe[0]);  // the reader has gone
    // Opening this device succeeds; it is each write that fails, with ENOSPC.
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);

    // EPIPE can be seen only if SIGPIPE does not end the process first, so that case also covers
    // the signal.
    const struct {
        const char* name;
        int target;
        int expectedError;
    } cases[] = {
        {"closed", -1, EBADF},
        {"pipe without reader", brokenPipe[1], EPIPE},
        {"/dev/full", full, ENOSPC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runtime::PrintResult line{};
        runtime::PrintResult empty{};
        {
            StdoutRedirect redirect(c.target);
            line = runtime::print("(A->%d, B->%d) \n", std::int32_t{1}, std::int32_t{2});
            // A second print after the failed one shows that it is still attempted and reports its
            // own error.
            empty = runtime::println();
        }
        EXPECT_EQ(line.bytes, 0U);
        EXPECT_EQ(line.error, c.expectedError);
        EXPECT_EQ(empty.bytes, 0U);
        EXPECT_EQ(empty.error, c.expectedError);
    }
    ::close(brokenPipe[1]);
    ::close(full);
}

}  // namespace
