// What the usage reports say about the machine, read from a POSIX system.
#include "report/usage_identity.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/utsname.h>

// Supplies the machine facts for the usage reports: IPv4 addresses, system release and an
// identifier. The three functions share no state and may be called in any order. The last two
// leave the final form of their text to helpers.
bool usage_interface_addresses(std::vector<std::string> *out) {
  out->clear();
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0)
    return false;
  for (ifaddrs *i = list; i != nullptr; i = i->ifa_next) {
    // The null test comes first because getifaddrs lists interfaces that have no address, and
    // sa_family could not be read from those.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK) != 0)
      continue;
    char text[INET_ADDRSTRLEN];
    const auto *in = reinterpret_cast<const sockaddr_in *>(i->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) != nullptr)
      out->push_back(text);
  }
  freeifaddrs(list);
  return true;
}

std::string usage_os_text() {
  utsname u;
  if (uname(&u) != 0)
    return usage_os_from_release(nullptr);
  return usage_os_from_release(u.release);
}

std::string usage_system_macid() {
  std::string id;
  for (const char *p : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    if (!usage_read_machine_id(p, &id))
      continue;
    std::string macid = usage_macid_from_machine_id(id);
    // The first file that yields a usable id wins; an empty result moves on to the next path.
    if (!macid.empty())
      return macid;
  }
  return {};
}
