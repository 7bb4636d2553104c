// The live page and its data carry devices' names and errors, which are a
// device's own bytes: markup stays text on the page and the JSON stays UTF-8.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "base/untrusted_text.h"
#include "export/live_page.h"

namespace ovra::monitor {
namespace {

using testing::HasSubstr;
using testing::Not;

TEST(ExportLivePage, DevicesTextIsEscaped) {
  LiveQuery::Answer answer;
  answer.time = 1'700'000'000;
  DeviceWindow up;
  up.device = "<img src=x onerror=alert(1)>\xff";
  up.cpu = {{answer.time - 1, 12.5, 4}};
  DeviceWindow down;
  down.device = "10.0.0.2:50504";
  down.outcome = QueryOutcome::kMalformed;
  down.error = "bad \"answer\" & <b>\xc0";
  answer.windows = {up, down};

  const HttpResponse page = LivePage(answer);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(ValidUtf8(page.body), page.body);
  EXPECT_THAT(page.body, Not(HasSubstr("<img")));
  EXPECT_THAT(page.body, HasSubstr("&lt;img src=x onerror=alert(1)&gt;\xef\xbf\xbd"));
  EXPECT_THAT(page.body, HasSubstr("bad &quot;answer&quot; &amp; &lt;b&gt;\xef\xbf\xbd"));

  const HttpResponse data = DevicesJson(answer);
  EXPECT_EQ(data.content_type, "application/json");
  const nlohmann::json json = nlohmann::json::parse(data.body);
  EXPECT_EQ(json["devices"][0]["device"], "<img src=x onerror=alert(1)>\xef\xbf\xbd");
  EXPECT_EQ(json["devices"][0]["state"], "up");
  EXPECT_EQ(json["devices"][1]["reason"], "bad \"answer\" & <b>\xef\xbf\xbd");
}

}  // namespace
}  // namespace ovra::monitor
