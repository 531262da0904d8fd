// What the usage reports say about the machine, read from Windows.
#include "report/usage_identity.h"

#include <cstdio>
#include <cstring>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

// Answers the same three questions through Windows calls: the adapter list for IPv4 addresses, the
// kernel's version call for the release, and the registry for the identifier. Each function stands
// alone and keeps nothing between calls. Version and identifier are passed as text to shared
// helpers.
bool usage_interface_addresses(std::vector<std::string> *out) {
  out->clear();
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  std::vector<unsigned char> buf(16 << 10);
  ULONG size = (ULONG)buf.size();
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // Starting rc at the overflow code lets the first pass run. A call that finds the buffer too
  // small writes the needed size into size, and the next pass grows buf to it. It may take more
  // than one retry because adapters can appear between calls.
  for (int tries = 0; tries < 3 && rc == ERROR_BUFFER_OVERFLOW; tries++) {
    buf.resize(size);
    rc = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buf.data()), &size);
  }
  // No matching address is a valid answer: success with an empty list.
  if (rc == ERROR_NO_DATA)
    return true;
  if (rc != NO_ERROR)
    return false;
  for (auto *a = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buf.data()); a != nullptr; a = a->Next) {
    if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
      continue;
    for (IP_ADAPTER_UNICAST_ADDRESS *u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const sockaddr *sa = u->Address.lpSockaddr;
      if (sa == nullptr || sa->sa_family != AF_INET)
        continue;
      char text[INET_ADDRSTRLEN];
      const auto *in = reinterpret_cast<const sockaddr_in *>(sa);
      if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) != nullptr)
        out->push_back(text);
    }
  }
  return true;
}

std::string usage_os_text() {
  // GetVersionEx answers as the manifest allows; the kernel's own call tells the real version.
  using rtl_get_version = LONG(WINAPI *)(OSVERSIONINFOW *);
  OSVERSIONINFOW v = {};
  // RtlGetVersion reads this field to learn which structure it was given, so it is set before the
  // call.
  v.dwOSVersionInfoSize = sizeof(v);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  FARPROC proc = ntdll != nullptr ? GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
  rtl_get_version get = nullptr;
  static_assert(sizeof(get) == sizeof(proc));
  // Copying the pointer's bytes avoids a cast between unrelated function types; the assertion
  // above guarantees equal sizes.
  std::memcpy(&get, &proc, sizeof(get));
  if (get == nullptr || get(&v) != 0)
    return usage_os_from_release(nullptr);
  char release[32];
  std::snprintf(release, sizeof(release), "%lu.%lu", (unsigned long)v.dwMajorVersion, (unsigned long)v.dwMinorVersion);
  return usage_os_from_release(release);
}

std::string usage_system_macid() {
  char guid[128];
  DWORD size = sizeof(guid);
  // The 64-bit registry view is named explicitly so that a 32-bit build reads the same value as a
  // 64-bit one.
  if (RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", "MachineGuid",
                   RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, guid, &size) != ERROR_SUCCESS)
    return {};
  return usage_macid_from_machine_id(guid);
}
