// The exporter's live page `/` and its data `/api/devices`, apart from the
// HTTP server that carries them: each takes the devices' latest answer and
// gives the reply.
#ifndef OVRA_MONITOR_SRC_EXPORT_LIVE_PAGE_H_
#define OVRA_MONITOR_SRC_EXPORT_LIVE_PAGE_H_

#include "export/http_types.h"
#include "export/live_query.h"

namespace ovra::monitor {

// A page that reads without scripts: the table as of `answer` (state in
// colour, values, a sparkline of the minute per metric, sample age, query
// time), then a script of its own that redraws it from /api/devices every
// 2 s. Nothing is fetched from elsewhere.
HttpResponse LivePage(const LiveQuery::Answer& answer);

// {"time":…,"query_ms":…,"devices":[{"device","state","reason","time",
// "age_seconds","query_ms","cpu","memory","disk","minute":{…}}]}: see the
// README.
HttpResponse DevicesJson(const LiveQuery::Answer& answer);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_LIVE_PAGE_H_
