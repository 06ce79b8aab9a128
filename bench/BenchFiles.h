#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// Folder the file-writing benchmarks write to: $KVL_BENCH_DIR, else "bench-files" beside the
// benchmark programs' folder (build/bench/bench-files), so the measured writer and its limit write to
// the same disk. Created on first use; the benchmarks delete what they write.
inline std::filesystem::path kvlBenchDir()
{
    namespace fs = std::filesystem;
    static const fs::path dir = [] {
        fs::path d;
        if (const char *env = std::getenv("KVL_BENCH_DIR"))
            d = env;
        else
            d = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bench-files";
        d /= "run-" + std::to_string(getpid());
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

inline void kvlBenchClearDir()
{
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(kvlBenchDir(), ec))
        std::filesystem::remove(entry.path(), ec);
}
