/* A tiny bundle executable for the bundle-loading tests. */
static int calls;

__attribute__((visibility("default"))) int LWTest_Answer(void)
{
    return 42;
}

/* Counts calls since the executable was loaded; a reload starts again at 1. */
__attribute__((visibility("default"))) int LWTest_CountCalls(void)
{
    return ++calls;
}
