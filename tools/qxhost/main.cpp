// qxhost: the command-line VST 2.4 host. Everything but argument decoding lives in qx_host_core.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "tools/qxhost/cli.h"

#if defined(_WIN32)
#include "platform/os/utf.h"

// Windows hands the command line over as UTF-16; the host works in UTF-8 throughout.
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(qx::os::Utf16ToUtf8(reinterpret_cast<const char16_t*>(argv[i])));
    return qx::host::QxHostMain(args, std::cout, std::cerr);
}
#else
int main(int argc, char** argv)
{
    // A WAV written into a pipe whose reader quits fails with one line and exit code 5, rather
    // than the tool being killed by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise a file that outgrows the size limit (ulimit -f): "File too large" and exit code 5,
    // and the save's temporary file removed, rather than a death that leaves it behind. The tool
    // may choose this; the plug-in never changes its host's signal handling.
    std::signal(SIGXFSZ, SIG_IGN);
    // A batch host: the plug-in's messages go to stderr, never into a window nobody is there to
    // close (QX_HEADLESS=0 in the environment shows them).
    setenv("QX_HEADLESS", "1", 0);
    std::vector<std::string> args(argv + 1, argv + argc);
    return qx::host::QxHostMain(args, std::cout, std::cerr);
}
#endif
