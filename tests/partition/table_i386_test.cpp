// The "Intel" table type over small boot records built byte by byte on the memory disk.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "partition/table_test_util.h"

using namespace tabletest;

namespace {

// A 64-bit constant, so products such as 5000 * SS are computed in uint64_t and compare directly
// with byte offsets.
constexpr uint64_t SS = 512;

// Zero bytes mean empty entries and no end mark, so a test that wants a readable table must also
// call put_endmark on that sector.
std::vector<uint8_t> blank(uint64_t sectors) { return std::vector<uint8_t>(sectors * SS, 0); }

// Replaces the geometry the disk got when it was created. Call it before read, because the CHS
// checks made while decoding compare against these values.
void set_geometry(disk *d, uint32_t c, uint32_t h, uint32_t s) {
  d->geometry.cylinders = c;
  d->geometry.heads = h;
  d->geometry.sectors = s;
}

// The buffer line that follows the first line starting with prefix ("" when none).
std::string line_after(const std::vector<std::string> &lines, const std::string &prefix) {
  // The bound is i + 1 so that lines[i + 1] exists. Written as an addition, it also holds for an
  // empty vector, where size() - 1 would wrap around.
  for (size_t i = 0; i + 1 < lines.size(); i++)
    if (lines[i].rfind(prefix, 0) == 0)
      return lines[i + 1];
  // Also reached when the prefix matches just the last line, which has no follower.
  return "";
}

// Compares whole lines, so the expected text must include trailing blanks, as in "test_logical: ".
bool has_line(const std::vector<std::string> &lines, const std::string &text) {
  for (const std::string &l : lines)
    if (l == text)
      return true;
  return false;
}

} // namespace

// ---- entry decoding: error codes ------------------------------------------------------------------

struct entry_case {
  const char *what;
  // CHS values as stored in the entry. They may contradict the LBA fields, which stay the same in
  // all the cases.
  chs start, end;
  // 0 means that start and end both agree with the LBA fields.
  int error_code;
  const char *text;  // line after the partition line; "" for none
  bool bad_rs;       // "BAD_RS" logged
};

// The case's own words in test names and failures, not its bytes.
void PrintTo(const entry_case &c, std::ostream *os) { *os << c.what; }

class I386EntryErrors : public ::testing::TestWithParam<entry_case> {};

// A partition from LBA 63 to 1070 on a disk of 1000 cylinders, 16 heads, 63 sectors: its true CHS
// start is 0/1/1 and its end 1/0/63. Type 0x42 has no file-system test, so only decoding speaks.
TEST_P(I386EntryErrors, FirstFailingCheckSetsTheCode) {
  const entry_case &c = GetParam();
  std::vector<uint8_t> img = blank(128);
  // 1008 sectors are one full cylinder (16 * 63). The last sector is 63 + 1008 - 1 = 1070 = 1 *
  // 1008 + 0 * 63 + 62, and as CHS sectors count from 1, that gives 1/0/63.
  put_entry(img, 0, 0, 0x80, 0x42, 63, 1008, c.start, c.end);
  put_endmark(img, 0);
  disk_owner d(img);
  set_geometry(d, 1000, 16, 63);
  log_capture log;
  list_owner l(arch_i386.read(d, 0, 0));
  ASSERT_EQ(l.count(), 1u);
  const partition *p = l.parts()[0];
  EXPECT_EQ(p->error_code, c.error_code) << c.what;
  // Offset and size come from the LBA fields, so a bad CHS value changes the error code but must
  // not move or resize the partition.
  EXPECT_EQ(p->part_offset, 63 * SS);
  EXPECT_EQ(p->part_size, 1008 * SS);
  EXPECT_EQ(p->status, STATUS_PRIM_BOOT);
  const std::vector<std::string> lines = buffer_lines();
  ASSERT_FALSE(lines.empty());
  // The partition's own line comes first and its warning directly after it, hence the fixed
  // indices 0 and 1.
  EXPECT_EQ(lines[0], line_of(p, d));
  EXPECT_EQ(lines.size() > 1 ? lines[1] : "", std::string(c.text)) << c.what;
  // BAD_RS goes with a wrong start, whether out of range or merely elsewhere. Faults in the end
  // alone do not log it.
  EXPECT_EQ(contains(log.str(), "BAD_RS LBA="), c.bad_rs) << c.what << "\n" << log.str();
}

// Sector, head and cylinder ranges are tested before the comparison with the LBA. The two
// "elsewhere" cases pass the range checks and fail the comparison: start 0/2/1 is sector 126
// instead of 63, and end 1/1/63 is sector 1008 + 63 + 62 = 1133 instead of 1070.
INSTANTIATE_TEST_SUITE_P(
    Codes, I386EntryErrors,
    ::testing::Values(
        entry_case{"consistent", {0, 1, 1}, {1, 0, 63}, 0, "", false},
        entry_case{"start sector 0", {0, 1, 0}, {1, 0, 63}, 1, "Warning: Bad starting sector (CHS and LBA don't match)", true},
        entry_case{"end sector 0", {0, 1, 1}, {1, 0, 0}, 2, "Warning: Bad ending sector (CHS and LBA don't match)", false},
        entry_case{"start head 16", {0, 16, 1}, {1, 0, 63}, 3, "Warning: Bad starting head (CHS and LBA don't match)", true},
        entry_case{"start cylinder 1000", {1000, 1, 1}, {1, 0, 63}, 7,
                   "Warning: Bad starting cylinder (CHS and LBA don't match)", true},
        entry_case{"end head 16", {0, 1, 1}, {1, 16, 63}, 4, "Warning: Bad ending head (CHS and LBA don't match)", false},
        entry_case{"end cylinder 1000", {0, 1, 1}, {1000, 0, 63}, 8,
                   "Warning: Bad ending cylinder (CHS and LBA don't match)", false},
        entry_case{"start sector and end sector bad: the first check wins", {0, 1, 0}, {1, 0, 0}, 1,
                   "Warning: Bad starting sector (CHS and LBA don't match)", true},
        entry_case{"start CHS in range but elsewhere", {0, 2, 1}, {1, 0, 63}, 6, "Bad relative sector.", true},
        entry_case{"end CHS in range but elsewhere", {0, 1, 1}, {1, 1, 63}, 9, "Bad sector count.", false}));

// Sector 64 cannot be written in six bits; a start sector field of 0 above covers the 0 case, this
// one the "above sectors per track" case with a geometry of 32 sectors.
TEST(I386Entry, StartSectorAboveSectorsPerTrack) {
  std::vector<uint8_t> img = blank(128);
  // With 32 sectors per track LBA 63 is 0/1/32. The value 40 fits in the six-bit field but exceeds
  // 32, so it fails the range check, not the comparison with the LBA.
  put_entry(img, 0, 0, 0, 0x42, 63, 64, {0, 1, 40}, {1, 3, 32});
  put_endmark(img, 0);
  disk_owner d(img);
  set_geometry(d, 1000, 16, 32);
  list_owner l(arch_i386.read(d, 0, 0));
  ASSERT_EQ(l.count(), 1u);
  EXPECT_EQ(l.parts()[0]->error_code, 1);
}

TEST(I386Entry, BadRelativeSectorLogsBothSectorNumbers) {
  std::vector<uint8_t> img = blank(128);
  put_entry(img, 0, 0, 0, 0x42, 63, 1008, {0, 2, 1}, {1, 0, 63});
  put_endmark(img, 0);
  disk_owner d(img);
  set_geometry(d, 1000, 16, 63);
  log_capture log;
  list_owner l(arch_i386.read(d, 0, 0));
  // The first number is the LBA field and the second is the sector computed from CHS 0/2/1: 2 * 63
  // + 1 - 1 = 126.
  EXPECT_TRUE(contains(log.str(), "BAD_RS LBA=63 126\n")) << log.str();
}

// Beyond cylinder 1023 the CHS fields hold 1023 (or the cylinder modulo 1024) and that is no fault.
TEST(I386Entry, BeyondCylinder1023) {
  // The ull suffix keeps the product in 64 bits. The result is 17671500, so the cast to uint32_t
  // further down loses nothing.
  const uint64_t lba = 1100ull * 255 * 63;  // cylinder 1100
  struct {
    // The partition fills cylinder 1100 exactly, so its true start is 1100/0/1 and its true end
    // 1100/254/63. The accepted forms are the ceiling 1023/254/63 and the wrapped cylinder 1100 %
    // 1024 = 76. Cylinder 500 is neither, which gives code 6 at the start and 9 at the end.
    chs start, end;
    int code;
  } cases[] = {
      {{1023, 254, 63}, {1023, 254, 63}, 0},
      {{1100 % 1024, 0, 1}, {1100 % 1024, 254, 63}, 0},
      {{500, 0, 1}, {1023, 254, 63}, 6},
      {{1023, 254, 63}, {500, 254, 63}, 9},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> img = blank(8);
    put_entry(img, 0, 0, 0x80, 0x42, (uint32_t)lba, 255 * 63, c.start, c.end);
    put_endmark(img, 0);
    disk_owner d(img);
    // 2000 cylinders keep both 1100 and the stored 1023 in range. On a disk of 1000 cylinders a
    // start field of 1023 would fail the cylinder check before this rule could show.
    set_geometry(d, 2000, 255, 63);
    log_capture log;
    list_owner l(arch_i386.read(d, 0, 0));
    ASSERT_EQ(l.count(), 1u);
    EXPECT_EQ(l.parts()[0]->error_code, c.code) << c.start.c << "/" << c.end.c;
    // Code 9 concerns the end, so the last case must not log BAD_RS.
    EXPECT_EQ(contains(log.str(), "BAD_RS"), c.code == 6);
  }
}

// On an image file (1 head, 1 sector per track) a table written for 255/63 warns on every entry,
// and every entry is still listed.
TEST(I386Entry, ImageGeometryWarnsButKeepsEveryEntry) {
  std::vector<uint8_t> img = blank(64);
  // No set_geometry here: the test needs the geometry the memory disk starts with. For 255/63, LBA
  // 2048 = 32 * 63 + 32 is stored as 0/32/33, and sector 33 is out of range with one sector per
  // track.
  put_entry_lba(img, 0, 0, 0x80, 0x42, 0, 2048, 2048);
  put_entry_lba(img, 0, 1, 0, 0x42, 0, 4096, 4096);
  put_endmark(img, 0);
  disk_owner d(img);
  log_capture log;
  list_owner l(arch_i386.read(d, 0, 0));
  ASSERT_EQ(l.count(), 2u);
  for (const partition *p : l.parts())
    EXPECT_NE(p->error_code, 0);
}

// ---- statuses, marks, table-level checks --------------------------------------------------------

TEST(I386Table, BootIndicatorsAndMarks) {
  // 800 sectors make sector 600, where the extended entry points, readable. The walk therefore
  // ends on the missing end mark there and not on a read error.
  std::vector<uint8_t> img = blank(800);
  put_entry_lba(img, 0, 0, 0x80, 0x42, 0, 63, 100);
  put_entry_lba(img, 0, 1, 0x01, 0x42, 0, 200, 100);  // any non-zero boot indicator counts
  put_entry_lba(img, 0, 2, 0x00, 0x42, 0, 400, 100);
  put_entry_lba(img, 0, 3, 0x80, 0x0F, 0, 600, 100);  // an extended entry is extended whatever its flag
  put_endmark(img, 0);
  disk_owner d(img);
  list_owner l(arch_i386.read(d, 0, 0));
  ASSERT_EQ(l.count(), 4u);
  const std::vector<const partition *> p = l.parts();
  // Slot 2 is bootable through the value 0x01, while slot 4 keeps STATUS_EXT in spite of its 0x80.
  const int expected[] = {STATUS_PRIM_BOOT, STATUS_PRIM_BOOT, STATUS_PRIM, STATUS_EXT};
  const char *marks[] = {" 1 *", " 2 *", " 3 P", " 4 E"};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(p[i]->status, expected[i]) << i;
    // Primary and extended entries are numbered by table slot, starting from 1.
    EXPECT_EQ(p[i]->order, (unsigned)i + 1);
    EXPECT_EQ(line_of(p[i], d).substr(0, 4), marks[i]) << line_of(p[i], d);
  }
  EXPECT_TRUE(has_line(buffer_lines(), "Only one partition must be bootable"));
  EXPECT_FALSE(has_line(buffer_lines(), "No partition is bootable"));
  // The chain behind the extended entry is empty (no end mark there).
  EXPECT_TRUE(has_line(buffer_lines(), "test_logical: "));
}

TEST(I386Table, TableLevelMessages) {
  struct {
    const char *what;
    // One pair per table slot, in slot order. Slots beyond the end of the vector stay empty.
    std::vector<std::pair<uint8_t, uint8_t>> entries;  // (boot, sys)
    std::vector<const char *> present;
    std::vector<const char *> absent;
  } cases[] = {
      {"two DOS FAT primaries",
       {{0x80, 0x01}, {0, 0x06}},
       {"Partition Table contains two or more Primary DOS FAT partitions"},
       {"No partition is bootable", "Only one partition must be bootable"}},
      {"FAT32 codes do not count as DOS FAT", {{0x80, 0x0B}, {0, 0x0C}}, {}, {"Partition Table contains two or more Primary DOS FAT partitions"}},
      {"two extended", {{0x80, 0x42}, {0, 0x05}, {0, 0x85}}, {"Partition Table may contain only one Extended partition"}, {}},
      {"none bootable", {{0, 0x42}, {0, 0x42}}, {"No partition is bootable"}, {"Only one partition must be bootable"}},
      {"two bootable", {{0x80, 0x42}, {0x80, 0x42}}, {"Only one partition must be bootable"}, {"No partition is bootable"}},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> img = blank(64);
    // Starts are 63, 1063, 2063 with 500 sectors each, so the entries never overlap and no space
    // conflict mixes with the messages under test.
    for (size_t i = 0; i < c.entries.size(); i++)
      put_entry_lba(img, 0, (int)i, c.entries[i].first, c.entries[i].second, 0, (uint32_t)(63 + 1000 * i), 500);
    put_endmark(img, 0);
    disk_owner d(img);
    list_owner l(arch_i386.read(d, 0, 0));
    // The extended entries of "two extended" start at 1063 and 2063, past the 64-sector disk.
    // Their chains cannot be read and add nothing, so the count equals the number of table
    // entries.
    ASSERT_EQ(l.count(), c.entries.size()) << c.what;
    const std::vector<std::string> lines = buffer_lines();
    for (const char *t : c.present)
      EXPECT_TRUE(has_line(lines, t)) << c.what << ": " << t << "\n" << buffer_text();
    for (const char *t : c.absent)
      EXPECT_FALSE(has_line(lines, t)) << c.what << ": " << t;
  }
}

TEST(I386Table, OverlappingPrimariesAreAConflict) {
  std::vector<uint8_t> img = blank(64);
  // This one covers sectors 63 to 1062 and the next 500 to 1499, so they share 500 to 1062.
  put_entry_lba(img, 0, 0, 0x80, 0x42, 0, 63, 1000);
  put_entry_lba(img, 0, 1, 0, 0x42, 0, 500, 1000);
  put_endmark(img, 0);
  disk_owner d(img);
  list_owner l(arch_i386.read(d, 0, 0));
  ASSERT_EQ(l.count(), 2u);
  const std::vector<std::string> lines = buffer_lines();
  const std::string first = line_of(l.parts()[0], d), second = line_of(l.parts()[1], d);
  bool found = false;
  // The message and both partition lines must be adjacent and in this order. Finding them
  // separately would prove little, since the listing prints the same partition lines.
  for (size_t i = 0; i + 2 < lines.size(); i++)
    if (lines[i] == "Space conflict between the following two partitions" && lines[i + 1] == first &&
        lines[i + 2] == second)
      found = true;
  EXPECT_TRUE(found) << buffer_text();
}

TEST(I386Table, NoTable) {
  {
    // A valid end mark over an empty table still yields no list, so callers must expect nullptr as
    // well as a list.
    SCOPED_TRACE("four empty entries");
    std::vector<uint8_t> img = blank(8);
    put_endmark(img, 0);
    disk_owner d(img);
    EXPECT_EQ(arch_i386.read(d, 0, 0), nullptr);
  }
  {
    SCOPED_TRACE("no end mark");
    std::vector<uint8_t> img = blank(8);
    // The entry itself is usable, so the missing mark is the sole reason for the refusal.
    put_entry_lba(img, 0, 0, 0x80, 0x0C, 0, 63, 100);
    disk_owner d(img);
    EXPECT_EQ(arch_i386.read(d, 0, 0), nullptr);
    // Comparing the whole buffer also shows that nothing was listed. The empty first line is part
    // of the report.
    EXPECT_EQ(buffer_lines(), (std::vector<std::string>{"", "Partition sector doesn't have the endmark 0xAA55"}));
  }
  {
    SCOPED_TRACE("disk shorter than a sector");
    // 300 bytes cannot supply the 512 bytes of the table sector, so the read fails before the end
    // mark is looked at.
    std::vector<uint8_t> img(300, 0);
    disk_owner d(img);
    EXPECT_EQ(arch_i386.read(d, 0, 0), nullptr);
    EXPECT_EQ(buffer_lines(), (std::vector<std::string>{"", "Partition: Read error"}));
  }
  {
    SCOPED_TRACE("sector 0 unreadable");
    std::vector<uint8_t> img = blank(8);
    put_entry_lba(img, 0, 0, 0x80, 0x0C, 0, 63, 100);
    put_endmark(img, 0);
    disk_owner d(img);
    // The bytes are a valid table; the fault is injected after the disk is created. This separates
    // a failing read from bad contents.
    mem_disk_state_of(d)->bad_sectors.insert(0);
    EXPECT_EQ(arch_i386.read(d, 0, 0), nullptr);
  }
}

TEST(I386Table, DuplicateEntriesAreListedOnce) {
  std::vector<uint8_t> img = blank(8);
  put_entry_lba(img, 0, 0, 0x80, 0x42, 0, 63, 100);
  // Same type, start and size as slot 0, so the second entry adds no partition to the list.
  put_entry_lba(img, 0, 1, 0x80, 0x42, 0, 63, 100);
  put_endmark(img, 0);
  disk_owner d(img);
  list_owner l(arch_i386.read(d, 0, 0));
  EXPECT_EQ(l.count(), 1u);
}

TEST(I386Table, RawEntriesLoggedAtVerbose2) {
  std::vector<uint8_t> img = blank(8);
  put_entry(img, 0, 0, 0x80, 0x42, 63, 1008, {0, 1, 1}, {1, 0, 63});
  // Type 0x08 has no name, which forces the "Sys=" form. The CHS values are true for 16/63: 2048 =
  // 2 * 1008 + 32 is 2/0/33, and the last sector 2063 is 2/0/48.
  put_entry(img, 0, 1, 0, 0x08, 2048, 16, {2, 0, 33}, {2, 0, 48});
  put_endmark(img, 0);
  disk_owner d(img);
  set_geometry(d, 1000, 16, 63);
  log_capture log;
  // Verbosity 2 is what makes read log the raw entries. The other read calls here pass 0.
  list_owner l(arch_i386.read(d, 2, 0));
  const std::string t = log.str();
  EXPECT_TRUE(contains(t, "get_geometry_from_i386mbr\n"));
  char first[128], second[128];
  std::snprintf(first, sizeof(first), " %-20s %4u %3u %2u %4u %3u %2u %10lu %10lu\n", "W2K Dynamic/SFS", 0, 1, 1, 1, 0,
                63, 63ul, 1008ul);
  // The blanks after Sys=08 replace the padding of %-20s, so the numeric columns line up with
  // those of a named type.
  std::snprintf(second, sizeof(second), " Sys=%02X               %4u %3u %2u %4u %3u %2u %10lu %10lu\n", 8, 2, 0, 33,
                2, 0, 48, 2048ul, 16ul);
  EXPECT_TRUE(contains(t, first)) << t;
  EXPECT_TRUE(contains(t, second)) << t;
}

// ---- the extended chain -------------------------------------------------------------------------

namespace {

// A container at sector 100 of 4000 sectors; each record k at 100 + 100k holds a logical partition
// 10 sectors after itself (50 sectors) and, unless it is the last, a link to record k + 1.
std::vector<uint8_t> chain_image(unsigned records, uint64_t sectors = 4200) {
  std::vector<uint8_t> img = blank(sectors);
  put_entry_lba(img, 0, 0, 0x80, 0x42, 0, 10, 80);
  // The container covers sectors 100 to 4099. Even 40 records fit: the last sits at 4000 and its
  // logical partition ends at 4059.
  put_entry_lba(img, 0, 1, 0, 0x05, 0, 100, 4000);
  put_endmark(img, 0);
  for (unsigned k = 0; k < records; k++) {
    const uint64_t at = (100 + 100 * k) * SS;
    // A data entry is relative to its own record. The 100 + 100 * k argument is that base and 10
    // is the stored start, so record 0 describes sector 110 and record 1 sector 210.
    put_entry_lba(img, at, 0, 0, 0x42, 100 + 100 * k, 10, 50);
    // A link is relative to the container start instead, hence the fixed base 100. Record 0 stores
    // 100 and points to sector 200; record 1 stores 200 and points to 300. The last record gets no
    // link, which ends the chain.
    if (k + 1 < records)
      put_entry_lba(img, at, 1, 0, 0x05, 100, 100 * (k + 1), 100);
    put_endmark(img, at);
  }
  return img;
}

// Keeps list order. The pointers refer to elements owned by the list, so the list_owner must
// outlive the result.
std::vector<const partition *> with_status(const list_owner &l, int status) {
  std::vector<const partition *> v;
  for (const partition *p : l.parts())
    if (p->status == status)
      v.push_back(p);
  return v;
}

} // namespace

TEST(I386Chain, LogicalPartitionsNumberedInChainOrder) {
  disk_owner d(chain_image(3));
  list_owner l(arch_i386.read(d, 0, 0));
  const std::vector<const partition *> logical = with_status(l, STATUS_LOG);
  const std::vector<const partition *> links = with_status(l, STATUS_EXT_IN_EXT);
  ASSERT_EQ(logical.size(), 3u);
  ASSERT_EQ(links.size(), 2u);
  for (unsigned k = 0; k < 3; k++) {
    EXPECT_EQ(logical[k]->part_offset, (110 + 100 * k) * SS);
    EXPECT_EQ(logical[k]->part_size, 50 * SS);
    // Numbers 1 to 4 belong to the primary table slots, so logical partitions start at 5 even
    // though just two slots are in use.
    EXPECT_EQ(logical[k]->order, 5 + k);
    EXPECT_EQ(line_of(logical[k], d).substr(0, 4), " " + std::to_string(5 + k) + " L");
  }
  for (unsigned k = 0; k < 2; k++) {
    EXPECT_EQ(links[k]->part_offset, (200 + 100 * k) * SS);
    EXPECT_EQ(line_of(links[k], d).substr(0, 4), "   X");  // nested extended: blank order column
  }
  EXPECT_EQ(with_status(l, STATUS_EXT).size(), 1u);
  // Links and logical partitions lie inside the container by design, so that nesting must not
  // count as overlap.
  EXPECT_FALSE(contains(buffer_text(), "Space conflict"));
  EXPECT_FALSE(contains(buffer_text(), "Must be in extended partition"));
  EXPECT_FALSE(contains(buffer_text(), "must be in its own"));
}

TEST(I386Chain, LinkBackToAnEarlierRecordIsNotFollowedAgain) {
  // Record 2 links back to record 1 with the same entry as record 0's link: a duplicate.
  std::vector<uint8_t> img = chain_image(3);
  // Record 2 is at sector 300. The stored start 100 plus the container base 100 gives 200, with
  // size 100, exactly the link already listed from record 0.
  put_entry_lba(img, 300 * SS, 1, 0, 0x05, 100, 100, 100);
  disk_owner d(img);
  list_owner l(arch_i386.read(d, 0, 0));
  EXPECT_EQ(with_status(l, STATUS_LOG).size(), 3u);
  EXPECT_EQ(with_status(l, STATUS_EXT_IN_EXT).size(), 2u);
  // A loose upper bound on disk reads. It shows that the walk ended early instead of circling
  // until some other limit.
  EXPECT_LT(mem_disk_state_of(d)->reads, 20u);
}

TEST(I386Chain, LinkBackToTheContainerStartStops) {
  // Record 1 links to container-relative sector 0 with another size: not a duplicate, so it is listed
  // (and reported as outside the container); following it meets only duplicates.
  std::vector<uint8_t> img = chain_image(2);
  // Stored start 0 gives sector 100 and the size 300 makes it a new entry. Record 0 is then read a
  // second time, but its logical partition and link are already in the list, so nothing new
  // remains to follow.
  put_entry_lba(img, 200 * SS, 1, 0, 0x05, 100, 0, 300);
  disk_owner d(img);
  list_owner l(arch_i386.read(d, 0, 0));
  EXPECT_EQ(with_status(l, STATUS_LOG).size(), 2u);
  EXPECT_EQ(with_status(l, STATUS_EXT_IN_EXT).size(), 2u);
  EXPECT_TRUE(has_line(buffer_lines(), "Must be in extended partition"));
  EXPECT_LT(mem_disk_state_of(d)->reads, 20u);
}

TEST(I386Chain, RecordLinkingToItselfStops) {
  std::vector<uint8_t> img = chain_image(2);
  // Sector 200 with size 100 repeats the link in record 0, so it is dropped as a duplicate and one
  // link remains.
  put_entry_lba(img, 200 * SS, 1, 0, 0x05, 100, 100, 100);  // record 1 -> record 1
  disk_owner d(img);
  list_owner l(arch_i386.read(d, 0, 0));
  EXPECT_EQ(with_status(l, STATUS_LOG).size(), 2u);
  EXPECT_EQ(with_status(l, STATUS_EXT_IN_EXT).size(), 1u);
}

TEST(I386Chain, LongChainStopsAfter32Partitions) {
  // 40 records of a logical partition and a link each: 79 partitions on disk, 32 read.
  disk_owner d(chain_image(40));
  list_owner l(arch_i386.read(d, 0, 0));
  EXPECT_EQ(with_status(l, STATUS_LOG).size() + with_status(l, STATUS_EXT_IN_EXT).size(), 32u);
  // Logical partitions and links alternate, one of each per record, so the limit of 32 is reached
  // after 16 records.
  EXPECT_EQ(with_status(l, STATUS_LOG).size(), 16u);
  // The 2 are the primary and the container from sector 0, which do not count towards the limit.
  EXPECT_EQ(l.count(), 2u + 32u);
  // The sixteenth logical partition has number 5 + 15 = 20.
  EXPECT_EQ(with_status(l, STATUS_LOG).back()->order, 5u + 15u);
}

TEST(I386Chain, RecordMessages) {
  struct {
    const char *what;
    std::vector<std::pair<uint8_t, uint8_t>> extra;  // (boot, sys) placed in entries 2 and 3 of record 0
    const char *message;
  } cases[] = {
      {"hidden", {{0, 0x17}}, "Partition must not be hidden"},
      {"multiboot", {{0, 0x0A}}, "Multiboot must be a primary partition, not a logical"},
      {"two links", {{0, 0x0F}}, "A logical partition must not have more than one link to another logical partition"},
      {"two data", {{0, 0x83}}, "A logical partition must contain only one partition"},
      {"bootable", {{0x80, 0x42}}, "Logical partition must not be bootable"},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> img = chain_image(2);
    // Slots 0 and 1 of record 0 hold its logical partition and its link, so the extras start at
    // slot 2. They cover sectors 160 to 169, the gap between the logical partition (110 to 159)
    // and record 1 at 200.
    for (size_t i = 0; i < c.extra.size(); i++)
      put_entry_lba(img, 100 * SS, 2 + (int)i, c.extra[i].first, c.extra[i].second, 100, 60, 10);
    disk_owner d(img);
    list_owner l(arch_i386.read(d, 0, 0));
    EXPECT_TRUE(has_line(buffer_lines(), c.message)) << c.what << "\n" << buffer_text();
    // A complaint about the record must not throw away its valid logical partition.
    EXPECT_GE(with_status(l, STATUS_LOG).size(), 1u) << c.what;
  }
}

TEST(I386Chain, LogicalOutsideTheContainerIsAConflict) {
  std::vector<uint8_t> img = chain_image(1);
  // Starts at 110 and ends at 5109, while the container ends at 4099.
  put_entry_lba(img, 100 * SS, 0, 0, 0x42, 100, 10, 5000);  // runs past the container's end
  disk_owner d(img);
  list_owner l(arch_i386.read(d, 0, 0));
  const std::vector<const partition *> logical = with_status(l, STATUS_LOG);
  ASSERT_EQ(logical.size(), 1u);
  const std::vector<std::string> lines = buffer_lines();
  const std::string container = line_of(with_status(l, STATUS_EXT)[0], d);
  bool found = false;
  // The container is named before the logical partition, so swapping the two lines would fail the
  // test.
  for (size_t i = 0; i + 2 < lines.size(); i++)
    found |= lines[i] == "Space conflict between the following two partitions" && lines[i + 1] == container &&
             lines[i + 2] == line_of(logical[0], d);
  EXPECT_TRUE(found) << buffer_text();
}

TEST(I386Chain, OverlappingLinksAreReported) {
  // Record 1's link covers record 1 itself again (starts before the new link's end).
  std::vector<uint8_t> img = chain_image(3);
  // Stored start 50 plus base 100 is sector 150. That sector carries no end mark, so the chain
  // goes no further through this link.
  put_entry_lba(img, 200 * SS, 1, 0, 0x05, 100, 50, 200);  // 150..349 overlaps record 1's link at 200
  disk_owner d(img);
  list_owner l(arch_i386.read(d, 0, 0));
  EXPECT_TRUE(has_line(buffer_lines(), "Logical partition must be in its own extended partition")) << buffer_text();
}

TEST(I386Chain, RecordWithoutEndMarkStopsTheWalk) {
  std::vector<uint8_t> img = chain_image(3);
  // Byte 510 is the first of the two end mark bytes, and clearing one is enough. Record 1 is
  // rejected with its partition, and record 2 is lost too because the link to it is in record 1.
  img[200 * SS + 510] = 0;
  disk_owner d(img);
  list_owner l(arch_i386.read(d, 0, 0));
  EXPECT_EQ(with_status(l, STATUS_LOG).size(), 1u);
  const std::vector<std::string> lines = buffer_lines();
  bool found = false;
  for (size_t i = 0; i + 2 < lines.size(); i++)
    found |= lines[i].empty() && lines[i + 1] == "test_logical: " &&
             lines[i + 2] == "Partition sector doesn't have the endmark 0xAA55";
  EXPECT_TRUE(found) << buffer_text();
}

TEST(I386Chain, ChainRunningOffATruncatedImageStops) {
  std::vector<uint8_t> img = chain_image(5);
  // Records 0 and 1 (sectors 100 and 200) remain readable. The logical partition of record 1
  // covers 210 to 259 and is still listed although the image stops at sector 249.
  img.resize(250 * SS);  // record 2 (sector 300) lies beyond the end
  disk_owner d(img);
  list_owner l(arch_i386.read(d, 0, 0));
  EXPECT_EQ(with_status(l, STATUS_LOG).size(), 2u);
}

// ---- check_part dispatch ----------------------------------------------------------------------------

TEST(I386CheckPart, FailuresAreReportedAndThePartitionKept) {
  struct {
    uint8_t sys;
    // Where this is nullptr the type still fails its test and logs so; it merely has no text of
    // its own for the buffer.
    const char *message;  // nullptr: none
  } cases[] = {
      {0x0C, "Invalid FAT boot sector"},
      {0x01, "Invalid FAT boot sector"},
      {0x1E, "Invalid FAT boot sector"},
      {0x07, "Invalid NTFS or EXFAT boot"},
      {0x17, "Invalid NTFS or EXFAT boot"},
      {0x83, "No ext2, JFS, Reiser, cramfs or XFS marker"},
      {0x8E, "No LVM or LVM2 structure"},
      {0xA5, "Invalid BSD disklabel"},
      {0xAF, "No HFS or HFS+ structure"},
      {0xFD, "Invalid RAID superblock"},
      {0x82, nullptr},
      {0xA6, nullptr},
      {0xA9, nullptr},
      {0xBF, nullptr},
      {0xEB, nullptr},
  };
  for (const auto &c : cases) {
    // 4096 sectors contain the whole partition (2048 to 4095), so the tests fail on the zero
    // contents and not on reading past the end.
    std::vector<uint8_t> img = blank(4096);  // zeros: no file system anywhere
    put_entry_lba(img, 0, 0, 0x80, c.sys, 0, 2048, 2048);
    put_endmark(img, 0);
    disk_owner d(img);
    log_capture log;
    list_owner l(arch_i386.read(d, 0, 0));
    ASSERT_EQ(l.count(), 1u);
    const partition *p = l.parts()[0];
    EXPECT_EQ(p->upart_type, UP_UNKNOWN);
    // What the table says stays, whatever the recogniser reset.
    EXPECT_EQ(p->part_type_i386, c.sys);
    EXPECT_EQ(p->status, STATUS_PRIM_BOOT);
    EXPECT_EQ(p->order, 1u);
    EXPECT_EQ(p->part_offset, 2048 * SS);
    EXPECT_EQ(p->part_size, 2048 * SS);
    char want[64];
    std::snprintf(want, sizeof(want), "check_part_i386 failed for partition type %02X\n", c.sys);
    EXPECT_TRUE(contains(log.str(), want)) << want;
    const std::vector<std::string> lines = buffer_lines();
    if (c.message != nullptr) {
      EXPECT_TRUE(has_line(lines, c.message)) << std::hex << (int)c.sys << "\n" << buffer_text();
      // The partition's line follows its message, so a reader can tell which partition the message
      // is about.
      EXPECT_EQ(line_after(lines, c.message), line_of(p, d));
    }
    // line_of uses the partition as it is after read. Two equal copies therefore also show that
    // the line printed on failure already had the table's values restored.
    int copies = 0;
    for (const std::string &s : lines)
      copies += s == line_of(p, d);
    EXPECT_EQ(copies, 2) << "the failure's line and the listing's line\n" << buffer_text();
  }
}

TEST(I386CheckPart, TypesWithoutTest) {
  for (uint8_t sys : {0x05, 0x0F, 0x85, 0x65, 0x42, 0x00}) {
    partition *p = new_partition(&arch_i386);
    p->part_type_i386 = sys;
    // An arbitrary number that must reappear in the log text "check_part_i386 3".
    p->order = 3;
    disk_owner d(blank(16));
    log_capture log;
    // The message buffer is shared between tests, so it is cleared to make the count below refer
    // to this call.
    msg_buffer_reset();
    EXPECT_EQ(arch_i386.check_part(d, 1, p, 0), 0) << (int)sys;
    EXPECT_EQ(msg_buffer_count(), 0u);
    const bool no_test_line = contains(log.str(), "check_part_i386 3 type 42: no test\n");
    // Having no test is not a failure: the result is 0 for each type here. The log mentions it for
    // 0x42, but stays silent for the extended types, 0x65 and 0x00.
    EXPECT_EQ(no_test_line, sys == 0x42) << log.str();
    free_partition(p);
  }
}

// ---- geometry slot ------------------------------------------------------------------------------------

TEST(I386Geometry, FromLargestEndValues) {
  struct {
    // Heads are the largest end head plus one, sectors the largest end sector. In the first case
    // 254 and 63 win over 100 and 20, giving 255/63; cylinder 900 plays no part.
    std::vector<chs> ends;
    unsigned heads, sectors;  // 0/0: zeroed
    bool warning;
  } cases[] = {
      {{{10, 254, 63}, {900, 100, 20}}, 255, 63, false},
      {{{10, 15, 63}}, 16, 63, false},
      {{{10, 239, 63}}, 240, 63, false},
      {{{10, 7, 32}}, 8, 32, false},
      {{{10, 9, 63}}, 0, 0, true},   // 10 heads of 63 sectors: not a usual geometry
      {{{10, 254, 62}}, 0, 0, true},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> sector(512, 0);
    for (size_t i = 0; i < c.ends.size(); i++)
      put_entry(sector, 0, (int)i, 0, 0x83, 63, 100, {0, 1, 1}, c.ends[i]);
    put_endmark(sector, 0);
    // Starts at 7 so that a slot expected to be zeroed must really have been written.
    disk_geometry g{7, 7, 7, 0};
    log_capture log;
    EXPECT_EQ(arch_i386.geometry(sector.data(), 0, &g), 0);
    EXPECT_EQ(g.heads, c.heads);
    EXPECT_EQ(g.sectors, c.sectors);
    char text[80];
    // The unusual geometries have a single entry, so its end values are the maxima. The log shows
    // them as found (head 9 gives head=10) although the result is zeroed.
    const chs e = c.ends[0];
    std::snprintf(text, sizeof(text), "Geometry from i386 MBR: head=%u sector=%u\n", c.warning ? e.h + 1 : c.heads,
                  c.warning ? e.s : c.sectors);
    EXPECT_TRUE(contains(log.str(), text)) << log.str();
  }
}

TEST(I386Geometry, LogLevelsAndMissingEndMark) {
  std::vector<uint8_t> sector(512, 0);
  put_entry(sector, 0, 0, 0, 0x83, 63, 100, {0, 1, 1}, {10, 9, 63});
  disk_geometry g{};
  // Without the end mark the slot reports failure, unlike an unusual geometry, which returns 0
  // with zeroed values.
  EXPECT_EQ(arch_i386.geometry(sector.data(), 0, &g), 1);
  put_endmark(sector, 0);
  {
    // Captures at warning level, which shows that 10 heads of 63 sectors is reported as a warning.
    // The usual 255/63 below is reported as information.
    log_capture only_warnings(LOG_WARNING);
    arch_i386.geometry(sector.data(), 0, &g);
    EXPECT_TRUE(contains(only_warnings.str(), "Geometry from i386 MBR: head=10 sector=63\n"));
  }
  put_entry(sector, 0, 0, 0, 0x83, 63, 100, {0, 1, 1}, {10, 254, 63});
  {
    log_capture only_info(LOG_INFO);
    arch_i386.geometry(sector.data(), 0, &g);
    EXPECT_TRUE(contains(only_info.str(), "Geometry from i386 MBR: head=255 sector=63\n"));
  }
  // A marked table without entries gives no values to judge, so the result is zero sectors and
  // nothing is logged.
  std::vector<uint8_t> empty(512, 0);
  put_endmark(empty, 0);
  log_capture log;
  EXPECT_EQ(arch_i386.geometry(empty.data(), 0, &g), 0);
  EXPECT_EQ(g.sectors, 0u);
  EXPECT_EQ(log.str(), "");
}

// ---- names and the other slots --------------------------------------------------------------------

TEST(I386Slots, TypeNames) {
  partition *p = new_partition(&arch_i386);
  unsigned named = 0;
  for (unsigned code = 0; code < 256; code++) {
    p->part_type_i386 = code;
    named += arch_i386.type_name(p) != nullptr;
  }
  // Guards the size of the name table: adding or removing a named code must change this number.
  EXPECT_EQ(named, 92u);
  const std::pair<unsigned, const char *> some[] = {{0x00, "No partition"}, {0x07, "HPFS - NTFS"}, {0x0C, "FAT32 LBA"},
                                                    {0x53, "OnTrack DM WO ???"}, {0x83, "Linux"}, {0xEE, "EFI GPT"},
                                                    {0xFF, "Xenix bad block"}};
  for (const auto &s : some) {
    p->part_type_i386 = s.first;
    EXPECT_STREQ(arch_i386.type_name(p), s.second);
  }
  p->part_type_i386 = 0x08;
  // A code without a name returns nullptr, and the partition line then shows the code in
  // hexadecimal.
  EXPECT_EQ(arch_i386.type_name(p), nullptr);
  EXPECT_EQ(arch_i386.type_code(p), 0x08u);
  p->status = STATUS_PRIM;
  p->order = 1;
  p->part_size = 512;
  disk_owner d(blank(4));
  EXPECT_EQ(line_of(p, d).substr(0, 26), " 1 P Sys=08               ");
  free_partition(p);
}

TEST(I386Slots, Texts) {
  EXPECT_STREQ(arch_i386.name, "Intel");
  EXPECT_STREQ(arch_i386.option_name, "partition_i386");
  EXPECT_STREQ(arch_i386.status_legend, "*=Primary bootable  P=Primary  L=Logical  E=Extended  D=Deleted");
}

TEST(I386Slots, TypeCodesAndKnownEntries) {
  partition *p = new_partition(&arch_i386);
  // Refused are 0, a value that does not fit in a byte, and the extended types, which cannot be
  // chosen by hand.
  for (unsigned bad : {0u, 256u, 0x05u, 0x0Fu, 0x85u})
    EXPECT_EQ(arch_i386.set_type_code(p, bad), 1) << bad;
  EXPECT_EQ(arch_i386.set_type_code(p, 0x83), 0);
  EXPECT_EQ(p->part_type_i386, 0x83u);
  EXPECT_EQ(arch_i386.is_known(p), 1);
  p->part_type_i386 = 0;
  EXPECT_EQ(arch_i386.is_known(p), 0);
  p->part_type_i386 = 255;
  // 255 does have a name, "Xenix bad block", so being named and being known are separate
  // questions.
  EXPECT_EQ(arch_i386.is_known(p), 0);
  free_partition(p);
}

TEST(I386Slots, StatusCycle) {
  partition *p = new_partition(&arch_i386);
  disk_owner d(blank(4));
  std::vector<int> seen;
  // Four steps pass through the statuses a user can choose and end at deleted. Extended is not
  // among them.
  for (int i = 0; i < 4; i++) {
    arch_i386.next_status(d, p);
    seen.push_back(p->status);
  }
  EXPECT_EQ(seen, (std::vector<int>{STATUS_PRIM, STATUS_PRIM_BOOT, STATUS_LOG, STATUS_DELETED}));
  // Stepping back from deleted returns to logical, the status before it in the cycle.
  arch_i386.prev_status(d, p);
  EXPECT_EQ(p->status, STATUS_LOG);
  free_partition(p);
}

TEST(I386Slots, StructureTestAndOrder) {
  disk_owner d(chain_image(3));
  list_owner l(arch_i386.read(d, 0, 0));
  EXPECT_EQ(arch_i386.test_structure(l.l), 0);
  arch_i386.init_part_order(d, l.l);
  for (const partition *p : with_status(l, STATUS_LOG))
    EXPECT_GE(p->order, 5u);
  // A logical partition outside the extended one breaks the structure.
  partition *stray = new_partition(&arch_i386);
  // Sector 5000 lies beyond the container's last sector, 4099.
  stray->part_offset = 5000 * SS;
  stray->part_size = 10 * SS;
  stray->status = STATUS_LOG;
  // The returned list replaces l.l, so the check below and the owner's cleanup both work on the
  // list that includes the stray.
  l.l = insert_partition(l.l, stray, 0, nullptr);
  EXPECT_EQ(arch_i386.test_structure(l.l), 1);
}

TEST(I386Slots, WriteThenReadBack) {
  disk_owner src(chain_image(3));
  list_owner l(arch_i386.read(src, 0, 0));
  disk_owner dst(blank(4200), 512, DISK_ACCESS_WRITE);
  // 4200 / 16065 is 0, so the plus one gives a single cylinder. 255/63 gives the written CHS
  // values a real geometry to be checked against on reading back.
  set_geometry(dst, 4200 / (255 * 63) + 1, 255, 63);
  // The third argument asks for a dry run: it reports success, but the disk's write count must
  // stay 0.
  EXPECT_EQ(arch_i386.write(dst, l.l, 1, 0), 0);
  EXPECT_EQ(mem_disk_state_of(dst)->writes, 0u);  // read-only flag: nothing written
  ASSERT_EQ(arch_i386.write(dst, l.l, 0, 0), 0);
  list_owner back(arch_i386.read(dst, 0, 0));
  std::vector<std::pair<uint64_t, int>> want, got;
  // Links are the chain's own plumbing, so they are left out and the comparison covers the start
  // and status of the other partitions.
  for (const partition *p : l.parts())
    if (p->status != STATUS_EXT_IN_EXT)
      want.emplace_back(p->part_offset, p->status);
  for (const partition *p : back.parts())
    if (p->status != STATUS_EXT_IN_EXT)
      got.emplace_back(p->part_offset, p->status);
  EXPECT_EQ(got, want);
  // Here the links are included: the CHS values of each entry written must agree with its LBA
  // under the target geometry.
  for (const partition *p : back.parts())
    EXPECT_EQ(p->error_code, 0) << line_of(p, dst);
}

TEST(I386Slots, EraseAndBootCode) {
  std::vector<uint8_t> img = chain_image(1);
  // A value different from the 0xFA that boot_code writes, so the check on byte 0 cannot pass by
  // accident.
  img[0] = 0x33;
  disk_owner d(img, 512, DISK_ACCESS_WRITE);
  EXPECT_EQ(arch_i386.boot_code(d), 0);
  // A reference to the disk's live bytes, not a copy, so the check after erase sees the later
  // state.
  const std::vector<uint8_t> &bytes = mem_disk_state_of(d)->bytes;
  EXPECT_EQ(bytes[0], 0xFA);
  // The table starts at byte 446, an entry is 16 bytes and the type is at offset 4, so this is the
  // type of the second entry, the container.
  EXPECT_EQ(bytes[446 + 16 + 4], 0x05);  // table kept
  list_owner still(arch_i386.read(d, 0, 0));
  EXPECT_EQ(with_status(still, STATUS_EXT).size(), 1u);
  EXPECT_EQ(arch_i386.erase(d), 0);
  // With the entries erased, read finds nothing to list and returns nullptr, as for any empty
  // table.
  EXPECT_EQ(arch_i386.read(d, 0, 0), nullptr);
  EXPECT_EQ(bytes[0], 0xFA);  // boot code kept
}

TEST(I386Detect, AutodetectedAfterGpt) {
  std::vector<uint8_t> img = chain_image(2);
  disk_owner d(img);
  detect_table_type(d);
  EXPECT_EQ(d->arch, &arch_i386);
  EXPECT_EQ(d->detected_arch, &arch_i386);
  // An end mark alone is not enough for detection. The table must hold an entry, otherwise
  // detected_arch stays null and arch falls back to arch_none.
  std::vector<uint8_t> empty = blank(64);
  put_endmark(empty, 0);
  disk_owner e(empty);
  detect_table_type(e);
  EXPECT_EQ(e->detected_arch, nullptr);
  EXPECT_EQ(e->arch, &arch_none);
}
