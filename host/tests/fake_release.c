// A stand-in release for the updater's real-host tests: a real program for this platform that
// says which version it is and waits to be stopped.
#include <stdio.h>
#include <unistd.h>

int main(void) {
  puts("[new-program] 2026.9.7");
  fflush(stdout);
  sleep(60);
  return 0;
}
