// Disk images labelled by parted (a Sun disk label, a Mac partition map) with real file systems made
// by the mkfs tools inside their partitions, built at test time in a scratch folder. Shared by the
// table tests and the command-line tests, which compare what they read with `parted -m print`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace partedimg {

inline const std::string SBIN_PATH = "PATH=\"$PATH:/sbin:/usr/sbin\" ";

// One partition as `parted -s -m IMG unit s print` lists it.
struct parted_part {
  unsigned number;
  uint64_t start, end, size; // sectors
  std::string name;
};

struct labelled_image {
  std::string path;
  std::vector<parted_part> parts; // empty when building failed (the test has failed then)
  std::string file_name;          // a file put into a listable volume ("" when none)
  uint64_t file_size = 0;
};

// The first tool of the list that is not installed, or "".
inline std::string missing_tool(std::initializer_list<const char *> tools) {
  for (const char *t : tools)
    if (!have_program(t))
      return t;
  return {};
}

// Runs a tool; the running test fails with its output when it does not succeed.
inline bool run_tool(const std::string &cmd) {
  std::string out;
  const int rc = run_command(SBIN_PATH + cmd + " 2>&1", &out);
  if (rc != 0)
    ADD_FAILURE() << cmd << " exited with " << rc << ":\n" << out;
  return rc == 0;
}

inline void make_sparse(const std::string &path, uint64_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).close();
  std::filesystem::resize_file(path, size);
}

inline uint64_t sectors_of(const std::string &field) { return std::stoull(field.substr(0, field.size() - 1)); }

// The partitions parted lists, in its order.
inline std::vector<parted_part> parted_print(const std::string &img) {
  std::string out;
  // parted asks udev to settle after some commands; its complaints go to stderr, not into the listing.
  if (run_command(SBIN_PATH + "parted -s -m '" + img + "' unit s print 2>/dev/null", &out) != 0) {
    ADD_FAILURE() << "parted print failed:\n" << out;
    return {};
  }
  std::vector<parted_part> parts;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string x; std::getline(fields, x, ':');)
      f.push_back(x);
    if (f.size() < 6 || f[0].empty() || !std::isdigit((unsigned char)f[0][0]))
      continue; // "BYT;" and the disk line
    parts.push_back({(unsigned)std::stoul(f[0]), sectors_of(f[1]), sectors_of(f[2]), sectors_of(f[3]), f[5]});
  }
  return parts;
}

// Makes a volume with cmd ("%F" is its file) in a file of the partition's size and copies it into
// the image at the partition's place. before_copy, when given, runs on the volume file first.
inline bool put_volume(const std::string &img, const parted_part &part, const std::string &cmd,
                       const std::string &before_copy = "") {
  const std::string vol = img + ".p" + std::to_string(part.number);
  make_sparse(vol, part.size * 512);
  auto with_file = [&](std::string c) {
    for (size_t at; (at = c.find("%F")) != std::string::npos;)
      c.replace(at, 2, "'" + vol + "'");
    return c;
  };
  if (!run_tool(with_file(cmd)))
    return false;
  if (!before_copy.empty() && !run_tool(with_file(before_copy)))
    return false;
  const bool ok = run_tool("dd if='" + vol + "' of='" + img + "' bs=512 seek=" + std::to_string(part.start) +
                           " conv=notrunc,sparse status=none");
  std::filesystem::remove(vol);
  return ok;
}

inline const parted_part *number(const labelled_image &li, unsigned n) {
  for (const parted_part &p : li.parts)
    if (p.number == n)
      return &p;
  return nullptr;
}

// A 64 MiB Sun label: slice 1 (slot 0) empty Linux, slice 2 (slot 1) Linux swap made by mkswap,
// slot 2 the whole disk (parted's own), slice 4 (slot 3) Linux with an ext2 file system, slice 5
// (slot 4, tagged Linux as parted tags FAT too) a FAT volume holding HELLO.TXT.
inline std::string sun_tools_missing() { return missing_tool({"parted", "mkfs.ext2", "mkswap", "mkfs.vfat", "mcopy"}); }

inline labelled_image sun_image(const std::string &dir) {
  labelled_image li;
  li.path = dir + "/sun.img";
  make_sparse(li.path, 64ull << 20);
  if (!run_tool("parted -s '" + li.path + "' mklabel sun mkpart ext2 0 20MiB mkpart linux-swap 20MiB 30MiB "
                "mkpart ext2 30MiB 45MiB mkpart fat32 45MiB 62MiB"))
    return li;
  const std::vector<parted_part> parts = parted_print(li.path);
  if (parts.size() != 4 || parts[1].number != 2 || parts[2].number != 4 || parts[3].number != 5) {
    ADD_FAILURE() << "parted made an unexpected Sun label";
    return li;
  }
  const std::string text = "Hello from a Sun slice.\n";
  const std::string hello = dir + "/hello.txt";
  std::ofstream(hello, std::ios::binary) << text;
  if (!put_volume(li.path, parts[1], "mkswap -L sunswap %F >/dev/null") ||
      !put_volume(li.path, parts[2], "mkfs.ext2 -q -F -L sunroot %F") ||
      !put_volume(li.path, parts[3], "mkfs.vfat -n SUNDATA %F >/dev/null", "mcopy -i %F '" + hello + "' ::/HELLO.TXT"))
    return li;
  li.parts = parts;
  li.file_name = "HELLO.TXT";
  li.file_size = text.size();
  return li;
}

// A 64 MiB Mac map: "data" with a FAT volume holding HELLO.TXT (its entry retyped "DOS_FAT_32" as a
// Mac names FAT volumes; parted calls every non-HFS entry Apple_UNIX_SVR2), "root" with ext2, "swap",
// and "h" an HFS+ entry. parted adds the map itself as partition 1 and free-space entries.
inline std::string mac_tools_missing() { return missing_tool({"parted", "mkfs.ext2", "mkfs.vfat", "mcopy"}); }

inline labelled_image mac_image(const std::string &dir) {
  labelled_image li;
  li.path = dir + "/mac.img";
  make_sparse(li.path, 64ull << 20);
  if (!run_tool("parted -s '" + li.path + "' mklabel mac mkpart data fat32 1MiB 20MiB mkpart root ext2 20MiB 40MiB "
                "mkpart swap linux-swap 40MiB 50MiB mkpart h hfs+ 50MiB 60MiB"))
    return li;
  const std::vector<parted_part> parts = parted_print(li.path);
  if (parts.size() != 5 || parts[1].name != "data" || parts[2].name != "root") {
    ADD_FAILURE() << "parted made an unexpected Mac map";
    return li;
  }
  const std::string text = "Hello from a Mac partition map.\n";
  const std::string hello = dir + "/hello.txt";
  std::ofstream(hello, std::ios::binary) << text;
  if (!put_volume(li.path, parts[1], "mkfs.vfat -n MACDATA %F >/dev/null", "mcopy -i %F '" + hello + "' ::/HELLO.TXT") ||
      !put_volume(li.path, parts[2], "mkfs.ext2 -q -F -L macroot %F"))
    return li;
  {
    std::fstream f(li.path, std::ios::binary | std::ios::in | std::ios::out);
    char type[32] = "DOS_FAT_32";
    f.seekp((std::streamoff)(parts[1].number * 512 + 48));
    f.write(type, sizeof(type));
  }
  li.parts = parts;
  li.file_name = "HELLO.TXT";
  li.file_size = text.size();
  return li;
}

} // namespace partedimg
