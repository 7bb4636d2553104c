// Message formats of the connection wrapper's failure reports. Each takes the
// code (%d) and the library's text for it (%s). Kept character for character:
// tools that read the logs match on them.
#ifndef OVRA_SERVICE_WYX_REPORT_FORMATS_H_
#define OVRA_SERVICE_WYX_REPORT_FORMATS_H_

#include "logger/utils.h"

namespace tallix::ovra_service {

// The level of a failure report: ERROR unless Wyx::SetReportsAsDebug.
vog::VogLevel ReportLevel() noexcept;

// Every operation that works on a connection or a device record.
inline constexpr char kReportFormat[] =
    "Please check, Error code is [%d],ErrMsg is [%s]";
// The library-wide scanning operations.
inline constexpr char kScanReportFormat[] =
    "please check, Error code is [%d],ErrMsg is [%s]";
// The library start-up in the WyxClient constructor.
inline constexpr char kStartUpReportFormat[] =
    "Pleast check , Error code is [%d],ErrMsg is [%s]";

}  // namespace tallix::ovra_service

#endif  // OVRA_SERVICE_WYX_REPORT_FORMATS_H_
