// SPDX-License-Identifier: MIT
// The IP helper headers need Winsock's declarations first.
#include <winsock2.h>
#include <ws2ipdef.h>

#include <iphlpapi.h>
#include <netioapi.h>

#include "network_watch.h"

namespace platform::win32 {
namespace {

void WINAPI on_change(void* context, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE) {
  const auto* target = static_cast<const NetworkWatch::Target*>(context);
  PostMessageW(target->window, target->message, 0, 0);
}

}  // namespace

NetworkWatch::NetworkWatch(HWND window, UINT message) : target_{window, message} {
  if (NotifyIpInterfaceChange(AF_UNSPEC, on_change, &target_, FALSE, &handle_) != NO_ERROR) {
    handle_ = nullptr;
  }
}

NetworkWatch::~NetworkWatch() {
  // Returns once no notification runs any more.
  if (handle_) CancelMibChangeNotify2(handle_);
}

}  // namespace platform::win32
