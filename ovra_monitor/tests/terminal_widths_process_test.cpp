// top and watch in pseudo-terminals of the widths people have: no line is
// wider than the terminal, so none wraps and scrolls the screen, and every
// device is shown with its port.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "shown_width.h"
#include "testing/free_port_pair.h"
#include "testing/pty_process.h"
#include "tool_process.h"

namespace ovra::monitor {
namespace {

using ovra_testing::PtyProcess;
using testing::DeviceProcess;

// The widest line of everything drawn; a screen drawn over the last starts
// at the top left.
std::string WidestLine(std::string screen) {
  for (size_t at = screen.find("\x1b[H"); at != std::string::npos; at = screen.find("\x1b[H", at)) {
    screen.replace(at, 3, "\n");
  }
  std::istringstream lines(screen);
  std::string widest;
  for (std::string line; std::getline(lines, line);) {
    if (ShownWidth(line) > ShownWidth(widest)) widest = line;
  }
  return widest;
}

TEST(TerminalWidths, TopAndWatchDrawNoLineWiderThanTheTerminal) {
  DeviceProcess device("127.0.0.21");
  const std::string dead = "127.0.0.22:" + std::to_string(ovra_testing::FreePortPair());
  for (const int columns : {60, 72, 80, 100, 200}) {
    SCOPED_TRACE(columns);
    {
      PtyProcess top({OVRA_MONITOR_PATH, "top", "--device", device.address(), "--device", dead,
                      "--reconnect", "200"},
                     columns, 24);
      ASSERT_TRUE(top.ReadUntil("2 devices, 1 up, 0 stale, 1 down")) << top.screen();
      ASSERT_TRUE(top.ReadUntil("q quits)", top.size())) << "a whole frame";
      for (const std::string& address : {device.address(), dead}) {
        EXPECT_NE(top.screen().find(address + " "), std::string::npos) << address;
      }
      top.Type("q");
      EXPECT_EQ(top.Finish(), 0);
      const std::string widest = WidestLine(top.screen());
      EXPECT_LE(ShownWidth(widest), static_cast<size_t>(columns)) << widest;
    }
    {
      PtyProcess watch({OVRA_MONITOR_PATH, "watch", "--device", device.address()}, columns, 24);
      ASSERT_TRUE(watch.ReadUntil("samples 2")) << watch.screen();
      EXPECT_NE(watch.screen().find(device.address() + ": the last minute"), std::string::npos);
      watch.Type("q");
      EXPECT_EQ(watch.Finish(), 0);
      const std::string widest = WidestLine(watch.screen());
      EXPECT_LE(ShownWidth(widest), static_cast<size_t>(columns)) << widest;
    }
  }
}

}  // namespace
}  // namespace ovra::monitor
