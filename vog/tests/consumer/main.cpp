/*
 * Logs one formatted record and flushes the logger before returning.
 */
#include <logger/vog.h>

int main() {
  VOG_INFO("consumer.test", "hello %d", 42);
  vog::Vogger::Flush();
  return 0;
}
