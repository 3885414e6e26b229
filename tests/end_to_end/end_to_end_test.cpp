// Runs the program as a child process, with its standard streams set up as
// each case needs, and checks what it writes and how it exits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; run passes these variables on to the child.
extern char** environ;

namespace {

// The command that runs the program, from this harness's command line.
std::vector<std::string> programCommand;
// Off where something else in the program's process makes writes the kernel
// would count with the program's: an emulator, or a sanitizer's runtime.
bool countWrites = true;

// One element per expected write. Five lines of 18 bytes, counting the space before the newline,
// and a final newline make 91 bytes.
const std::vector<std::string> expectedWrites = {
    "(A->10, B->2015) \n", "(A->11, B->2016) \n", "(A->12, B->2017) \n",
    "(A->13, B->2018) \n", "(A->14, B->2019) \n", "\n",
};

std::string join(const std::vector<std::string>& parts) {
    std::string all;
    for (const auto& part : parts) all += part;
    return all;
}

// nameOf uses these values as indexes, so its names must stay in the same order.
enum class Stdout { seqpacket, pipe, file, closed, pipeWithoutReader, deviceFull };

// Gives parameterised tests readable names, such as "file" for Stdout::file, whose value is 2.
// GoogleTest accepts only letters, digits and underscores here, and no duplicates.
std::string nameOf(const testing::TestParamInfo<Stdout>& info) {
    static const char* const names[] = {"seqpacket",         "pipe",      "file", "closed",
                                        "pipeWithoutReader", "deviceFull"};
    return names[static_cast<int>(info.param)];
}

enum class Stdin { empty, closed, withData };

struct Launch {
    Stdout out = Stdout::seqpacket;
    Stdin in = Stdin::empty;
    std::vector<std::string> extraArgs{};
    std::vector<std::string> extraEnv{};
};

struct Outcome {
    int waitStatus = -1;
    std::vector<std::string> writes;  // one per record on a socket, else all in one
    std::string errors;               // everything written to standard error
    std::optional<long> writeCalls;   // write system calls, as the kernel counted them
};

// A file descriptor closed on scope exit.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        // The release comes before the close, so moving an object to itself keeps its descriptor
        // open.
        reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held so far, so fd must not be that same one.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    // Owned by this object alone; a negative value means none.
    int fd_;
};

struct Pair {
    Fd ours;    // kept by the harness
    Fd theirs;  // given to the child
};

// The harness gets the read end. O_CLOEXEC keeps both originals out of the child, while the copy
// that dup2 makes there stays open.
Pair makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::perror("pipe2");
    return {Fd(fds[0]), Fd(fds[1])};
}

// Stops at end of file or at an error, which includes EAGAIN on a non-blocking descriptor with
// nothing left.
std::string readAvailable(int fd) {
    std::string all;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        all.append(buffer, static_cast<std::size_t>(got));
    return all;
}

// One recv takes one record from a SOCK_SEQPACKET socket, so the writer's boundaries survive. A
// record over 4096 bytes would be cut, and an empty one ends the loop.
std::vector<std::string> readRecords(int fd) {
    std::vector<std::string> records;
    char buffer[4096];
    ssize_t got;
    while ((got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        records.emplace_back(buffer, static_cast<std::size_t>(got));
    }
    return records;
}

// Waits until the child has ended, killing it if it has not in time. The child
// is left unreaped, so that what the kernel counted of it can still be read.
void waitBounded(pid_t child) {
    constexpr auto limit = std::chrono::seconds(60);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ADD_FAILURE() << "the program did not end within " << limit.count() << " s";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Counts writes that reached a file, pipe or socket, failed ones included; a
// write to a closed descriptor fails before that and is not counted.
std::optional<long> writeCallsOf(pid_t child) {
    std::ifstream io("/proc/" + std::to_string(child) + "/io");
    std::string key;
    long value = 0;
    while (io >> key >> value) {
        if (key == "syscw:") return value;
    }
    ADD_FAILURE() << "cannot read syscw from /proc/" << child << "/io";
    return std::nullopt;
}

int reap(pid_t child) {
    int status = -1;
    ::waitpid(child, &status, 0);
    return status;
}

Outcome run(const Launch& launch) {
    Outcome outcome;
    if (programCommand.empty()) {
        ADD_FAILURE()
            << "usage: end_to_end_tests [gtest flags] [--no-write-count] COMMAND [ARGS...]";
        return outcome;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);

    Pair errors = makePipe();
    posix_spawn_file_actions_adddup2(&actions, errors.theirs.get(), STDERR_FILENO);

    Pair out;
    switch (launch.out) {
        case Stdout::seqpacket: {
            int fds[2];
            ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds);
            out = {Fd(fds[0]), Fd(fds[1])};
            break;
        }
        case Stdout::pipe:
            out = makePipe();
            break;
        case Stdout::pipeWithoutReader:
            out = makePipe();
            out.ours.reset();
            break;
        case Stdout::file: {
            char path[] = "/tmp/paired-counters-out-XXXXXX";
            out.ours.reset(::mkostemp(path, O_CLOEXEC));
            ::unlink(path);
            out.theirs.reset(::dup(out.ours.get()));  // shares the offset
            break;
        }
        case Stdout::deviceFull:
            out.theirs.reset(::open("/dev/full", O_WRONLY | O_CLOEXEC));
            break;
        case Stdout::closed:
            break;
    }
    if (out.theirs.get() >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out.theirs.get(), STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    }

    Pair in;
    switch (launch.in) {
        case Stdin::empty:
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            break;
        case Stdin::closed:
            posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
            break;
        case Stdin::withData: {
            in = makePipe();
            const std::string data = "99 100\nquit\n";
            if (::write(in.theirs.get(), data.data(), data.size()) < 0) std::perror("write");
            in.theirs.reset();  // so the program would see the end of its input
            posix_spawn_file_actions_adddup2(&actions, in.ours.get(), STDIN_FILENO);
            break;
        }
    }

    // The harness's own dispositions must not hide a fault: the program gets
    // SIGPIPE at its default, as from a shell.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> args = programCommand;
    args.insert(args.end(), launch.extraArgs.begin(), launch.extraArgs.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The case's variables replace inherited ones of the same name, which
    // getenv would otherwise find first.
    std::vector<std::string> env = launch.extraEnv;
    const auto nameOfVariable = [](std::string_view var) { return var.substr(0, var.find('=')); };
    std::vector<char*> envp;
    for (char** var = environ; *var; ++var) {
        const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& own) {
            return nameOfVariable(own) == nameOfVariable(*var);
        });
        if (!replaced) envp.push_back(*var);
    }
    for (auto& var : env) envp.push_back(var.data());
    envp.push_back(nullptr);

    pid_t child = 0;
    const int spawned =
        ::posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
        return outcome;
    }
    errors.theirs.reset();
    out.theirs.reset();
    in.ours.reset();

    waitBounded(child);
    if (countWrites) outcome.writeCalls = writeCallsOf(child);
    outcome.waitStatus = reap(child);
    // Everything the program wrote is in the kernel's buffers by now; read
    // without waiting for an end of file that a helper process could hold up.
    ::fcntl(errors.ours.get(), F_SETFL, O_NONBLOCK);
    outcome.errors = readAvailable(errors.ours.get());
    if (launch.out == Stdout::seqpacket) {
        outcome.writes = readRecords(out.ours.get());
    } else if (launch.out == Stdout::pipe) {
        ::fcntl(out.ours.get(), F_SETFL, O_NONBLOCK);
        outcome.writes = {readAvailable(out.ours.get())};
    } else if (launch.out == Stdout::file) {
        ::lseek(out.ours.get(), 0, SEEK_SET);
        outcome.writes = {readAvailable(out.ours.get())};
    }
    return outcome;
}

void expectCleanExit(const Outcome& outcome) {
    // An exit status means something only after a normal exit; a child killed by a signal fails
    // here.
    EXPECT_TRUE(WIFEXITED(outcome.waitStatus)) << "wait status " << outcome.waitStatus;
    EXPECT_EQ(WEXITSTATUS(outcome.waitStatus), 0);
    EXPECT_EQ(outcome.errors, "");
}

// Six prints, six writes: none split, none merged, and none skipped after a
// failed one. The loop is the same code where writes are not counted.
void expectSixWriteCalls(const Outcome& outcome) {
    if (!countWrites) return;
    EXPECT_EQ(outcome.writeCalls, 6) << "write system calls made";
}

TEST(Program, WritesEachLineInAWriteOfItsOwn) {
    const Outcome outcome = run({.out = Stdout::seqpacket});
    expectCleanExit(outcome);
    // Exact bytes: this also rules out any carriage return.
    EXPECT_EQ(outcome.writes, expectedWrites);
}

class ProgramOutput : public testing::TestWithParam<Stdout> {};

TEST_P(ProgramOutput, IsTheSameNinetyOneBytes) {
    const Outcome outcome = run({.out = GetParam()});
    expectCleanExit(outcome);
    expectSixWriteCalls(outcome);
    EXPECT_EQ(join(outcome.writes), join(expectedWrites));
    EXPECT_EQ(join(outcome.writes).size(), 91U);
}

INSTANTIATE_TEST_SUITE_P(Streams, ProgramOutput,
                         testing::Values(Stdout::seqpacket, Stdout::pipe, Stdout::file), nameOf);

class UnwritableOutput : public testing::TestWithParam<Stdout> {};

TEST_P(UnwritableOutput, StillMakesEveryPrintAndExitsZeroSilently) {
    const Outcome outcome = run({.out = GetParam()});
    expectCleanExit(outcome);
    // The kernel counts no write to a closed descriptor, so there only the exit shows.
    if (GetParam() != Stdout::closed) expectSixWriteCalls(outcome);
}

INSTANTIATE_TEST_SUITE_P(Faults, UnwritableOutput,
                         testing::Values(Stdout::closed, Stdout::pipeWithoutReader,
                                         Stdout::deviceFull),
                         nameOf);

TEST(Program, IgnoresArgumentsEnvironmentAndInput) {
    // Fields left out keep their defaults, so all four launches write to a socket and can be
    // compared write by write.
    const Launch launches[] = {
        {.extraArgs = {"--help", "3", "-"}},
        {.extraEnv = {"A=99", "COUNT=1", "LANG=de_DE.UTF-8", "POSIXLY_CORRECT=1"}},
        {.in = Stdin::closed},
        {.in = Stdin::withData},
    };
    for (const Launch& launch : launches) {
        const Outcome outcome = run(launch);
        expectCleanExit(outcome);
        EXPECT_EQ(outcome.writes, expectedWrites);
    }
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    char** command = argv + 1;
    if (command < argv + argc && std::string_view(*command) == "--no-write-count") {
        countWrites = false;
        ++command;
    }
    programCommand.assign(command, argv + argc);
    return RUN_ALL_TESTS();
}
