// Session identity of the usage reports: set once when the program starts, sent with every event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/usage_settings.h"

struct usage_identity {
  std::string sessid; // start time and a pseudo-random number, "%d%03d"
  std::string ip;     // first address of the machine's interfaces that is not "0.0.0.0"
  std::string os;     // kernel major and minor version, "%dv%d"
  std::string vfrom;  // edition code + "624" + channel code
  std::string macid;  // stable text that identifies the machine (a hash, never a hardware address)
};

// "%d%03d" of the start time's low 32 bits as a signed number and the first number of the runtime's
// classic pseudo-random generator seeded with that start time, modulo 1000.
std::string usage_sessid(int64_t start_time);

// The first address that is not "0.0.0.0"; "0.0.0.0" when all are; "" when there is none.
std::string usage_pick_ip(const std::vector<std::string> &addresses);
// IPv4 addresses of the machine's interfaces in interface order, loopback interfaces left out.
// false when the query fails.
bool usage_interface_addresses(std::vector<std::string> *out);
// usage_pick_ip over the interface addresses; "" when the query fails.
std::string usage_machine_ip();

// "%dv%d" of the major and minor number of a kernel release text ("6.1.0-18-amd64" gives "6v1");
// numbers that are missing count as 0.
std::string usage_os_from_release(const char *release);
// The same for the running kernel (on Windows: the system's major and minor version).
std::string usage_os_text();

std::string usage_vfrom(const install_settings &codes);

// 32 hex digits: the start of the SHA-256 of a fixed prefix and the machine id (blanks around it
// ignored); "" when the id is empty.
std::string usage_macid_from_machine_id(const std::string &machine_id);
// usage_macid_from_machine_id of the file at path when given, else usage_system_macid(); "" when
// none is readable.
std::string usage_macid(const char *path = nullptr);
// The system's machine identifier through usage_macid_from_machine_id: the first readable one of
// /etc/machine-id and /var/lib/dbus/machine-id; on Windows the MachineGuid value of the
// cryptography key. "" when there is none.
std::string usage_system_macid();
// The first 256 bytes of the file at path into *out: true, or false when it cannot be opened.
bool usage_read_machine_id(const char *path, std::string *out);

// SHA-256 of size bytes as 64 hex digits.
std::string usage_sha256_hex(const void *data, size_t size);

usage_identity usage_identity_build(const install_settings &codes, int64_t start_time);

// What the start-up calls once: the identity from the installation codes and the current time, and
// the usage server from the settings file in dir (nullptr or "" = current directory) or the
// environment (see usage_server_setting).
void usage_init(const install_settings &codes, const char *dir);
