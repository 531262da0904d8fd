// The "XBox" and "Humax" table types over disks built in the test from their layouts: the XBox
// fixed partitions on sparse image files of the console's sizes, the Humax sector on the memory
// disk. Also the autodetection order among all table types.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "partition/table_test_util.h"
#include "support/fixtures.h"

using namespace tabletest;

namespace {

constexpr uint64_t XBOX_STARTS[] = {0x80000, 0x2EE80000, 0x5DC80000, 0x8CA80000, 0xABE80000};

// The first 2048 bytes of an XBox disk: "BRFR" at 1536.
std::vector<uint8_t> xbox_header() {
  std::vector<uint8_t> h(2048, 0);
  std::memcpy(h.data() + 1536, "BRFR", 4);
  return h;
}

// A sparse image of size bytes with the XBox header and a FATX header at every fixed start that
// leaves room for it.
std::string xbox_image(const std::string &dir, uint64_t size) {
  const std::string path = dir + "/xbox-" + std::to_string(size) + ".img";
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    const std::vector<uint8_t> h = xbox_header();
    f.write((const char *)h.data(), (std::streamsize)h.size());
    for (uint64_t start : XBOX_STARTS) {
      if (start + 4096 > size)
        break;
      f.seekp((std::streamoff)start);
      f.write("FATX", 4);
    }
  }
  std::filesystem::resize_file(path, size);
  return path;
}

struct image_disk {
  disk *d;
  explicit image_disk(const std::string &path) : d(disk_open_path(path.c_str(), DISK_ACCESS_IMAGE)) {}
  ~image_disk() {
    if (d != nullptr)
      d->close(d);
  }
  operator disk *() const { return d; }
};

// A Humax sector: entries (size, start) at 446 big-endian, the end mark, then every 32-bit word
// byte-reversed as the recorder stores it.
struct humax_entry {
  uint32_t size, start;
};

std::vector<uint8_t> humax_disk(const std::vector<humax_entry> &entries, bool endmark = true, size_t bytes = 1 << 20) {
  std::vector<uint8_t> img(bytes, 0);
  uint8_t *s = img.data();
  for (size_t i = 0; i < entries.size(); i++) {
    write_be32(s, 446 + 16 * i + 4, entries[i].size);
    write_be32(s, 446 + 16 * i + 12, entries[i].start);
  }
  std::memcpy(s + 16, "HUMAX-PVR 9200T!", 16);
  if (endmark) {
    s[510] = 0x55;
    s[511] = 0xAA;
  }
  for (size_t i = 0; i < 512; i += 4) {
    std::swap(s[i], s[i + 3]);
    std::swap(s[i + 1], s[i + 2]);
  }
  return img;
}

struct expected_part {
  uint32_t order;
  uint64_t offset, size;
};

void expect_parts(const list_owner &l, const std::vector<expected_part> &want) {
  ASSERT_EQ(l.count(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    SCOPED_TRACE("partition " + std::to_string(want[i].order));
    const partition *p = l.parts()[i];
    EXPECT_EQ(p->order, want[i].order);
    EXPECT_EQ(p->part_offset, want[i].offset);
    EXPECT_EQ(p->part_size, want[i].size);
    EXPECT_EQ(p->status, STATUS_PRIM);
  }
}

} // namespace

// ---- XBox ---------------------------------------------------------------------------------------

TEST(XboxRead, FixedPartitionsCutAtTheDiskEnd) {
  const std::string dir = scratch_dir("xbox-layout");
  const uint64_t s1 = XBOX_STARTS[0], s2 = XBOX_STARTS[1], s3 = XBOX_STARTS[2], s4 = XBOX_STARTS[3],
                 s5 = XBOX_STARTS[4];
  struct row {
    const char *what;
    uint64_t size;
    std::vector<expected_part> parts;
  } rows[] = {
      {"1 GiB: the third start lies beyond the disk", 1ull << 30, {{1, s1, s2 - s1}, {2, s2, (1ull << 30) - s2}}},
      {"ending at the third start", s3, {{1, s1, s2 - s1}, {2, s2, s3 - s2}}},
      {"one sector past the third start", s3 + 4096, {{1, s1, s2 - s1}, {2, s2, s3 - s2}, {3, s3, 4096}}},
      {"the console's disk", s5 + (64ull << 20),
       {{1, s1, s2 - s1}, {2, s2, s3 - s2}, {3, s3, s4 - s3}, {4, s4, s5 - s4}, {5, s5, 64ull << 20}}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    image_disk d(xbox_image(dir, r.size));
    ASSERT_NE(d.d, nullptr);
    list_owner l(arch_xbox.read(d, 0, 0));
    expect_parts(l, r.parts);
    for (const partition *p : l.parts()) {
      EXPECT_EQ(p->part_type_xbox, 1u);
      EXPECT_EQ(p->upart_type, UP_FATX);
      EXPECT_STREQ(p->info, "FATX");
      EXPECT_EQ(p->arch, &arch_xbox);
    }
    // Every partition's line is in the message buffer, and nothing else.
    std::vector<std::string> lines;
    for (const partition *p : l.parts())
      lines.push_back(line_of(p, d));
    EXPECT_EQ(buffer_lines(), lines);
  }
}

TEST(XboxRead, RefusalsAndShortDisks) {
  struct row {
    const char *what;
    std::vector<uint8_t> img;
    std::vector<std::string> buffer;
  } rows[] = {
      {"no signature", std::vector<uint8_t>(1 << 20, 0), {"", "Bad XBOX partition, invalid signature"}},
      {"signature one byte off", [] {
         std::vector<uint8_t> img(1 << 20, 0);
         std::memcpy(img.data() + 1537, "BRFR", 4);
         return img;
       }(), {"", "Bad XBOX partition, invalid signature"}},
      // Shorter than the header: no message at all.
      {"2047 bytes", [] {
         std::vector<uint8_t> h = xbox_header();
         h.resize(2047);
         return h;
       }(), {}},
      // The header alone, shorter than the first fixed start: a valid table with no partition.
      {"header only", xbox_header(), {}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    msg_buffer_add("left over\n");
    disk_owner d(r.img);
    EXPECT_EQ(arch_xbox.read(d, 0, 0), nullptr);
    EXPECT_EQ(buffer_lines(), r.buffer);
  }
}

TEST(XboxCheckPart, MissingFatxIsReportedAndThePartitionKept) {
  // 1 MiB: partition 1 from 512 KiB to the end, holding no FATX header.
  std::vector<uint8_t> img(1 << 20, 0);
  std::memcpy(img.data() + 1536, "BRFR", 4);
  disk_owner d(img);
  log_capture log;
  list_owner l(arch_xbox.read(d, 0, 0));
  ASSERT_EQ(l.count(), 1u);
  const partition *p = l.parts()[0];
  EXPECT_EQ(p->order, 1u);
  EXPECT_EQ(p->part_type_xbox, 1u);
  EXPECT_EQ(p->status, STATUS_PRIM);
  EXPECT_EQ(p->upart_type, UP_UNKNOWN);
  EXPECT_EQ(p->part_size, 0x80000u);
  const std::string line = line_of(p, d);
  EXPECT_EQ(line.substr(0, 26), " 1 P FATX                 ");
  EXPECT_EQ(buffer_lines(), (std::vector<std::string>{"Invalid FATX signature", line, line}));
  EXPECT_EQ(log.str(), "check_part_xbox failed for partition type 01\n");

  // A code without a test says so at verbose 1 only.
  partition *q = new_partition(&arch_xbox);
  q->order = 3;
  q->part_type_xbox = 7;
  log_capture quiet;
  EXPECT_EQ(arch_xbox.check_part(d, 0, q, 0), 0);
  EXPECT_EQ(quiet.str(), "");
  EXPECT_EQ(arch_xbox.check_part(d, 1, q, 0), 0);
  EXPECT_EQ(quiet.str(), "check_part_xbox 3 type 07: no test\n");
  free_partition(q);
}

// ---- Humax --------------------------------------------------------------------------------------

TEST(HumaxRead, ReversedWordsGiveFourEntries) {
  disk_owner d(humax_disk({{1000, 64}, {0, 5000}, {500, 2000}, {0x10000, 0x20000}}));
  list_owner l(arch_humax.read(d, 0, 0));
  // The second entry's size is 0: empty. The fourth reaches past the disk but is listed.
  expect_parts(l, {{1, 64 * 512, 1000 * 512}, {3, 2000 * 512, 500 * 512}, {4, 0x20000ull * 512, 0x10000ull * 512}});
  std::vector<std::string> lines;
  for (const partition *p : l.parts()) {
    EXPECT_EQ(p->part_type_humax, 1u);
    EXPECT_EQ(p->upart_type, UP_UNKNOWN); // no file-system check
    EXPECT_EQ(std::string(line_of(p, d)).substr(3, 12), "P Partition ");
    lines.push_back(line_of(p, d));
  }
  EXPECT_EQ(buffer_lines(), lines);
}

TEST(HumaxRead, SectorSizeAndOffsets) {
  // With 2048-byte sectors the entry values count 2048-byte sectors.
  disk_owner d(humax_disk({{10, 3}}, true, 1 << 20), 2048);
  list_owner l(arch_humax.read(d, 0, 0));
  expect_parts(l, {{1, 3 * 2048, 10 * 2048}});
}

TEST(HumaxRead, Refusals) {
  std::vector<uint8_t> mbr(1 << 20, 0);
  put_entry_lba(mbr, 0, 0, 0x80, 0x83, 0, 2048, 4096);
  put_endmark(mbr, 0);
  struct row {
    const char *what;
    std::vector<uint8_t> img;
    uint32_t sector_size;
    std::vector<std::string> buffer;
  } rows[] = {
      {"no 55 AA after reversal", humax_disk({{1000, 64}}, false), 512, {"Bad HUMAX partition"}},
      // A PC boot record has 55 AA at 510, which reversal moves to 508.
      {"PC boot record", mbr, 512, {"Bad HUMAX partition"}},
      {"short disk", std::vector<uint8_t>(100, 0), 512, {"", "Partition: Read error"}},
      // Sectors smaller than the table: refused before anything is read or said.
      {"256-byte sectors", humax_disk({{1000, 64}}), 256, {"left over"}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    msg_buffer_reset();
    msg_buffer_add("left over\n");
    disk_owner d(r.img, r.sector_size);
    EXPECT_EQ(arch_humax.read(d, 0, 0), nullptr);
    EXPECT_EQ(buffer_lines(), r.buffer);
  }
}

TEST(HumaxRead, ReversedSectorDumpedToTheLog) {
  disk_owner d(humax_disk({{1000, 64}}));
  log_capture log;
  list_owner l(arch_humax.read(d, 0, 0));
  ASSERT_EQ(l.count(), 1u);
  const std::string text = log.str();
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  ASSERT_EQ(lines.size(), 32u);
  EXPECT_EQ(lines[0], "0000 00000000 00000000 00000000 00000000  ................");
  EXPECT_EQ(lines[1], "0010 48554d41 582d5056 52203932 30305421  HUMAX-PVR 9200T!");
  EXPECT_EQ(lines[27], "01B0 00000000 00000000 00000000 00000000  ................");
  // Entry 0 at 446: size 1000 (0x3E8) at +4, start 64 at +12.
  EXPECT_EQ(lines[28], "01C0 00000000 03e80000 00000000 00400000  .............@..");
  EXPECT_EQ(lines[31], "01F0 00000000 00000000 00000000 000055aa  ..............U.");
}

// ---- the slots of the four table types ---------------------------------------------------------

TEST(OtherTableSlots, TextsCodesAndNames) {
  struct row {
    const arch_ops *arch;
    const char *name, *option;
  } texts[] = {{&arch_xbox, "XBox", "partition_xbox"},
               {&arch_humax, "Humax", "partition_humax"},
               {&arch_sun, "Sun", "partition_sun"},
               {&arch_mac, "Mac", "partition_mac"}};
  for (const row &r : texts) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(r.arch->name, r.name);
    EXPECT_STREQ(r.arch->option_name, r.option);
    EXPECT_STREQ(r.arch->status_legend, "                P=Primary  D=Deleted");
    EXPECT_NE(r.arch->type_code, nullptr);
    EXPECT_NE(r.arch->type_name, nullptr);
    partition *p = new_partition(r.arch);
    EXPECT_EQ(r.arch->write(nullptr, nullptr, 1, 0), 0);
    EXPECT_EQ(r.arch->write(nullptr, nullptr, 0, 0), -1);
    r.arch->next_status(nullptr, p);
    EXPECT_EQ(p->status, STATUS_PRIM);
    r.arch->prev_status(nullptr, p);
    EXPECT_EQ(p->status, STATUS_DELETED);
    free_partition(p);
  }
  EXPECT_EQ(arch_humax.check_part, nullptr);
  EXPECT_EQ(arch_humax.is_known, nullptr);
  EXPECT_EQ(arch_humax.set_type_code, nullptr);
  EXPECT_NE(arch_sun.geometry, nullptr);
  EXPECT_EQ(arch_mac.geometry, nullptr);
  EXPECT_EQ(arch_xbox.geometry, nullptr);

  // Type names, type-code slot, set-type-code range (1 to 255) and the "known" rule per code; a
  // fresh record carries each type's "unused" code.
  struct code_row {
    const arch_ops *arch;
    unsigned code;
    const char *name; // null: no name
    int known;
  } codes[] = {
      {&arch_xbox, 0, "Unknown", 0},       {&arch_xbox, 1, "FATX", 1},          {&arch_xbox, 2, nullptr, 1},
      {&arch_humax, 1, "Partition", -1},   {&arch_humax, 0, "Partition", -1},
      {&arch_sun, 0, "Empty", 1},          {&arch_sun, 5, "Whole disk", 1},     {&arch_sun, 9, "SunOS alt.", 1},
      {&arch_sun, 10, "SunOS cachefs", 1}, {&arch_sun, 130, "Linux swap", 1},   {&arch_sun, 131, "Linux native", 1},
      {&arch_sun, 142, "Linux LVM", 1},    {&arch_sun, 253, "Linux raid autodetect", 1},
      {&arch_sun, 11, nullptr, 1},         {&arch_sun, 255, nullptr, 0},
      {&arch_mac, 1, "Driver43", 1},       {&arch_mac, 5, "FWDriver", 1},       {&arch_mac, 6, "partition_map", 1},
      {&arch_mac, 8, "Unknown", 0},        {&arch_mac, 13, "DOS_FAT_32", 1},    {&arch_mac, 130, "Swap", 1},
      {&arch_mac, 131, "Linux", 1},        {&arch_mac, 175, "HFS", 1},          {&arch_mac, 14, nullptr, 1},
  };
  for (const code_row &c : codes) {
    SCOPED_TRACE(std::string(c.arch->name) + " code " + std::to_string(c.code));
    partition *p = new_partition(c.arch);
    if (c.arch->set_type_code != nullptr) {
      EXPECT_EQ(c.arch->set_type_code(p, c.code), c.code >= 1 && c.code <= 255 ? 0 : 1);
      if (c.code == 0 || c.code == 255) {
        // Codes outside what set_type_code accepts, stored directly.
        p->part_type_xbox = p->part_type_sun = p->part_type_mac = c.code;
      }
    }
    p->part_type_humax = c.code;
    EXPECT_EQ(c.arch->type_code(p), c.code);
    const char *name = c.arch->type_name(p);
    if (c.name == nullptr)
      EXPECT_EQ(name, nullptr);
    else
      EXPECT_STREQ(name, c.name);
    if (c.known >= 0) {
      EXPECT_EQ(c.arch->is_known(p), c.known);
    }
    free_partition(p);
  }
  for (const arch_ops *a : {&arch_xbox, &arch_sun, &arch_mac}) {
    partition *p = new_partition(a);
    EXPECT_EQ(a->is_known(p), 0) << a->name; // a fresh record is not a used entry
    EXPECT_EQ(a->set_type_code(p, 256), 1) << a->name;
    free_partition(p);
  }
}

// ---- autodetection order -------------------------------------------------------------------------

TEST(Autodetect, OrderAmongTheTableTypes) {
  // Each image carries the marks of two table types; the one tried first wins: XBox, EFI GPT, Humax,
  // Intel, Sun, Mac.
  auto with_brfr = [](std::vector<uint8_t> img) {
    std::memcpy(img.data() + 1536, "BRFR", 4);
    return img;
  };
  auto with_mbr = [](std::vector<uint8_t> img) {
    put_entry_lba(img, 0, 0, 0x80, 0x83, 0, 64, 1024);
    put_endmark(img, 0);
    return img;
  };
  auto sun_label = [](std::vector<uint8_t> img) {
    write_be16(img.data(), 142, 0x83);
    write_be16(img.data(), 436, 1);
    write_be16(img.data(), 438, 1);
    write_be32(img.data(), 444 + 4, 64);
    write_be16(img.data(), 508, 0xDABE);
    return img;
  };
  auto mac_map = [](std::vector<uint8_t> img) {
    img[512] = 'P';
    img[513] = 'M';
    write_be32(img.data(), 512 + 4, 1);
    write_be32(img.data(), 512 + 8, 1);
    write_be32(img.data(), 512 + 12, 63);
    std::memcpy(img.data() + 512 + 48, "Apple_partition_map", 19);
    return img;
  };
  // A sector both a PC boot record and a Humax one: raw 55 AA at 510 and AA 55 at 508.
  std::vector<uint8_t> both = humax_disk({{1000, 64}});
  both[510] = 0x55;
  both[511] = 0xAA;
  const std::vector<uint8_t> blank(1 << 20, 0);
  struct row {
    const char *what;
    std::vector<uint8_t> img;
    const arch_ops *want;
  } rows[] = {
      {"XBox over a PC boot record", with_brfr(with_mbr(blank)), &arch_xbox},
      {"XBox over a Mac map", with_brfr(mac_map(blank)), &arch_xbox},
      {"Humax", humax_disk({{1000, 64}}), &arch_humax},
      {"Humax over a PC boot record", both, &arch_humax},
      {"PC boot record over a Sun label", with_mbr(sun_label(blank)), &arch_i386},
      {"Sun", sun_label(blank), &arch_sun},
      {"Sun over a Mac map", sun_label(mac_map(blank)), &arch_sun},
      {"Mac", mac_map(blank), &arch_mac},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    disk_owner d(r.img);
    log_capture log;
    detect_table_type(d);
    EXPECT_EQ(d->detected_arch, r.want);
    EXPECT_EQ(d->arch, r.want);
    EXPECT_EQ(log.str(), std::string("Partition table type (auto): ") + r.want->name + "\n");
  }
}
