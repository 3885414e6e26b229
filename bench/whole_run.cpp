// Whole-run benchmark: runs the program and the floor side by side, one after
// the other (A B A B ...), each from its execve to its exit, and prints for
// each the instruction count from callgrind (where valgrind is installed), the
// peak resident memory, the median wall time and the median of the pairwise
// wall-time ratios program/floor.
//
// Usage: whole-run [--runs N] [--warmup N] [--inherit-env] PROGRAM FLOOR
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

// Fewer runs than this leave the median of a noisy machine too loose to compare.
constexpr long minRuns = 200;
// The exact peak is the same run after run, so a few runs settle it.
constexpr int tracedRuns = 5;

constexpr double instructionGoal = 1.2;
constexpr double memoryGoal = 1.2;
constexpr double wallGoal = 1.3;

struct Options {
    long runs = 1000;
    long warmup = 20;
    bool inheritEnvironment = false;
    const char* program = nullptr;
    const char* floor = nullptr;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "whole-run: %s\n"
                 "usage: whole-run [--runs N] [--warmup N] [--inherit-env] PROGRAM FLOOR\n"
                 "  --runs N       timed runs of each, interleaved (default 1000, at least 200)\n"
                 "  --warmup N     untimed runs of each first (default 20)\n"
                 "  --inherit-env  run both in this environment instead of an empty one\n",
                 why);
    std::exit(2);
}

[[noreturn]] void failSystem(const char* what) {
    std::fprintf(stderr, "whole-run: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

[[noreturn]] void failRun(const char* path) {
    std::fprintf(stderr, "whole-run: %s did not exit with status 0\n", path);
    std::exit(1);
}

long parseCount(const char* text) {
    const std::string_view digits = text;
    long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size() || value < 0) {
        usage("counts are non-negative integers");
    }
    return value;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    std::vector<const char*> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--runs" || arg == "--warmup") && i + 1 < argc) {
            (arg == "--runs" ? options.runs : options.warmup) = parseCount(argv[++i]);
        } else if (arg == "--inherit-env") {
            options.inheritEnvironment = true;
        } else if (arg.starts_with("-")) {
            usage("unknown option");
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.size() != 2) usage("give the program and the floor");
    if (options.runs < minRuns) usage("--runs must be at least 200");
    // Absolute, as valgrind looks a bare name up in PATH.
    for (const char*& path : paths) {
        path = ::realpath(path, nullptr);
        if (!path) failSystem("realpath");
    }
    options.program = paths[0];
    options.floor = paths[1];
    return options;
}

// The environment every run gets. Empty by default: glibc's start-up scans each
// variable for tunables, about 550 instructions a variable in the floor as much
// as in the program, so an inherited environment would make every figure, and
// the ratios, depend on the shell the bench was started from.
char* emptyEnvironment[] = {nullptr};
char** childEnvironment = emptyEnvironment;

std::int64_t nanoseconds(const timespec& t) {
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

bool exitedZero(int waitStatus) {
    return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
}

// The status a child exits with when it cannot run its program, as a shell's.
constexpr int notFound = 127;

struct Child {
    int waitStatus;
    rusage usage;
};

// Runs argv with the given standard output and error, and waits for it.
// Forked rather than spawned with vfork: the kernel counts the memory a process
// had up to its execve in its ru_maxrss, and a forked child of this small,
// statically linked bench has little, where a vfork child has all of it.
// If startedAt is given, the child stores there the time just before its execve.
Child run(const std::vector<const char*>& argv, int out, int err, timespec* startedAt) {
    const pid_t pid = ::fork();
    if (pid < 0) failSystem("fork");
    if (pid == 0) {
        if (::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(126);
        if (startedAt) ::clock_gettime(CLOCK_MONOTONIC, startedAt);
        // Looks a bare name up in this process's PATH; paths run as they are.
        ::execvpe(argv[0], const_cast<char* const*>(argv.data()), childEnvironment);
        ::_exit(notFound);
    }
    Child child{};
    while (::wait4(pid, &child.waitStatus, 0, &child.usage) < 0) {
        if (errno != EINTR) failSystem("wait4");
    }
    return child;
}

// What a program writes to standard output, one string per write: a
// sequenced-packet socket keeps each write a record of its own.
std::vector<std::string> writesOf(const char* path) {
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) < 0) {
        failSystem("socketpair");
    }
    const Child child = run({path, nullptr}, sockets[1], STDERR_FILENO, nullptr);
    ::close(sockets[1]);
    if (!exitedZero(child.waitStatus)) failRun(path);
    // The few writes fit in the socket's buffer, so all are there once it has exited.
    std::vector<std::string> writes;
    char record[4096];
    for (;;) {
        const ssize_t size = ::recv(sockets[0], record, sizeof record, MSG_DONTWAIT);
        if (size <= 0) break;
        writes.emplace_back(record, static_cast<std::size_t>(size));
    }
    ::close(sockets[0]);
    return writes;
}

// Drops the file's pages from the page cache. A file just written by the
// linker sits there in folios sized by the linker's writes, and an execve maps
// each folio that it touches whole, so the resident size of a small program
// would depend on how it was written. Read back in by the first run, both files
// are laid out alike, as an installed program is.
void evictFromPageCache(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) failSystem(path);
    // Dirty pages stay in the cache, so write them out first.
    if (::fsync(fd) < 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
        std::fprintf(stderr, "whole-run: %s stays in the page cache as it is\n", path);
    }
    ::close(fd);
}

struct Sample {
    double wallMicroseconds;
    long maxRssKiB;
};

Sample timeOnce(const char* path, int devNull, timespec* startedAt) {
    const Child child = run({path, nullptr}, devNull, STDERR_FILENO, startedAt);
    timespec exited;
    ::clock_gettime(CLOCK_MONOTONIC, &exited);
    if (!exitedZero(child.waitStatus)) failRun(path);
    const auto wall = static_cast<double>(nanoseconds(exited) - nanoseconds(*startedAt));
    return {wall / 1000.0, child.usage.ru_maxrss};
}

// The VmHWM line of /proc/PID/status, in KiB.
std::optional<long> highWaterMarkOf(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    std::FILE* status = std::fopen(path.c_str(), "r");
    if (!status) return std::nullopt;
    std::optional<long> kib;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        long value = 0;
        if (std::sscanf(line, "VmHWM: %ld kB", &value) == 1) kib = value;
    }
    std::fclose(status);
    return kib;
}

// ptrace takes its data as a pointer-sized argument.
void* asData(int value) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
}

// Peak resident memory of one run, read at its exit stop while its memory is
// still mapped. Exact where ru_maxrss is not: Linux 6.2 and later keep a
// process's resident size in per-CPU counters, and ru_maxrss reads them without
// summing them, which on a program this small is off by up to a few hundred
// KiB. Traced, so these runs are not timed.
std::optional<long> exactPeakOf(const char* path, int devNull) {
    const pid_t pid = ::fork();
    if (pid < 0) failSystem("fork");
    if (pid == 0) {
        if (::dup2(devNull, STDOUT_FILENO) < 0) ::_exit(126);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) < 0) ::_exit(126);
        ::raise(SIGSTOP);  // so that the options are set before the execve
        const char* const argv[] = {path, nullptr};
        ::execve(path, const_cast<char* const*>(argv), childEnvironment);
        ::_exit(127);
    }
    std::optional<long> peak;
    bool first = true;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, 0) < 0) {
            if (errno == EINTR) continue;
            failSystem("waitpid");
        }
        if (!WIFSTOPPED(status)) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 126) return std::nullopt;
            if (!exitedZero(status)) failRun(path);
            return peak;
        }
        int deliver = 0;
        if (first) {
            ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                     asData(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
            first = false;
        } else if (status >> 16 == PTRACE_EVENT_EXIT) {
            peak = highWaterMarkOf(pid);
        } else if (status >> 16 == 0) {
            deliver = WSTOPSIG(status);  // a signal of its own: pass it on
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, asData(deliver));
    }
}

// Total instructions executed (callgrind's Ir), from the first instruction,
// the dynamic loader's if there is one, to exit. Unlike time it does not move
// with the machine's load, so it is the figure to compare across changes.
// Empty where valgrind is not installed or callgrind failed.
std::optional<std::uint64_t> instructionsOf(const char* path, int devNull) {
    char logName[] = "/tmp/whole-run-callgrind-XXXXXX";
    const int log = ::mkostemp(logName, O_CLOEXEC);
    if (log < 0) failSystem("mkostemp");
    ::unlink(logName);
    const Child child =
        run({"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", path, nullptr},
            devNull, log, nullptr);
    std::string text;
    char chunk[4096];
    ssize_t size = 0;
    ::lseek(log, 0, SEEK_SET);
    while ((size = ::read(log, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<std::size_t>(size));
    }
    ::close(log);
    constexpr std::string_view marker = "Collected : ";
    const std::size_t at = text.find(marker);
    if (!exitedZero(child.waitStatus) || at == std::string::npos) return std::nullopt;
    std::uint64_t count = 0;
    const char* digits = text.data() + at + marker.size();
    if (std::from_chars(digits, text.data() + text.size(), count).ec != std::errc{}) {
        return std::nullopt;
    }
    return count;
}

template <typename T>
double median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    if (values.size() % 2 == 1) return static_cast<double>(values[middle]);
    return (static_cast<double>(values[middle - 1]) + static_cast<double>(values[middle])) / 2.0;
}

// 1234567 as "1,234,567".
std::string grouped(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t at = 0; at < digits.size(); ++at) {
        if (at > 0 && (digits.size() - at) % 3 == 0) text += ',';
        text += digits[at];
    }
    return text;
}

std::string fixed(double value, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %s", value, unit);
    return text;
}

constexpr const char* rowFormat = "%-28s %14s %14s %8s  %s\n";

void printRow(const char* what, const std::string& program, const std::string& floor, double ratio,
              std::optional<double> goal = std::nullopt) {
    char ratioText[32];
    std::snprintf(ratioText, sizeof ratioText, "%.3f", ratio);
    char goalText[64] = "";
    if (goal) {
        std::snprintf(goalText, sizeof goalText, "%s %.1f",
                      ratio <= *goal ? "met, <=" : "MISSED, >", *goal);
    }
    std::printf(rowFormat, what, program.c_str(), floor.c_str(), ratioText, goalText);
}

void printNote(const char* what, const char* note) {
    std::printf("%-28s %s\n", what, note);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    if (options.inheritEnvironment) childEnvironment = environ;

    // The comparison is only fair if the floor writes what the program writes.
    const std::vector<std::string> programWrites = writesOf(options.program);
    if (writesOf(options.floor) != programWrites) {
        std::fprintf(stderr, "whole-run: the floor's writes differ from the program's\n");
        return 1;
    }
    std::size_t bytes = 0;
    for (const auto& write : programWrites) bytes += write.size();

    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull < 0) failSystem("/dev/null");
    // Shared with each child, which stores there the time just before its execve.
    void* page = ::mmap(nullptr, sizeof(timespec), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) failSystem("mmap");
    auto* startedAt = static_cast<timespec*>(page);

    evictFromPageCache(options.program);
    evictFromPageCache(options.floor);
    for (long i = 0; i < options.warmup; ++i) {
        timeOnce(options.program, devNull, startedAt);
        timeOnce(options.floor, devNull, startedAt);
    }

    const auto runs = static_cast<std::size_t>(options.runs);
    std::vector<double> programWall, floorWall, ratios;
    std::vector<long> programRss, floorRss;
    for (auto* samples : {&programWall, &floorWall, &ratios}) samples->reserve(runs);
    for (auto* samples : {&programRss, &floorRss}) samples->reserve(runs);
    for (std::size_t i = 0; i < runs; ++i) {
        const Sample program = timeOnce(options.program, devNull, startedAt);
        const Sample floor = timeOnce(options.floor, devNull, startedAt);
        programWall.push_back(program.wallMicroseconds);
        floorWall.push_back(floor.wallMicroseconds);
        ratios.push_back(program.wallMicroseconds / floor.wallMicroseconds);
        programRss.push_back(program.maxRssKiB);
        floorRss.push_back(floor.maxRssKiB);
    }

    std::vector<long> programPeaks, floorPeaks;
    for (int i = 0; i < tracedRuns; ++i) {
        const auto program = exactPeakOf(options.program, devNull);
        const auto floor = exactPeakOf(options.floor, devNull);
        if (!program || !floor) break;
        programPeaks.push_back(*program);
        floorPeaks.push_back(*floor);
    }

    std::printf("program: %s\nfloor:   %s\n", options.program, options.floor);
    std::printf(
        "each wrote %zu bytes in %zu writes; %zu timed runs of each, interleaved, in %s\n\n", bytes,
        programWrites.size(), runs,
        options.inheritEnvironment ? "this environment" : "an empty environment");
    std::printf(rowFormat, "", "program", "floor", "ratio", "goal");

    const auto programIr = instructionsOf(options.program, devNull);
    const auto floorIr = instructionsOf(options.floor, devNull);
    if (programIr && floorIr) {
        printRow("instructions (callgrind Ir)", grouped(*programIr), grouped(*floorIr),
                 static_cast<double>(*programIr) / static_cast<double>(*floorIr), instructionGoal);
    } else {
        printNote("instructions (callgrind Ir)", "n/a: valgrind is not installed or failed");
    }

    const double programRssMedian = median(programRss);
    const double floorRssMedian = median(floorRss);
    // No goal here: see the note below the table.
    printRow("peak RSS, ru_maxrss median", fixed(programRssMedian, "KiB"),
             fixed(floorRssMedian, "KiB"), programRssMedian / floorRssMedian);
    if (!programPeaks.empty()) {
        const double programPeak = median(programPeaks);
        const double floorPeak = median(floorPeaks);
        printRow("peak RSS, exact (VmHWM)", fixed(programPeak, "KiB"), fixed(floorPeak, "KiB"),
                 programPeak / floorPeak, memoryGoal);
    } else {
        printNote("peak RSS, exact (VmHWM)", "n/a: ptrace is not permitted");
    }

    const double programWallMedian = median(programWall);
    const double floorWallMedian = median(floorWall);
    printRow("wall time, median", fixed(programWallMedian, "us"), fixed(floorWallMedian, "us"),
             programWallMedian / floorWallMedian);
    printRow("wall time, pairwise ratio", "", "", median(ratios), wallGoal);
    std::printf(
        "\nwall time: from the child's execve to its parent's wait4; ratio: median of the\n"
        "program/floor ratios of runs made one right after the other.\n"
        "ru_maxrss can read low by up to a few hundred KiB, as Linux sums its per-CPU\n"
        "RSS counters only when asked; VmHWM, read at the exit stop of %d traced runs\n"
        "each, is exact.\n",
        tracedRuns);
    return 0;
}
