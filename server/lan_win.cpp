/*
 * Lists the Windows network adapters with their state and unicast addresses as text.
 * systemInterfaces gets the system function by name, lets it fill a buffer with a linked list,
 * then copies each adapter's name, flags and addresses into strings of its own. A missing function
 * or a failed call gives an empty list.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <cstdio>
#include <vector>

#include "server/pairing.h"

namespace server {
namespace {

using getAdaptersAddresses = ULONG(WINAPI*)(ULONG family, ULONG flags, void* reserved,
                                            IP_ADAPTER_ADDRESSES* list, ULONG* size);

// Bound by name once; the system library stays loaded for the process.
getAdaptersAddresses adaptersAddresses() {
  // Initialised once even with concurrent callers; a failed lookup is kept too, as null.
  static getAdaptersAddresses fn = [] {
    HMODULE lib = LoadLibraryW(L"iphlpapi.dll");
    return lib ? reinterpret_cast<getAdaptersAddresses>(
                     reinterpret_cast<void*>(GetProcAddress(lib, "GetAdaptersAddresses")))
               : nullptr;
  }();
  return fn;
}

std::string utf8(const wchar_t* w) {
  if (!w || !*w) return {};
  // The length -1 makes the count include the terminating zero: "Wi-Fi" gives 6, cut to 5 below.
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  out.resize(std::size_t(n - 1));
  return out;
}

// The address as text, IPv6 in its full eight groups; no Winsock call is needed for that.
std::string addressText(const SOCKADDR* a) {
  char buf[48];
  if (a->sa_family == AF_INET) {
    const auto* b =
        reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(a)->sin_addr);
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return buf;
  }
  if (a->sa_family == AF_INET6) {
    const auto* b =
        reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr);
    std::string out;
    for (int g = 0; g < 8; ++g) {
      // Bytes fe 80 print as "fe80" and two zero bytes as "0", with no "::" shortening; parseIPv6
      // accepts the eight groups.
      std::snprintf(buf, sizeof buf, g ? ":%x" : "%x", unsigned(b[2 * g] << 8 | b[2 * g + 1]));
      out += buf;
    }
    return out;
  }
  return {};
}

}  // namespace

std::vector<netInterface> systemInterfaces() {
  std::vector<netInterface> out;
  getAdaptersAddresses get = adaptersAddresses();
  if (!get) return out;
  constexpr ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The list can grow between the call that sizes it and the one that fills it, so try again.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buf;
  // Starts as overflow so that the loop runs at least once.
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  for (int tries = 0; tries < 4 && rc == ERROR_BUFFER_OVERFLOW; ++tries) {
    // On overflow the call has set size to what it needs, so the next try allocates that much.
    buf.assign(size, 0);
    rc = get(AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
  }
  if (rc != NO_ERROR) return out;
  // The entries and what they point to lie in buf, so it must stay unchanged during this walk.
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
    netInterface i;
    i.name = utf8(a->FriendlyName);
    i.up = a->OperStatus == IfOperStatusUp;
    i.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next)
      if (u->Address.lpSockaddr) {
        std::string text = addressText(u->Address.lpSockaddr);
        if (!text.empty()) i.addresses.push_back(std::move(text));
      }
    out.push_back(std::move(i));
  }
  return out;
}

}  // namespace server
