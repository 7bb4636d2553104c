/*
 * Logs one formatted record and waits until it is written.
 */
#include <logger/vog.h>

int main() {
  vog::Vogger::Log(vog::INFO, "consumer.test", __FILE__, __LINE__, "hello %d", 42);
  vog::Vogger::Flush();
  return 0;
}
