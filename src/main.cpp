// The qvbot executable.
#include <cstdio>

int main() {
  std::printf("qvbot: built; the service itself is not there yet.\n");
  return 0;
}
