/*
 * Holding no instance, ReleaseInstance succeeds without a library call, printing "released: 1".
 */
#include <cstdio>

#include "wyx/wyx_client.h"

int main() {
  tallix::ovra_service::WyxClient client({nullptr, nullptr, 504});
  std::printf("released: %d\n", client.ReleaseInstance() ? 1 : 0);
  return 0;
}
