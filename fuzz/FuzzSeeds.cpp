/*
 * Looks through the command line for the seed-writing flag and, at the first match, writes each
 * seed to its own numbered file and ends the process; without the flag it returns 0 and the caller
 * carries on.
 */
#include "fuzz/FuzzSeeds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

// libFuzzer calls this before it reads its own flags, so the seed-writing flag never reaches it.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static const char flag[] = "-write_seeds=";
    for (int i = 1; i < *argc; ++i) {
        const char *arg = (*argv)[i];
        if (std::strncmp(arg, flag, sizeof flag - 1) != 0)
            continue;
        const std::filesystem::path dir(arg + sizeof flag - 1);
        // Not examined afterwards: a folder that could not be made shows up when the first seed's
        // file fails.
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        const std::vector<KvlFuzzSeed> seeds = kvlFuzzSeeds();
        int n = 0;
        for (const KvlFuzzSeed &seed : seeds) {
            char name[32];
            std::snprintf(name, sizeof name, "seed-%04d", n++);
            std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char *>(seed.data()), static_cast<std::streamsize>(seed.size()));
            if (!out) {
                std::cerr << "cannot write seed " << (dir / name).string() << std::endl;
                std::exit(1);
            }
        }
        std::cout << "wrote " << n << " seeds to " << dir.string() << std::endl;
        // An empty seed list counts as a failure.
        std::exit(seeds.empty() ? 1 : 0);
    }
    return 0;
}
