#include "app/shell/AllocatorArenas.h"

// Any C library header says which library this is (__GLIBC__).
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

bool limitAllocatorArenas()
{
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
    return mallopt(M_ARENA_MAX, kMaxAllocatorArenas) == 1;
#else
    return false;
#endif
}
