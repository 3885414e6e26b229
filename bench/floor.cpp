// The floor the program is measured against: the same six writes of the same
// 91 bytes, and nothing else, built and linked as the program is.
#include <unistd.h>

#include <string_view>

namespace {

constexpr std::string_view lines[] = {
    "(A->10, B->2015) \n", "(A->11, B->2016) \n", "(A->12, B->2017) \n",
    "(A->13, B->2018) \n", "(A->14, B->2019) \n", "\n",
};

}  // namespace

int main() {
    for (const std::string_view line : lines) {
        // As in the program, a failed write changes nothing.
        [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
    }
}
