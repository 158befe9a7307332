// Prints the output code page of the console it runs in, for the test that
// zorvend-say leaves it as it found it (cmd's chcp shows the input code
// page under Wine, not this one):
//
//   codepage.exe
//   output code page 866
#include <windows.h>

#include <cstdio>

int main() {
  std::printf("output code page %u\n", GetConsoleOutputCP());
  return 0;
}
