// Arbitrary --last, --from and --to: tokens separated by NUL bytes form the
// command line. A window that resolves is never longer than ten years, never
// starts before the epoch and never ends before it starts; anything else is
// a usage error, never a crash or an overflow.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/time_window.h"

namespace {

constexpr int64_t kNow = 1'800'000'000;
constexpr size_t kMaxTokens = 8;

std::vector<std::string> Tokens(const uint8_t* data, size_t size) {
  std::vector<std::string> tokens(1);
  for (size_t i = 0; i < size && tokens.size() <= kMaxTokens; ++i) {
    if (data[i] == '\0') {
      tokens.emplace_back();
    } else {
      tokens.back() += static_cast<char>(data[i]);
    }
  }
  return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> tokens = Tokens(data, size);
  // Each parser on its own, as the options' checks call them.
  for (const std::string& token : tokens) {
    if (const auto seconds = ovra::monitor::ParseDuration(token)) {
      if (*seconds <= 0 || *seconds > ovra::monitor::kMaxWindowSeconds) __builtin_trap();
    }
    ovra::monitor::ParseTimePoint(token);
  }
  // And the whole: CLI11 takes the arguments last first.
  CLI::App app("fuzz");
  ovra::monitor::TimeWindowOptions window;
  window.AddTo(app, "120s");
  std::vector<std::string> args(tokens.rbegin(), tokens.rend());
  try {
    app.parse(args);
    const auto [from, to] = window.Resolve(kNow);
    if (from < 0 || from > to || to - from > ovra::monitor::kMaxWindowSeconds) __builtin_trap();
  } catch (const CLI::ParseError&) {
  }
  return 0;
}
