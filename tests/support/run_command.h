// Runs an outside program (ffmpeg, ffprobe) for the tests that check our files with it.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace test {

// What a command prints on its standard output; false when it fails or does not run.
inline bool run_command(const std::string& command, std::string& out) {
    out.clear();
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return false;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = pclose(pipe);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace test
