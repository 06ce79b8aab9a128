// Entry of a seeds program: a program that only writes the seeds of one fuzz target, for seeds made by
// the Qt-based encoders of tests/support, which the plain target must not link.
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

int main(int argc, char **argv)
{
    LLVMFuzzerInitialize(&argc, &argv); // exits when given -write_seeds=<dir>
    std::fprintf(stderr, "usage: %s -write_seeds=<dir>\n", argv[0]);
    return 2;
}
