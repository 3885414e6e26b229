// Standard output on Windows: WriteFile on the standard output handle.
//
// The C runtime's text mode would turn each line feed into a carriage return
// and a line feed; WriteFile passes the bytes as they stand, to a console, a
// file or a pipe alike. There is no SIGPIPE: a write to a pipe whose reader has
// gone just fails.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "runtime/console.hpp"

namespace runtime {

PrintResult writeOut(std::string_view text) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return {0, ERROR_INVALID_HANDLE};
    DWORD written = 0;
    if (!WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
        return {written, static_cast<int>(GetLastError())};
    }
    return {written, 0};
}

}  // namespace runtime
