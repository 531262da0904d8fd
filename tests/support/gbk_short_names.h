// A FAT16 volume made by mkfs.vfat and mtools whose 8.3 names are GBK bytes, as Simplified Chinese
// Windows writes them when a name fits 8.3 (no long name). mtools writes plain ASCII names; the test
// then puts the GBK bytes into those entries itself.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/fixtures.h"

// What the volume holds, as the names should read in code page 936.
struct gbk_volume_file {
  const char *path;    // UTF-8 path from the root
  const char *content;
  bool deleted;
};

inline const std::vector<gbk_volume_file> &gbk_volume_files() {
  static const std::vector<gbk_volume_file> files = {
      {"/报告.TXT", "report in the root\n", false},
      {"/濂A.TXT", "first byte stored as 0x05\n", false},
      {"/_表.TXT", "deleted report table\n", true}, // 报表: the lead byte of 报 went with the deletion
      {"/DOCS/笔记.TXT", "notes below a folder\n", false},
      {"/坏%B1.TXT", "a lead byte with nothing after it\n", false},
  };
  return files;
}

// Replaces the 11 name bytes of the one directory entry named from in the image by to.
inline bool gbk_patch_entry(std::vector<uint8_t> &image, const char *from, const char *to) {
  const auto *pattern = reinterpret_cast<const uint8_t *>(from);
  const auto at = std::search(image.begin(), image.end(), pattern, pattern + 11);
  if (at == image.end())
    return false;
  std::memcpy(&*at, to, 11);
  return true;
}

// Builds the volume in dir; "" with *why set when it cannot be built, and *missing set when that is
// because a tool is not installed (the test is then skipped rather than failed).
inline std::string make_gbk_short_name_volume(const std::string &dir, std::string *why, bool *missing) {
  *missing = false;
  for (const char *tool : {"mkfs.vfat", "mcopy", "mmd", "mdel"})
    if (!have_program(tool)) {
      *why = std::string(tool) + " not installed";
      *missing = true;
      return "";
    }
  setenv("MTOOLS_SKIP_CHECK", "1", 1);
  const std::string image = dir + "/gbk.img";
  const std::string src = dir + "/src";
  std::string log;
  const std::string q = "'" + image + "'";
  const std::vector<std::pair<std::string, std::string>> copies = {
      {"REPORT.TXT", "::/REPORT.TXT"}, {"LEAD.TXT", "::/LEAD.TXT"}, {"TABLE.TXT", "::/TABLE.TXT"},
      {"NOTE.TXT", "::/DOCS/NOTE.TXT"}, {"BAD.TXT", "::/BAD.TXT"}};
  const auto &files = gbk_volume_files();
  std::string cmd = "mkdir -p '" + src + "' && rm -f " + q + " && mkfs.vfat -C -F 16 " + q +
                    " 16384 >/dev/null && mmd -i " + q + " ::/DOCS";
  for (size_t i = 0; i < copies.size(); i++) {
    write_file_bytes(src + "/" + copies[i].first,
                     std::vector<uint8_t>(files[i].content, files[i].content + std::strlen(files[i].content)));
    cmd += " && mcopy -i " + q + " '" + src + "/" + copies[i].first + "' " + copies[i].second;
  }
  cmd += " && mdel -i " + q + " ::/TABLE.TXT";
  if (run_command("( " + cmd + " ) 2>&1", &log) != 0) {
    *why = "mkfs.vfat or mtools failed: " + log;
    return "";
  }
  std::vector<uint8_t> bytes = read_file_bytes(image);
  const bool patched = gbk_patch_entry(bytes, "REPORT  TXT", "\xB1\xA8\xB8\xE6    TXT") &&
                       gbk_patch_entry(bytes, "LEAD    TXT", "\x05\xA5" "A     TXT") &&
                       gbk_patch_entry(bytes, "\xE5" "ABLE   TXT", "\xE5\xA8\xB1\xED    TXT") &&
                       gbk_patch_entry(bytes, "NOTE    TXT", "\xB1\xCA\xBC\xC7    TXT") &&
                       gbk_patch_entry(bytes, "BAD     TXT", "\xBB\xB5\xB1     TXT");
  if (!patched) {
    *why = "the entries mtools wrote were not found";
    return "";
  }
  write_file_bytes(image, bytes);
  return image;
}
