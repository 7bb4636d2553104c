// Preloaded into monitor-client by the benchmark: notes the monotonic time of
// the program's first call into the messaging library (libwyx_init, made by
// the WyxClient constructor) in the file named by FIRST_CALL_PROBE_FILE, then
// forwards the call to the real library.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool noted = false;

void NoteFirstCall() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* path = std::getenv("FIRST_CALL_PROBE_FILE");
  if (path == nullptr) return;
  if (FILE* file = std::fopen(path, "w")) {
    std::fprintf(file, "%lld\n",
                 static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
    std::fclose(file);
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t libwyx_init(void) {
  if (!noted) {
    noted = true;
    NoteFirstCall();
  }
  using Init = int32_t (*)(void);
  const auto next = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "libwyx_init"));
  return next == nullptr ? -1 : next();
}
