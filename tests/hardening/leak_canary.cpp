// Leaks on purpose. Registered in sanitizer builds as a test that must fail,
// it shows that LeakSanitizer is active there, so that the rest of the suite
// passing means that no test leaked, failed opens and failed saves included.
#include <cstdio>
#include <cstdlib>

void* volatile g_lost;

int main()
{
    g_lost = std::malloc(64);
    g_lost = nullptr;
    std::puts("leaked 64 bytes");
    return 0;
}
