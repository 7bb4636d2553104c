/*
 * C interface of the device messaging library liblibwyx.so.
 *
 * The device ships its own liblibwyx.so; the project carries a stand-in with
 * the same interface (libwyx/src). Programs link the library dynamically under
 * that exact file name, so either one can be dropped in through the loader.
 *
 * Result conventions:
 *   - "status" functions return int32_t: 0 on success, any other value is an
 *     error code. The stand-in's codes are numbers of the enums.errors.Errors
 *     catalogue (ERR_PARAMETER = 2, ERR_NET_TIMEOUT = 260, ...).
 *   - libwyx_sync_send returns a positive count on success; 0 or a negative
 *     value is an error code (the stand-in returns the catalogue number
 *     negated).
 *   - libwyx_sync_recv returns the number of bytes written into the buffer (0
 *     or more) on success and a negative error code otherwise. It never writes
 *     more than the buffer size.
 *   - libwyx_createInstance(Ex) return a handle, or NULL when no instance was
 *     created.
 *   - libwyx_reconnect answers with a boolean.
 * Time-outs are milliseconds.
 *
 * The stand-in reaches a device at "host[:port]" (numeric IPv4 or localhost);
 * the port defaults to 50504, or to the environment variable LIBWYX_PORT. A
 * device serves exchanges on its port and pushes events on the port after it.
 * libwyx/README.md describes the stand-in in full.
 */
#ifndef LIBWYX_LIBWYX_H_
#define LIBWYX_LIBWYX_H_

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A device identifier, filled in place by the library. Opaque to callers. */
struct _WyxDeviceId {
  uint8_t octets[6];
};
typedef struct _WyxDeviceId _WyxDeviceId;

/* A device address, filled in place by the library. Opaque to callers. */
struct _WyxDeviceAddr {
  uint8_t octets[8];
};
typedef struct _WyxDeviceAddr _WyxDeviceAddr;

/* One device found by a scan, handed to the scan callback by value. */
struct _WyxDevice {
  _WyxDeviceId id;
  _WyxDeviceAddr addr;
  char host[46]; /* numeric address, NUL-terminated */
  uint16_t port;
  char name[64]; /* the device's own name, NUL-terminated */
};
typedef struct _WyxDevice _WyxDevice;

/* A driver description of the device's component manager; never looked
 * inside by library users. */
struct tagCmpDrvInfo;

/* A connection instance. */
typedef struct WyxInstance* WyxHandle;

/* How an instance talks to its device. Other values are reserved. */
typedef int32_t WyxTransferType;
#define WYX_TRANSFER_DEFAULT 0

/* Called once the instance is connected (status 0) or when an established
 * connection is lost (status non-zero), on a thread of the library. */
typedef void (*ConnectCallback)(_WyxDeviceId* device, void* user, int32_t status);
/* A router event pushed by the device for a registered protocol number. */
typedef void (*RouterEventCallback)(uint16_t prot, const char* data, uint32_t len,
                                    void* user);
/* A publication on a subscribed topic: cmdGroup, cmd, topic, payload bytes,
 * payload length, the context given to libwyx_subscribe. */
typedef void (*SubscribeCallback)(uint32_t cmdGroup, uint32_t cmd, const char* topic,
                                  const char* payload, uint32_t len, void* user);
/* One device that answered a scan. */
typedef void (*ScanEventCallback)(_WyxDevice device, void* user);

/* Library start-up; may be called more than once. Status. */
int32_t libwyx_init(void);
/* The last error number of the calling thread. */
int32_t libwyx_get_errno(void);
/* A text owned by the library for a code, or NULL when it has none. */
const char* libwyxcmp_strerror(int32_t code);

/* Identifiers and addresses. Status; the record is filled in place. */
int32_t libwyx_makeWyxDeviceId(const char* text, _WyxDeviceId* record);
int32_t libwyx_makeWyxDeviceAddr(const char* address, uint16_t port,
                                 _WyxDeviceAddr* record);
int32_t libwyx_getLocalWyxDeviceId(_WyxDeviceId* record);
int32_t libwyx_getRemoteWyxDeviceId(const char* address, int32_t timeout,
                                    _WyxDeviceId* record);

/* Connection instances. */
WyxHandle libwyx_createInstance(_WyxDeviceId* device, WyxTransferType type);
WyxHandle libwyx_createInstanceEx(_WyxDeviceId* device, WyxTransferType type,
                                  int32_t timeout, ConnectCallback callback,
                                  void* user);
int32_t libwyx_releaseInstance(WyxHandle instance);

/* Synchronous request/response exchange. */
int32_t libwyx_sync_send(WyxHandle instance, uint16_t prot, uint32_t cmdGroup,
                         uint32_t cmd, const char* bytes, uint32_t length,
                         int32_t timeout);
int32_t libwyx_sync_recv(WyxHandle instance, uint16_t* prot, char* buffer,
                         uint32_t size, int32_t timeout);

/* Device scanning. Status. */
int32_t libwyx_registerWyxScanEvent(ScanEventCallback callback, void* context);
int32_t libwyx_startWyxScan(void);
int32_t libwyx_stopWyxScan(void);

/* Reconnection. */
int32_t libwyx_reconnect_delay_set(WyxHandle instance, int32_t delay);
bool libwyx_reconnect(WyxHandle instance);

/* Publish/subscribe and the receive loop. Status. */
int32_t libwyx_publish(WyxHandle instance, uint32_t cmdGroup, uint32_t cmd,
                       const char* topic, const char* payload, uint32_t length);
int32_t libwyx_loop_start(WyxHandle instance);
int32_t libwyx_subscribe(WyxHandle instance, const char* topic,
                         SubscribeCallback callback, void* context);
int32_t libwyx_unsubscribe(WyxHandle instance, const char* topic);
int32_t libwyx_loop_stop(WyxHandle instance);

/* Router events per protocol number. Status. */
int32_t libwyx__registerRouterEvent(WyxHandle instance, uint16_t prot,
                                    RouterEventCallback callback, void* context);
int32_t libwyx__unregisterRouterEvent(WyxHandle instance, uint16_t prot);

#ifdef __cplusplus
}
#endif

#endif /* LIBWYX_LIBWYX_H_ */
