#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

/// Writes a generated source whole or not at all (through a rename), so an interrupted build
/// never leaves a half-written file that looks up to date. Reports a failure on stderr.
inline bool write_source(const char* tool, const std::filesystem::path& target,
                         const std::string& text) {
    const std::filesystem::path partial = target.string() + ".partial";
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    std::error_code error;
    if (file) std::filesystem::rename(partial, target, error);
    if (!file || error) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, target.c_str());
        return false;
    }
    return true;
}
