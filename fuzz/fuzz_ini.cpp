// INI files that users and devices edit by hand (the triggers file, the array kind's job configuration): any
// bytes are read as a file, generated anew, and merged into a second file of any content. A generated file
// must read back as the document it was made from, and a merged file must hold every key of the document
// with its value.
// kvl-fuzz: links KvlCommon
// Allocation stacks are taken by frame pointers and not kept, as for the job file target; a failing input
// replays with full stacks under the tests' settings. Every access is still checked.
// kvl-fuzz: asan fast_unwind_on_malloc=1:malloc_context_size=0
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "common/KvlIniFile.h"
#include "fuzz/FuzzSeeds.h"

namespace {

const std::filesystem::path &folder()
{
    static const std::filesystem::path path = [] {
        std::filesystem::path p
            = std::filesystem::temp_directory_path() / ("fuzz-ini-" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return path;
}

void spit(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

KvlIniDocument readBack(const std::filesystem::path &path)
{
    KvlIniDocument document;
    KvlIniFileReader reader(path);
    reader.read(document);
    return document;
}

// Same sections in the same order with the same entries; an empty global section has no lines of its own.
bool sameDocument(const KvlIniDocument &a, const KvlIniDocument &b)
{
    std::vector<const KvlIniDocument::Entry *> left, right;
    for (const auto &entry : a)
        if (!(entry.first == "*" && entry.second.empty()))
            left.push_back(&entry);
    for (const auto &entry : b)
        if (!(entry.first == "*" && entry.second.empty()))
            right.push_back(&entry);
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i]->first != right[i]->first || left[i]->second.entries() != right[i]->second.entries())
            return false;
    }
    return true;
}

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_ini: %s\n", what);
    std::abort();
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    const std::string triggers = "\r\n# Triggers\r\n\r\nTrigger1=1,10,2000,>,120\r\nTrigger2=0,5,50,<,90";
    const std::string job = "\xEF\xBB\xBF; job\r\nSampleRate=64000\r\n\r\n[Net]\r\nIP = 10.0.0.2\r\n";
    const std::string odd = "[a]b] ; c\n[x=1;]\na\\=b=c\n=v\n[]\nk\\ =1\n[*]\nz=2\r\n";
    // The first two bytes say where the first file ends.
    const auto seed = [](const std::string &first, const std::string &second) {
        std::string bytes(2, '\0');
        bytes[0] = char(first.size() >> 8);
        bytes[1] = char(first.size());
        return kvlFuzzSeedFromText(bytes + first + second);
    };
    return {seed(triggers, job), seed(job, triggers), seed(odd, job), seed(job, odd), seed("", odd)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t split = std::min<std::size_t>(size - 2, std::size_t(data[0]) << 8 | data[1]);
    const std::string first(reinterpret_cast<const char *>(data) + 2, split);
    const std::string second(reinterpret_cast<const char *>(data) + 2 + split, size - 2 - split);

    const std::filesystem::path input = folder() / "input.ini";
    const std::filesystem::path generated = folder() / "generated.ini";
    const std::filesystem::path target = folder() / "target.ini";
    spit(input, first);
    KvlIniDocument document;
    KvlIniFileReader reader(input, true);
    if (!reader.read(document))
        fail("cannot read back its own file");

    for (const bool pretty : {false, true}) {
        KvlIniGenerator generator(generated);
        generator.setPrettyPrint(pretty);
        if (!generator.generate(document))
            fail("generate failed");
        if (!sameDocument(document, readBack(generated)))
            fail("a generated file reads back as another document");

        spit(target, second);
        KvlIniFileWriter writer(target);
        writer.setPrettyPrint(pretty);
        if (!writer.write(document))
            fail("merge failed");
        const KvlIniDocument merged = readBack(target);
        for (const auto &[name, section] : document) {
            for (const auto &[key, value] : section) {
                const KvlIniSection *found = merged.find(name);
                const std::string *got = found ? found->find(key) : nullptr;
                if (!got || *got != value)
                    fail("a merged file lost a key or its value");
            }
        }
    }
    return 0;
}
