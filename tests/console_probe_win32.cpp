// Prints the console's output code page, for the console test.
#include <windows.h>

#include <cstdio>

int main() {
    std::printf("output-code-page:%u\n", ::GetConsoleOutputCP());
    return 0;
}
