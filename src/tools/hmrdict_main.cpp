#include <cstdio>

// Not built yet.
int main() {
  std::fputs("hmrdict: not built yet\n", stderr);
  return 2;
}
