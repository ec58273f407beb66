/*
 * Lists the machine's network interfaces and their IP addresses as text from getifaddrs; an empty
 * list means the call failed or found nothing.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "server/pairing.h"

namespace server {

std::vector<netInterface> systemInterfaces() {
  std::vector<netInterface> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  // The list has one entry per address; an interface's entries are gathered under its first.
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name) continue;
    // Looked up afresh for each entry, since push_back may move the elements and leave an earlier
    // pointer dangling.
    netInterface* i = nullptr;
    for (netInterface& seen : out)
      if (seen.name == a->ifa_name) i = &seen;
    if (!i) {
      out.push_back({a->ifa_name, (a->ifa_flags & IFF_UP) != 0, (a->ifa_flags & IFF_LOOPBACK) != 0, {}});
      i = &out.back();
    }
    // An interface without an address stays listed, with the flags of its first entry.
    if (!a->ifa_addr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes = nullptr;
    if (a->ifa_addr->sa_family == AF_INET) {
      bytes = &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      bytes = &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr;
    }
    // Other address families leave bytes null and add nothing.
    if (bytes && inet_ntop(a->ifa_addr->sa_family, bytes, text, sizeof text)) i->addresses.push_back(text);
  }
  freeifaddrs(list);
  return out;
}

}  // namespace server
