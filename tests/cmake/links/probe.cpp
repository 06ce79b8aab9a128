// Returns zero unconditionally, so calling it proves only that the symbol linked.
int kvlLinkProbe()
{
    return 0;
}
