// Cost of a wrapper call on the caller's thread, against the messaging
// library linked in (the stand-in, or a device's own): identifier parsing
// needs no device. An accepted call is the library call plus a shared-pointer
// copy; a refused one adds the error text and one queued log record. The
// logger is quiet, so no console output is measured, and each refused run is
// bounded, since records queue faster than the worker takes them.
#include <benchmark/benchmark.h>

#include "logger/vog.h"
#include "wyx/wyx_client.h"

namespace {

using tallix::ovra_service::WyxClient;
using tallix::ovra_service::WyxClientParam;

void BM_CreateDeviceIdAccepted(benchmark::State& state) {
  WyxClient client(WyxClientParam{nullptr, nullptr, 504});
  for (auto _ : state) {
    benchmark::DoNotOptimize(client.CreateDeviceId("02:11:22:33:44:55"));
  }
}
BENCHMARK(BM_CreateDeviceIdAccepted);

void BM_CreateDeviceIdRefused(benchmark::State& state) {
  vog::Vogger::SetQuiet(true);
  WyxClient client(WyxClientParam{nullptr, nullptr, 504});
  for (auto _ : state) {
    benchmark::DoNotOptimize(client.CreateDeviceId("not an identifier"));
  }
  // Outside the timed loop: leaves no backlog to the next benchmark.
  vog::Vogger::Flush();
}
BENCHMARK(BM_CreateDeviceIdRefused)->Iterations(200000);

void BM_GetErrorMessage(benchmark::State& state) {
  WyxClient client(WyxClientParam{nullptr, nullptr, 504});
  for (auto _ : state) {
    benchmark::DoNotOptimize(client.GetErrorMessage(2));
  }
}
BENCHMARK(BM_GetErrorMessage);

}  // namespace

BENCHMARK_MAIN();
