// The library's records as callers see them:
//   _WyxDeviceId    the six identifier bytes
//   _WyxDeviceAddr  IPv4 address (4 bytes, network order), port (2 bytes,
//                   high byte first), 2 zero bytes

#ifndef LIBWYX_LIBRARY_RECORDS_H_
#define LIBWYX_LIBRARY_RECORDS_H_

#include "libwyx.h"
#include "library/endpoint.h"
#include "wire/identity.h"

namespace libwyx {

void FillDeviceId(const wire::DeviceId& id, _WyxDeviceId* record);
wire::DeviceId ReadDeviceId(const _WyxDeviceId& record);
// False when the endpoint's host is not a numeric IPv4 address.
bool FillDeviceAddr(const Endpoint& endpoint, _WyxDeviceAddr* record);
_WyxDevice MakeDevice(const wire::Identity& identity, const Endpoint& endpoint);

}  // namespace libwyx

#endif  // LIBWYX_LIBRARY_RECORDS_H_
