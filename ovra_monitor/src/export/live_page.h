// The exporter's live page `/` with its script and style, and its data
// `/api/devices`, apart from the HTTP server that carries them: the page and
// the data take the devices' latest answer and give the reply.
#ifndef OVRA_MONITOR_SRC_EXPORT_LIVE_PAGE_H_
#define OVRA_MONITOR_SRC_EXPORT_LIVE_PAGE_H_

#include "http/http_types.h"
#include "export/live_query.h"

namespace ovra::monitor {

// A page that reads without scripts: the table as of `answer` (state in
// colour, values, a sparkline of the minute per metric, sample age, query
// time), then a script of its own that redraws it from /api/devices every
// 2 s. Nothing is fetched from elsewhere.
HttpResponse LivePage(const LiveQuery::Answer& answer);

// The page's script (/live.js) and style (/live.css), at paths of their own:
// its Content-Security-Policy, default-src 'self', runs no inline script or
// style, so that markup slipped into the page could run nothing either.
HttpResponse LiveScript();
HttpResponse LiveStyle();

// {"time":…,"query_ms":…,"devices":[{"device","state","reason","time",
// "age_seconds","query_ms","cpu","memory","disk","minute":{…}}]}: see
// docs/operator-guide.md.
HttpResponse DevicesJson(const LiveQuery::Answer& answer);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_LIVE_PAGE_H_
