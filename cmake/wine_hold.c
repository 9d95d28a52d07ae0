/* Stays alive under Wine until killed, so that one process holds the prefix's session. */
#include <stdio.h>
#include <windows.h>

int main(void) {
  puts("ready");
  fflush(stdout);
  Sleep(INFINITE);
  return 0;
}
