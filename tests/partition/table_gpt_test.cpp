// The "EFI GPT" table type over small GPT disks built byte by byte on the memory disk.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "partition/table_test_util.h"

using namespace tabletest;

namespace {

// The resulting layout: header in sector 1, entries in 2 to 33, usable sectors 34 to 166, the
// backup array in 167 to 198 and the backup header in 199.
constexpr uint64_t SECTORS = 200;  // 100 KiB: header, 32 sectors of entries, room for partitions, backup

// Last sectors are inclusive, so these hold 99 - 40 + 1 = 60 and 50 sectors and touch without
// overlapping.
std::vector<gpt_entry_spec> two_entries() {
  return {
      {GUID_MS_DATA, "E1B2C3D4-A5B6-4C7D-8E9F-0A1B2C3D4E5F", 40, 99, u"data"},
      {GUID_LINUX_DATA, "", 100, 149, u"linux"},
  };
}

// Lines of the log after the message buffer was flushed into it.
std::vector<std::string> log_lines(const std::string &log) {
  std::vector<std::string> v;
  size_t at = 0;
  while (at < log.size()) {
    size_t nl = log.find('\n', at);
    if (nl == std::string::npos)
      nl = log.size();
    v.push_back(log.substr(at, nl - at));
    at = nl + 1;
  }
  return v;
}

bool has(const std::vector<std::string> &lines, const std::string &l) {
  for (const std::string &s : lines)
    if (s == l)
      return true;
  return false;
}

// Returns lines.size() when the line is missing; callers must compare with the size before using
// the result as an index.
size_t index_of(const std::vector<std::string> &lines, const std::string &l) {
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i] == l)
      return i;
  return lines.size();
}

} // namespace

// A read that succeeds on the primary table leaves its messages in the buffer, while falling back
// to the alternate flushes them into the log, as BadPrimaryCrcGoodAlternate checks.
TEST(GptRead, EntriesBecomePartitions) {
  gpt_image g(SECTORS, two_entries());
  disk_owner d(g.img);
  list_owner l(arch_gpt.read(d, 0, 0));
  ASSERT_EQ(l.count(), 2u);
  const partition *a = l.parts()[0];
  const partition *b = l.parts()[1];
  EXPECT_EQ(a->part_offset, 40u * 512);
  EXPECT_EQ(a->part_size, 60u * 512);
  EXPECT_EQ(a->order, 1u);
  EXPECT_EQ(a->status, STATUS_PRIM);
  EXPECT_STREQ(a->part_label, "data");
  EXPECT_TRUE(guid_equals(a->part_type_gpt, GUID_MS_DATA));
  EXPECT_TRUE(guid_equals(a->part_guid, "E1B2C3D4-A5B6-4C7D-8E9F-0A1B2C3D4E5F"));
  EXPECT_EQ(a->arch, &arch_gpt);
  EXPECT_EQ(b->part_offset, 100u * 512);
  EXPECT_EQ(b->part_size, 50u * 512);
  EXPECT_EQ(b->order, 2u);
  EXPECT_STREQ(b->part_label, "linux");
  // Named types show their name, others " Unknown ".
  EXPECT_EQ(line_of(a, d).substr(0, 26), " 1 P MS Data              ");
  // type_name gives nullptr for the Linux data GUID, so Unknown is printed although the partition
  // is valid.
  EXPECT_EQ(line_of(b, d).substr(0, 26), " 2 P Unknown              ");
  EXPECT_TRUE(contains(line_of(a, d), " [data]"));
  // The partition lines are in the buffer; nothing was tried twice.
  const std::vector<std::string> lines = buffer_lines();
  EXPECT_TRUE(has(lines, line_of(b, d)));
  EXPECT_FALSE(has(lines, "Trying alternate GPT"));
}

// order is the slot in the array, counted from 1 and including slots that were skipped, while the
// list itself runs by offset. The fourth entry, at sector 50, therefore comes first with order 4,
// and the first entry follows with order 1.
TEST(GptRead, EntriesInArrayOrderSkippingUnusedOnes) {
  std::vector<gpt_entry_spec> specs = {
      {GUID_LINUX_DATA, "", 120, 149, u"late"},
      {"", "", 40, 49, u"no type"},           // type GUID all zero: unused
      {GUID_LINUX_DATA, "", 60, 59, u"neg"},  // last below first: skipped
      {GUID_LINUX_DATA, "", 50, 50, u"one"},  // one sector
  };
  gpt_image g(SECTORS, specs);
  disk_owner d(g.img);
  list_owner l(arch_gpt.read(d, 0, 0));
  ASSERT_EQ(l.count(), 2u);
  EXPECT_EQ(l.parts()[0]->part_offset, 50u * 512);
  EXPECT_EQ(l.parts()[0]->part_size, 512u);
  EXPECT_EQ(l.parts()[0]->order, 4u);
  EXPECT_EQ(l.parts()[1]->order, 1u);
}

TEST(GptRead, AllEntriesEmptyGivesNoList) {
  gpt_image g(SECTORS, {});
  disk_owner d(g.img);
  EXPECT_EQ(arch_gpt.read(d, 0, 0), nullptr);
}

// Names are UTF-16LE; they come out as UTF-8 with nothing lost.
TEST(GptRead, NamesAsUtf8) {
  // The name field holds 36 UTF-16 units and need not end with a zero. A single unit takes up to 3
  // bytes in UTF-8, so the longest name is 36 * 3 = 108 bytes. A surrogate pair becomes one 4-byte
  // character, and a lone surrogate becomes U+FFFD instead of being dropped.
  struct {
    std::u16string name;
    const char *utf8;
  } cases[] = {
      {u"caf\u00e9", "café"},
      {u"数据分区", "数据分区"},
      {u"Ω x", "Ω x"},
      {u"a\U0001F600b", "a😀b"},
      {std::u16string(1, (char16_t)0xD800) + u"x", "\xEF\xBF\xBDx"},  // lone surrogate
      {std::u16string(36, u'Z'), "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ"},  // no terminator
      {std::u16string(36, u'语'), nullptr},
  };
  for (const auto &c : cases) {
    gpt_image g(SECTORS, {{GUID_LINUX_DATA, "", 40, 99, c.name}});
    disk_owner d(g.img);
    list_owner l(arch_gpt.read(d, 0, 0));
    ASSERT_EQ(l.count(), 1u);
    if (c.utf8 != nullptr) {
      EXPECT_STREQ(l.parts()[0]->part_label, c.utf8);
    } else {
      std::string want;
      for (int i = 0; i < 36; i++)
        want += "语";
      EXPECT_EQ(std::string(l.parts()[0]->part_label), want);  // 108 bytes still fit
    }
  }
}

// ---- header checks ------------------------------------------------------------------------------------

struct header_case {
  const char *what;
  std::function<void(gpt_image &)> corrupt;  // on the primary header (its CRC is fixed afterwards unless stated)
  bool fix_crc;
  const char *message;
};

// gtest finds this by argument type and prints the case's name; without it a failing parameter
// would be shown as raw bytes.
void PrintTo(const header_case &c, std::ostream *os) { *os << c.what; }

class GptHeaderChecks : public ::testing::TestWithParam<header_case> {};

// The primary header fails with the message; the alternate one is then tried. With the alternate
// wiped the read gives nothing; with it intact the table is read from it.
TEST_P(GptHeaderChecks, PrimaryRejectedAlternateUsed) {
  const header_case &c = GetParam();
  for (bool keep_alternate : {false, true}) {
    gpt_image g(SECTORS, two_entries());
    c.corrupt(g);
    if (c.fix_crc)
      g.fix_header_crc(1);
    if (!keep_alternate)
      std::memset(g.header(g.last_lba()), 0, 512);
    disk_owner d(g.img);
    log_capture log;
    list_owner l(arch_gpt.read(d, 0, 0));
    const std::vector<std::string> lines = log_lines(log.str());
    const size_t msg = index_of(lines, c.message), trying = index_of(lines, "Trying alternate GPT");
    EXPECT_LT(msg, lines.size()) << c.what << "\n" << log.str();
    // The first failed check ends the work on a header, so the switch to the alternate follows the
    // message directly, with no second complaint between.
    EXPECT_EQ(trying, msg + 1) << c.what << "\n" << log.str();
    if (keep_alternate) {
      ASSERT_EQ(l.count(), 2u) << c.what;
      EXPECT_EQ(l.parts()[0]->part_offset, 40u * 512);
      // The alternate header has an array of its own, so the entries survive even when the primary
      // array is the damaged part.
      EXPECT_STREQ(l.parts()[1]->part_label, "linux");
    } else {
      EXPECT_EQ(l.l, nullptr) << c.what;
      EXPECT_TRUE(has(lines, "Bad GPT partition, invalid signature.")) << c.what;
    }
  }
}

// Many values sit just past a limit. A header takes from 92 bytes to one sector, so 91 and 513
// fail; 4097 is one above the most entries. Entry size 120 is too small, 130 is no multiple of 8
// and 4104 is above 4096. 64 * 128 = 8192 bytes is under the 16384 minimum. The array covers
// sectors 2 to 33, so first usable 33 overlaps it. The absurd values test the arithmetic: 128 *
// 0x80000000 does not fit 32 bits, and 0x4000000000000000 * 512 does not fit 64.
INSTANTIATE_TEST_SUITE_P(
    Messages, GptHeaderChecks,
    ::testing::Values(
        header_case{"signature", [](gpt_image &g) { g.header(1)[0] = 'X'; }, true, "Bad GPT partition, invalid signature."},
        header_case{"header size 91", [](gpt_image &g) { write_le32(g.header(1), 12, 91); }, false,
                    "GPT: invalid header size."},
        header_case{"header size above the sector", [](gpt_image &g) { write_le32(g.header(1), 12, 513); }, false,
                    "GPT: invalid header size."},
        header_case{"header CRC", [](gpt_image &g) { g.header(1)[16] ^= 1; }, false,
                    "Bad GPT partition, invalid header checksum."},
        header_case{"header byte under the CRC", [](gpt_image &g) { g.header(1)[60] ^= 1; }, false,
                    "Bad GPT partition, invalid header checksum."},
        header_case{"my LBA", [](gpt_image &g) { write_le64(g.header(1), 24, 2); }, true,
                    "Bad GPT partition, invalid LBA self location."},
        header_case{"first usable = last usable", [](gpt_image &g) { write_le64(g.header(1), 48, read_le64(g.header(1), 40)); },
                    true, "Bad GPT partition, invalid LBA start/end location."},
        header_case{"no entries", [](gpt_image &g) { write_le32(g.header(1), 80, 0); }, true,
                    "GPT: invalid number (0) of partition entries."},
        header_case{"4097 entries", [](gpt_image &g) { write_le32(g.header(1), 80, 4097); }, true,
                    "GPT: invalid number (4097) of partition entries."},
        header_case{"absurd entry count", [](gpt_image &g) { write_le32(g.header(1), 80, 0xFFFFFFFF); }, true,
                    "GPT: invalid number (4294967295) of partition entries."},
        header_case{"entry size 120", [](gpt_image &g) { write_le32(g.header(1), 84, 120); }, true,
                    "GPT: invalid partition entry size."},
        header_case{"entry size 130", [](gpt_image &g) { write_le32(g.header(1), 84, 130); }, true,
                    "GPT: invalid partition entry size."},
        header_case{"entry size 4104", [](gpt_image &g) { write_le32(g.header(1), 84, 4104); }, true,
                    "GPT: invalid partition entry size."},
        header_case{"absurd entry size", [](gpt_image &g) { write_le32(g.header(1), 84, 0x80000000); }, true,
                    "GPT: invalid partition entry size."},
        header_case{"64 entries of 128 bytes", [](gpt_image &g) { write_le32(g.header(1), 80, 64); }, true,
                    "GPT: A minimum of 16,384 bytes of space must be reserved for the GUID Partition Entry array."},
        header_case{"array on the header", [](gpt_image &g) { write_le64(g.header(1), 72, 1); }, true,
                    "GPT: The primary GUID Partition Entry array must be located after the primary GUID Partition "
                    "Table Header and end before the FirstUsableLBA."},
        header_case{"array past the first usable sector", [](gpt_image &g) { write_le64(g.header(1), 40, 33); }, true,
                    "GPT: The primary GUID Partition Entry array must be located after the primary GUID Partition "
                    "Table Header and end before the FirstUsableLBA."},
        header_case{"array at an absurd LBA", [](gpt_image &g) { write_le64(g.header(1), 72, 0x4000000000000000ull); },
                    true,
                    "GPT: The primary GUID Partition Entry array must be located after the primary GUID Partition "
                    "Table Header and end before the FirstUsableLBA."},
        header_case{"entry array CRC", [](gpt_image &g) { g.entry(1, 0)[60] ^= 1; }, false,
                    "Bad GPT partition entries, invalid checksum."}));

TEST(GptRead, BadPrimaryCrcGoodAlternate) {
  gpt_image g(SECTORS, two_entries());
  g.header(1)[16] ^= 0xFF;
  disk_owner d(g.img);
  log_capture log;
  list_owner l(arch_gpt.read(d, 0, 0));
  ASSERT_EQ(l.count(), 2u);
  EXPECT_EQ(l.parts()[0]->order, 1u);
  EXPECT_STREQ(l.parts()[0]->part_label, "data");
  const std::string t = log.str();
  EXPECT_TRUE(contains(t, "Bad GPT partition, invalid header checksum.\nTrying alternate GPT\n")) << t;
  EXPECT_EQ(msg_buffer_count(), 0u);  // flushed into the log
}

TEST(GptRead, AlternateOnlyWhenPrimaryFails) {
  // A broken alternate header does not matter while the primary one is good.
  gpt_image g(SECTORS, two_entries());
  std::memset(g.header(g.last_lba()), 0, 512);
  disk_owner d(g.img);
  list_owner l(arch_gpt.read(d, 0, 0));
  EXPECT_EQ(l.count(), 2u);
}

// An unexpected revision or a non-zero reserved field only warns. The CRC is renewed, as a stale
// one would reject the primary header and the table would come from the alternate.
TEST(GptRead, WarningsDoNotReject) {
  gpt_image g(SECTORS, two_entries());
  write_le32(g.header(1), 8, 0x00010001);
  write_le32(g.header(1), 20, 5);
  g.fix_header_crc(1);
  disk_owner d(g.img);
  list_owner l(arch_gpt.read(d, 0, 0));
  EXPECT_EQ(l.count(), 2u);
  const std::vector<std::string> lines = buffer_lines();
  EXPECT_TRUE(has(lines, "GPT: Warning - not revision 1.0"));
  EXPECT_TRUE(has(lines, "GPT: Warning - __reserved!=0"));
}

TEST(GptRead, ArraySizesAtTheLimits) {
  // 128 entries of 128 bytes is the minimum; bigger entries are read at their own stride.
  gpt_image g(400, two_entries(), 512, 128, 256);
  disk_owner d(g.img);
  list_owner l(arch_gpt.read(d, 0, 0));
  ASSERT_EQ(l.count(), 2u);
  EXPECT_STREQ(l.parts()[1]->part_label, "linux");
  // 4096 entries of 4096 bytes (16 MiB) on a disk too small for them: a short read, no list.
  gpt_image big(SECTORS, two_entries());
  write_le32(big.header(1), 80, 4096);
  write_le32(big.header(1), 84, 4096);
  // 4096 * 4096 bytes are 32768 sectors, and the first usable sector has to lie after them, or the
  // header would fail the array position check before the array is read.
  write_le64(big.header(1), 40, 2 + 32768);
  write_le64(big.header(1), 48, 2 + 32768 + 10);
  big.fix_header_crc(1);
  // Without this the intact alternate table would be used and the result would not be nullptr.
  std::memset(big.header(big.last_lba()), 0, 512);
  disk_owner bd(big.img);
  EXPECT_EQ(arch_gpt.read(bd, 0, 0), nullptr);
}

TEST(GptRead, ArrayBeyondTheDiskEnd) {
  gpt_image g(SECTORS, two_entries());
  // The alternate header's array is not bound to the first usable sector: point it past the end.
  g.header(1)[0] = 0;
  // Only sectors 197 to 199 are left from there, while the array needs 32, so the read comes up
  // short. The CRC is renewed to get as far as that read.
  write_le64(g.header(g.last_lba()), 72, g.last_lba() - 2);
  g.fix_header_crc(g.last_lba());
  disk_owner d(g.img);
  EXPECT_EQ(arch_gpt.read(d, 0, 0), nullptr);
}

TEST(GptRead, TruncatedImage) {
  gpt_image g(SECTORS, two_entries());
  // The cuts fall inside the first sector, after it, inside the header sector, after the first
  // sector of entries and after 18 of the 32. The alternate copy is at the end of the full image,
  // so it is lost in each case.
  for (size_t keep : {size_t(0), size_t(300), size_t(512), size_t(1000), size_t(3 * 512), size_t(20 * 512)}) {
    std::vector<uint8_t> cut(g.img.begin(), g.img.begin() + (long)keep);
    disk_owner d(cut);
    EXPECT_EQ(arch_gpt.read(d, 0, 0), nullptr) << keep;
  }
}

TEST(GptRead, EntriesOutsideAnyDisk) {
  // An entry beyond this disk is listed (its file system check fails); one whose byte offsets do not
  // fit 64 bits is skipped.
  std::vector<gpt_entry_spec> specs = {
      {GUID_LINUX_DATA, "", 1ull << 40, (1ull << 40) + 99, u"far"},
      {GUID_LINUX_DATA, "", 1ull << 60, (1ull << 60) + 1, u"impossible"},
      {GUID_LINUX_DATA, "", 40, 99, u"near"},
  };
  gpt_image g(SECTORS, specs);
  disk_owner d(g.img);
  list_owner l(arch_gpt.read(d, 0, 0));
  ASSERT_EQ(l.count(), 2u);
  EXPECT_STREQ(l.parts()[0]->part_label, "near");
  // 2^40 * 512 is 2^49 and fits, while 2^60 * 512 would be 2^69. The far entry also lies beyond
  // the header's last usable sector, 166, so entries are not held to that range.
  EXPECT_EQ(l.parts()[1]->part_offset, (1ull << 40) * 512);
}

// Offsets and sizes scale with the sector size given to disk_owner, which must match the image:
// the header is then at byte 4096, and the 16384 bytes of entries take 4 sectors instead of 32.
TEST(GptRead, FourKibSectors) {
  gpt_image g(64, {{GUID_LINUX_DATA, "", 10, 19, u"4k"}}, 4096, 128, 128);
  disk_owner d(g.img, 4096);
  list_owner l(arch_gpt.read(d, 0, 0));
  ASSERT_EQ(l.count(), 1u);
  EXPECT_EQ(l.parts()[0]->part_offset, 10u * 4096);
  EXPECT_EQ(l.parts()[0]->part_size, 10u * 4096);
}

// 34 is 2 + 32 sectors of entries; 166 is 199 - 32 - 1, the last sector before the backup array.
// The expected alternate is the disk's last sector.
TEST(GptRead, VerboseHeaderFields) {
  gpt_image g(SECTORS, two_entries());
  disk_owner d(g.img);
  log_capture log;
  list_owner l(arch_gpt.read(d, 1, 0));
  const std::string t = log.str();
  for (const char *s : {"hdr_size=92\n", "hdr_lba_self=1\n", "hdr_lba_alt=199 (expected 199)\n", "hdr_lba_start=34\n",
                        "hdr_lba_end=166\n", "hdr_lba_table=2\n", "hdr_entries=128\n", "hdr_entsz=128\n"})
    EXPECT_TRUE(contains(t, s)) << s << "\n" << t;
}

// ---- check_part by type GUID --------------------------------------------------------------------------

TEST(GptCheckPart, FailuresReportedAndPartitionKept) {
  // The type GUID decides which structures are looked for. The partitions hold only zeros, so each
  // search fails, and types without a search give no message at all. A failed check costs only the
  // kind, which stays UP_UNKNOWN; position, order, status, label and type GUID are kept.
  struct {
    const char *type;
    const char *message;  // nullptr: no test
  } cases[] = {
      {GUID_MS_DATA, "No FAT, NTFS, ext2, JFS, Reiser, cramfs or XFS marker"},
      {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "No FAT, NTFS, ext2, JFS, Reiser, cramfs or XFS marker"},
      {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Invalid RAID superblock"},
      {GUID_LINUX_LVM, "No LVM or LVM2 structure"},
      {"48465300-0000-11AA-AA11-00306543ECAC", "No HFS or HFS+ structure"},
      {GUID_EFI, nullptr},
      {GUID_LINUX_DATA, nullptr},
  };
  for (const auto &c : cases) {
    gpt_image g(SECTORS, {{c.type, "", 40, 99, u"zeros"}});
    disk_owner d(g.img);
    log_capture log;
    list_owner l(arch_gpt.read(d, 0, 0));
    ASSERT_EQ(l.count(), 1u) << c.type;
    const partition *p = l.parts()[0];
    EXPECT_EQ(p->upart_type, UP_UNKNOWN);
    EXPECT_EQ(p->part_offset, 40u * 512);
    EXPECT_EQ(p->part_size, 60u * 512);
    EXPECT_EQ(p->order, 1u);
    EXPECT_EQ(p->status, STATUS_PRIM);
    EXPECT_STREQ(p->part_label, "zeros");
    EXPECT_TRUE(guid_equals(p->part_type_gpt, c.type));
    const std::vector<std::string> lines = buffer_lines();
    if (c.message != nullptr) {
      const size_t at = index_of(lines, c.message);
      ASSERT_LT(at + 1, lines.size()) << c.type << "\n" << buffer_text();
      EXPECT_EQ(lines[at + 1], line_of(p, d));
      EXPECT_TRUE(contains(log.str(), "check_part_gpt failed for partition\n" + line_of(p, d))) << log.str();
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{line_of(p, d)});
      EXPECT_FALSE(contains(log.str(), "check_part_gpt failed"));
    }
  }
}

// Lines logged by the file system checks themselves must not appear here, and the mask given to
// log_capture must be in force again once read returns, or the caller's later messages could be
// lost. rfind with position 0 tests how a line starts.
TEST(GptCheckPart, RecognisersAreSilencedAndTheMaskRestored) {
  gpt_image g(SECTORS, {{GUID_MS_DATA, "", 40, 99, u"x"}});
  disk_owner d(g.img);
  log_capture log(0x3FE);
  list_owner l(arch_gpt.read(d, 1, 0));
  EXPECT_EQ(log_get_mask(), 0x3FEu);
  // Only the reader's own lines: the header fields and the failure.
  for (const std::string &line : log_lines(log.str()))
    EXPECT_TRUE(line.rfind("hdr_", 0) == 0 || line.rfind("check_part_gpt", 0) == 0 || line.rfind(" 1 P", 0) == 0 ||
                line.rfind("     ", 0) == 0 || line.empty())
        << line;
}

// ---- names and slots -----------------------------------------------------------------------------------

TEST(GptSlots, TypeNames) {
  partition *p = new_partition(&arch_gpt);
  const std::pair<const char *, const char *> names[] = {
      {GUID_EFI, "EFI System"},
      {"0516E7CB-6ECF-11D6-8FF8-00022D09712B", "FreeBSD ZFS"},
      {GUID_MS_DATA, "MS Data"},
      {"8DA63339-0007-60C0-C436-083AC8230908", "Linux Reserved"},
      {"5265636F-7665-11AA-AA11-00306543ECAC", "Mac TV Recovery"},
      {"6A90BA39-1DD2-11B2-96A6-080020736631", "Solaris /home"},
      {"6A90BA39-1DD2-11B2-99A6-080020736631", "Solaris /home"},
      {"6A8D2AC7-1DD2-11B2-96A6-080020736631", "Solaris Reserved5"},
  };
  for (const auto &n : names) {
    std::memcpy(p->part_type_gpt, guid_bytes(n.first).data(), 16);
    EXPECT_STREQ(arch_gpt.type_name(p), n.second) << n.first;
    EXPECT_EQ(arch_gpt.is_known(p), 1);
  }
  std::memcpy(p->part_type_gpt, guid_bytes(GUID_LINUX_DATA).data(), 16);
  EXPECT_EQ(arch_gpt.type_name(p), nullptr);
  std::memset(p->part_type_gpt, 0, 16);
  EXPECT_EQ(arch_gpt.is_known(p), 0);
  free_partition(p);
  EXPECT_STREQ(arch_gpt.name, "EFI GPT");
  EXPECT_STREQ(arch_gpt.option_name, "partition_gpt");
  EXPECT_STREQ(arch_gpt.status_legend, "                P=Primary  D=Deleted");
  // These slots are empty, so code that works across table types has to test them before a call;
  // arch_none, by contrast, fills the first three.
  EXPECT_EQ(arch_gpt.type_code, nullptr);
  EXPECT_EQ(arch_gpt.set_type_code, nullptr);
  EXPECT_EQ(arch_gpt.geometry, nullptr);
  EXPECT_EQ(arch_gpt.boot_code, nullptr);
}

TEST(GptSlots, WriteRefusesAndStructure) {
  gpt_image g(SECTORS, two_entries());
  disk_owner d(g.img);
  list_owner l(arch_gpt.read(d, 0, 0));
  EXPECT_EQ(arch_gpt.write(d, l.l, 1, 0), 0);
  EXPECT_EQ(arch_gpt.write(d, l.l, 0, 0), -1);
  EXPECT_EQ(arch_gpt.test_structure(l.l), 0);
  // 40 + 70 = 110, ten sectors past the start of the second partition at 100.
  l.l->part->part_size = 70 * 512;  // now runs into the second partition
  EXPECT_EQ(arch_gpt.test_structure(l.l), 1);
}

// The protective MBR passes as an Intel table by itself, as the second half shows, so detection
// has to prefer GPT when both are present. Both headers lose their signature there, because either
// one alone would still give a GPT.
TEST(GptDetect, ProtectiveMbrAndGptIsGpt) {
  gpt_image g(SECTORS, two_entries());
  disk_owner d(g.img);
  detect_table_type(d);
  EXPECT_EQ(d->arch, &arch_gpt);
  EXPECT_EQ(d->detected_arch, &arch_gpt);
  // Without a usable GPT the protective MBR is what is left: an Intel table with one 0xEE entry.
  gpt_image broken(SECTORS, two_entries());
  broken.header(1)[0] = 0;
  broken.header(broken.last_lba())[0] = 0;
  disk_owner b(broken.img);
  detect_table_type(b);
  EXPECT_EQ(b->arch, &arch_i386);
}
