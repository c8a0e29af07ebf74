#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace meterlark::testing {

struct Validation {
    int status = -1;
    std::string output;
};

// Runs the desktop's own checker of entry files on `file`; its errors make it exit non-zero.
inline Validation validateDesktopFile(const std::filesystem::path& file) {
    Validation result;
    const std::string command = "desktop-file-validate '" + file.native() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[512];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        result.output.append(buffer, n);
    result.status = ::pclose(pipe);
    return result;
}

}  // namespace meterlark::testing
