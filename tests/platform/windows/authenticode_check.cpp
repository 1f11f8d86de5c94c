// A command-line front to the Win32 Authenticode adapter: `authenticode_check FILE` prints the
// kind of problem and WinVerifyTrust's code, and exits 0 only for a file that verifies. Built
// by the test suite with MinGW-w64, so that the adapter keeps compiling and linking here.
#include "platform/windows/authenticode.h"

#include <cstdio>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: authenticode_check FILE\n");
        return 2;
    }
    long status = 0;
    const authenticode::Problem problem = authenticode::verify(argv[1], &status);
    std::printf("problem %d, status 0x%08lx\n", static_cast<int>(problem), static_cast<unsigned long>(status));
    return problem == authenticode::Problem::None ? 0 : 1;
}
