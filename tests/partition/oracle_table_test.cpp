// Partition tables written by real tools: disks partitioned by sfdisk (dos and gpt) and file systems
// made by the mkfs tools, read through autodetection and compared with what sfdisk --json says; the
// shared fixture disks compared with their manifests.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "partition/table_test_util.h"
#include "support/fixtures.h"

using namespace tabletest;

namespace {

// A shell assignment put in front of a command, so it holds for that one command only. The sbin
// directories are appended, so a tool found earlier in the user's PATH still wins, and the closing
// space keeps the assignment apart from the command.
const std::string SBIN_PATH = "PATH=\"$PATH:/sbin:/usr/sbin\" ";

// A parse error is recorded as a non-fatal failure and root is still returned, so the caller goes
// on and has to check the sizes it relies on.
Json::Value parse_json(const std::string &text) {
  Json::Value root;
  std::string errs;
  if (!parse_json_text(text, &root, &errs))
    ADD_FAILURE() << "bad JSON: " << errs << "\n" << text;
  return root;
}

// Runs a tool; the test fails with its output when it does not succeed.
bool run_tool(const std::string &cmd) {
  std::string out;
  // Standard error is merged into out, so the failure message below carries the tool's own
  // diagnostics.
  const int rc = run_command(SBIN_PATH + cmd + " 2>&1", &out);
  if (rc != 0)
    ADD_FAILURE() << cmd << " exited with " << rc << ":\n" << out;
  return rc == 0;
}

// Returns the first tool that is not found, for the skip message, or an empty string when all are
// present.
std::string missing_tool(const std::vector<std::string> &tools) {
  for (const std::string &t : tools)
    if (!have_program(t))
      return t;
  return {};
}

// Truncating first drops whatever an earlier run left. resize_file needs an existing file, and the
// bytes it adds read as zeros, so a partition holds nothing until put_fs fills it.
void make_sparse(const std::string &path, uint64_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).close();
  std::filesystem::resize_file(path, size);
}

// Partitions a fresh image with an sfdisk script; returns sfdisk --json's partition table.
Json::Value sfdisk_image(const std::string &img, uint64_t size, const std::string &script) {
  make_sparse(img, size);
  const std::string script_path = img + ".sfdisk";
  std::ofstream(script_path) << script;
  // The target is a plain file, so sfdisk is told neither to re-read a partition table nor to
  // notify the kernel. On failure the null value returned has size 0, which a caller's check on
  // the number of partitions catches.
  if (!run_tool("sfdisk -q --no-reread --no-tell-kernel '" + img + "' < '" + script_path + "'"))
    return {};
  std::string json;
  // Calls run_command directly, without merging standard error as run_tool does, since a warning
  // mixed into the output would break the JSON.
  if (run_command(SBIN_PATH + "sfdisk --json '" + img + "'", &json) != 0) {
    ADD_FAILURE() << "sfdisk --json failed";
    return {};
  }
  return parse_json(json)["partitiontable"];
}

// Partition number of an sfdisk node ("/x/disk.img5" -> 5).
unsigned node_number(const std::string &node) {
  // Walks back over the trailing digits, so several digits work too: "/x/disk.img12" gives 12. A
  // node without a trailing digit leaves an empty string, on which stoul throws.
  size_t i = node.size();
  while (i > 0 && std::isdigit((unsigned char)node[i - 1]))
    i--;
  return (unsigned)std::stoul(node.substr(i));
}

// Makes a file system with cmd (where "%F" is the file) in a file of the partition's size and
// copies it into the image at the partition's place.
bool put_fs(const std::string &dir, const std::string &img, const Json::Value &part, const std::string &cmd) {
  // Both values are in 512-byte sectors. A partition at sector 2048 with 16384 sectors gets an 8
  // MiB file named fs2048.img; the start in the name keeps the files of one image apart.
  const uint64_t start = part["start"].asUInt64(), size = part["size"].asUInt64();
  const std::string fs = dir + "/fs" + std::to_string(start) + ".img";
  make_sparse(fs, size * 512);
  std::string c = cmd;
  // Only the first "%F" is replaced, and the quotes are added here. A cmd without "%F" makes
  // replace throw, because find then returns npos.
  c.replace(c.find("%F"), 2, "'" + fs + "'");
  if (!run_tool(c))
    return false;
  // With bs=512, seek counts sectors. Without notrunc, dd would cut the image off at the seek
  // position and lose the partitions behind it. With sparse, blocks of zeros are skipped rather
  // than written, which gives the same result because the target area is still zero.
  return run_tool("dd if='" + fs + "' of='" + img + "' bs=512 seek=" + std::to_string(start) +
                  " conv=notrunc,sparse status=none");
}

// Owns an open image and the partition list read from it, and releases both at the end of the
// scope. If the open fails, d and list stay null, so tests assert on d before using it. The
// pointers handed out by parts() and by_order() point into the list and must not outlive this
// object.
struct opened {
  disk *d;
  list_part *list = nullptr;
  explicit opened(const std::string &path) : d(disk_open_path(path.c_str(), DISK_ACCESS_IMAGE)) {
    if (d == nullptr)
      return;
    // Detection must come first: it sets d->arch, whose read function the next line calls.
    detect_table_type(d);
    list = d->arch->read(d, 0, 0);
  }
  ~opened() {
    free_partition_list(list, 1);
    if (d != nullptr)
      d->close(d);
  }
  // The partitions a table lists (nested extended records are links of the chain, not partitions).
  std::vector<const partition *> parts() const {
    std::vector<const partition *> v;
    for (const list_part *e = list; e != nullptr; e = e->next)
      if (e->part->status != STATUS_EXT_IN_EXT)
        v.push_back(e->part);
    return v;
  }
  // Searches parts(), so a link of the extended chain is never returned. Gives null when no
  // partition has that number.
  const partition *by_order(unsigned order) const {
    for (const partition *p : parts())
      if (p->order == order)
        return p;
    return nullptr;
  }
};

// Lets GUID text from sfdisk be compared with guid_text, which prints capitals, whatever case
// sfdisk uses.
std::string upper(std::string s) {
  for (char &c : s)
    c = (char)std::toupper((unsigned char)c);
  return s;
}

// The first three GUID fields are stored little-endian, so their bytes are printed in reverse; the
// last eight bytes are printed in stored order. For example, A2 A0 D0 EB E5 B9 33 44 87 C0 ...
// becomes EBD0A0A2-B9E5-4433-87C0-...
std::string guid_text(const uint8_t *g) {
  // The text takes 36 characters and a terminating zero.
  char t[40];
  std::snprintf(t, sizeof(t), "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3], g[2], g[1],
                g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return t;
}

// Every partition sfdisk lists is ours at the same place, with the same number, type and flags;
// and we list no other.
void expect_same_as_sfdisk(const opened &o, const Json::Value &table) {
  const Json::Value &parts = table["partitions"];
  // Equal counts, together with finding each sfdisk number below, rule out extra partitions on our
  // side. A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_EQ(o.parts().size(), parts.size());
  // sfdisk counts in sectors and the partition fields in bytes: start 2048 with 512-byte sectors
  // is offset 1048576.
  const uint64_t ss = table["sectorsize"].asUInt64();
  for (const Json::Value &sp : parts) {
    const unsigned n = node_number(sp["node"].asString());
    SCOPED_TRACE("partition " + std::to_string(n));
    const partition *p = o.by_order(n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->part_offset, sp["start"].asUInt64() * ss);
    EXPECT_EQ(p->part_size, sp["size"].asUInt64() * ss);
    if (table["label"].asString() == "dos") {
      // The type is hexadecimal text without a prefix, so "c" is 12 and "83" is 131.
      EXPECT_EQ(p->part_type_i386, std::stoul(sp["type"].asString(), nullptr, 16));
      const bool ext = p->part_type_i386 == 0x05 || p->part_type_i386 == 0x0F || p->part_type_i386 == 0x85;
      // The order of the cases matters. An extended partition sits in one of the slots 1 to 4 and
      // would otherwise pass as primary; numbers from 5 up are logical. With the script of the
      // first test, 1 is PRIM_BOOT, 2 and 3 are PRIM, 4 is EXT and 5 to 8 are LOG.
      const int want = ext ? STATUS_EXT
                           : n >= 5 ? STATUS_LOG
                                    : sp.get("bootable", false).asBool() ? STATUS_PRIM_BOOT : STATUS_PRIM;
      EXPECT_EQ(p->status, want);
    } else {
      EXPECT_EQ(guid_text(p->part_type_gpt), upper(sp["type"].asString()));
      EXPECT_EQ(guid_text(p->part_guid), upper(sp["uuid"].asString()));
      // An entry without a name has no "name" key, and the default then demands an empty label.
      EXPECT_EQ(std::string(p->part_label), sp.get("name", "").asString());
      EXPECT_EQ(p->status, STATUS_PRIM);
    }
  }
}

} // namespace

TEST(OracleSfdisk, DosPrimaryExtendedAndLogical) {
  if (!have_program("sfdisk"))
    GTEST_SKIP() << "sfdisk is not installed";
  const std::string dir = scratch_dir("oracle-dos");
  const std::string img = dir + "/disk.img";
  // Each script line is start, size, type and boot flag; an empty start means the next free place
  // and an empty size all that remains. The fourth line is the extended partition, so the four
  // lines after it become logical partitions 5 to 8.
  const Json::Value table = sfdisk_image(
      img, 64ull << 20, "label: dos\n\n,8M,c,*\n,8M,83\n,4M,82\n,,5\n,10M,7\n,10M,83\n,4M,b\n,,8e\n");
  ASSERT_EQ(table["partitions"].size(), 8u);
  opened o(img);
  ASSERT_NE(o.d, nullptr);
  EXPECT_EQ(o.d->arch, &arch_i386);
  ASSERT_NE(o.list, nullptr);
  expect_same_as_sfdisk(o, table);
  // Logical partitions 5 to 8 each come with a link in the chain except the last.
  unsigned links = 0;
  // Walks the raw list because parts() leaves the links out. Each comparison adds 0 or 1.
  for (const list_part *e = o.list; e != nullptr; e = e->next)
    links += e->part->status == STATUS_EXT_IN_EXT;
  EXPECT_EQ(links, 3u);
  // Empty partitions: no file system anywhere, every partition still listed.
  for (const partition *p : o.parts())
    EXPECT_EQ(p->upart_type, UP_UNKNOWN);
}

TEST(OracleSfdisk, GptWithNames) {
  if (!have_program("sfdisk"))
    GTEST_SKIP() << "sfdisk is not installed";
  const std::string dir = scratch_dir("oracle-gpt");
  const std::string img = dir + "/disk.img";
  // The names mix ASCII, accented, Chinese and Greek characters to test the conversion of GPT's
  // UTF-16 names to UTF-8. The third entry has no name at all.
  const Json::Value table = sfdisk_image(img, 64ull << 20,
                                         "label: gpt\n\n"
                                         "size=8M, type=U, name=\"EFI 系统\"\n"
                                         "size=8M, type=L, name=\"café\"\n"
                                         "size=4M, type=E6D6D379-F507-44C2-A23C-238F2A3DF928\n"
                                         "size=10M, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, name=\"数据 Ω\"\n"
                                         "type=0657FD6D-A4AB-43C4-84E5-0933C84B4F4F, name=\"swap\"\n");
  ASSERT_EQ(table["partitions"].size(), 5u);
  opened o(img);
  ASSERT_NE(o.d, nullptr);
  EXPECT_EQ(o.d->arch, &arch_gpt);
  ASSERT_NE(o.list, nullptr);
  expect_same_as_sfdisk(o, table);
  // These names come from our own table of types, so they are compared with literals and not with
  // sfdisk's output.
  EXPECT_STREQ(arch_gpt.type_name(o.by_order(1)), "EFI System");
  EXPECT_STREQ(arch_gpt.type_name(o.by_order(3)), "Linux LVM");
  EXPECT_STREQ(arch_gpt.type_name(o.by_order(4)), "MS Data");
  EXPECT_STREQ(arch_gpt.type_name(o.by_order(5)), "Linux Swap");
}

TEST(OracleSfdisk, GptBackupHeaderWhenThePrimaryIsWiped) {
  if (!have_program("sfdisk"))
    GTEST_SKIP() << "sfdisk is not installed";
  const std::string dir = scratch_dir("oracle-gpt-backup");
  const std::string img = dir + "/disk.img";
  const Json::Value table =
      sfdisk_image(img, 32ull << 20, "label: gpt\n\nsize=8M, type=L, name=\"one\"\ntype=L, name=\"two\"\n");
  {
    // Opening for both input and output keeps the file's contents. The inner scope closes the
    // stream, so the changed byte is in the file before the image is opened below.
    std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(512 + 16);  // the primary header's CRC
    f.put('\x5A');
  }
  opened o(img);
  ASSERT_NE(o.d, nullptr);
  EXPECT_EQ(o.d->arch, &arch_gpt);
  // The table was taken from sfdisk before the damage, so the backup has to yield the full
  // original list.
  expect_same_as_sfdisk(o, table);
}

TEST(OracleSfdisk, DosFileSystemsRecognised) {
  const std::string missing = missing_tool({"sfdisk", "mkfs.vfat", "mkntfs", "mkfs.ext4", "mkswap", "mkfs.exfat", "dd"});
  if (!missing.empty())
    GTEST_SKIP() << missing << " is not installed";
  const std::string dir = scratch_dir("oracle-dos-fs");
  const std::string img = dir + "/disk.img";
  const Json::Value table =
      sfdisk_image(img, 128ull << 20, "label: dos\n\n,16M,e,*\n,40M,c\n,4M,82\n,,5\n,16M,7\n,16M,83\n,,7\n");
  const Json::Value &sp = table["partitions"];
  ASSERT_EQ(sp.size(), 7u);
  // sp counts from 0 and partitions from 1. sp[3], the extended partition, gets no file system,
  // since writing one there would overwrite the records that chain the logical partitions.
  ASSERT_TRUE(put_fs(dir, img, sp[0], "mkfs.vfat -F 16 -n OR_FAT16 %F"));
  // One sector per cluster keeps this FAT32: 40 MiB is 81920 sectors, giving roughly 80,000
  // clusters, above the 65525 the format needs. Two sectors per cluster would leave only about
  // 40,000.
  ASSERT_TRUE(put_fs(dir, img, sp[1], "mkfs.vfat -F 32 -s 1 -n OR_FAT32 %F"));
  ASSERT_TRUE(put_fs(dir, img, sp[2], "mkswap -L OR_SWAP %F"));
  // mkntfs works on a separate file and cannot find out where the partition will start, so the
  // start sector is passed with -p.
  ASSERT_TRUE(put_fs(dir, img, sp[4], "mkntfs -F -Q -q -s 512 -L OR_NTFS -p " + sp[4]["start"].asString() + " %F"));
  ASSERT_TRUE(put_fs(dir, img, sp[5], "mkfs.ext4 -q -F -L OR_EXT4 %F"));
  ASSERT_TRUE(put_fs(dir, img, sp[6], "mkfs.exfat -L OR_EXFAT %F"));
  opened o(img);
  ASSERT_NE(o.d, nullptr);
  EXPECT_EQ(o.d->arch, &arch_i386);
  expect_same_as_sfdisk(o, table);
  const std::map<unsigned, std::pair<int, const char *>> want = {
      {1, {UP_FAT16, "OR_FAT16"}}, {2, {UP_FAT32, "OR_FAT32"}}, {3, {UP_SWAP2, nullptr}},
      {5, {UP_NTFS, "OR_NTFS"}},   {6, {UP_EXT4, "OR_EXT4"}},   {7, {UP_EXFAT, "OR_EXFAT"}},
  };
  for (const auto &[order, kind_label] : want) {
    const partition *p = o.by_order(order);
    ASSERT_NE(p, nullptr) << order;
    EXPECT_EQ(p->upart_type, kind_label.first) << order << " " << p->info;
    if (kind_label.second != nullptr) {  // the swap label is the recogniser's business
      EXPECT_STREQ(p->fsname, kind_label.second) << order;
    }
  }
  EXPECT_EQ(o.by_order(4)->upart_type, UP_UNKNOWN);  // the extended partition itself
}

TEST(OracleSfdisk, GptFileSystemsRecognised) {
  const std::string missing = missing_tool({"sfdisk", "mkfs.vfat", "mkntfs", "mkfs.ext4", "mkfs.exfat", "dd"});
  if (!missing.empty())
    GTEST_SKIP() << missing << " is not installed";
  const std::string dir = scratch_dir("oracle-gpt-fs");
  const std::string img = dir + "/disk.img";
  // All four partitions share this type, the ext4 one included, so the expected kinds can only be
  // told apart by the contents.
  const std::string data = "type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
  const Json::Value table = sfdisk_image(img, 128ull << 20,
                                         "label: gpt\n\nsize=40M, " + data + ", name=\"fat\"\nsize=16M, " + data +
                                             ", name=\"ntfs\"\nsize=16M, " + data + ", name=\"ext\"\nsize=30M, " +
                                             data + ", name=\"exfat\"\n");
  const Json::Value &sp = table["partitions"];
  ASSERT_EQ(sp.size(), 4u);
  ASSERT_TRUE(put_fs(dir, img, sp[0], "mkfs.vfat -F 32 -s 1 -n OR_FAT32 %F"));
  ASSERT_TRUE(put_fs(dir, img, sp[1], "mkntfs -F -Q -q -s 512 -L OR_NTFS -p " + sp[1]["start"].asString() + " %F"));
  ASSERT_TRUE(put_fs(dir, img, sp[2], "mkfs.ext4 -q -F -L OR_EXT4 %F"));
  ASSERT_TRUE(put_fs(dir, img, sp[3], "mkfs.exfat -L OR_EXFAT %F"));
  opened o(img);
  ASSERT_NE(o.d, nullptr);
  EXPECT_EQ(o.d->arch, &arch_gpt);
  expect_same_as_sfdisk(o, table);
  const std::pair<int, const char *> want[] = {
      {UP_FAT32, "OR_FAT32"}, {UP_NTFS, "OR_NTFS"}, {UP_EXT4, "OR_EXT4"}, {UP_EXFAT, "OR_EXFAT"}};
  // want[i] belongs to partition i + 1, in the order of the script.
  for (unsigned i = 0; i < 4; i++) {
    const partition *p = o.by_order(i + 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->upart_type, want[i].first) << i << " " << p->info;
    EXPECT_STREQ(p->fsname, want[i].second) << i;
  }
}

// ---- the shared fixture disks ---------------------------------------------------------------------

namespace {

// Checks a fixture against its manifest by position, so the list must be in the manifest's order.
// Manifest offsets and sizes are already in bytes and need no scaling.
void expect_fixture(const std::string &name, const std::string &path, const arch_ops *arch) {
  const Json::Value m = parse_json(fixture_manifest(name));
  opened o(path);
  ASSERT_NE(o.d, nullptr);
  EXPECT_EQ(o.d->arch, arch);
  EXPECT_EQ(o.d->detected_arch, arch);
  const Json::Value &mp = m["partitions"];
  // Has to be fatal, because the loop indexes parts() with the manifest's count.
  ASSERT_EQ(o.parts().size(), mp.size());
  for (Json::ArrayIndex i = 0; i < mp.size(); i++) {
    SCOPED_TRACE(name + " partition " + std::to_string(i));
    const partition *p = o.parts()[i];
    EXPECT_EQ(p->part_offset, mp[i]["offset"].asUInt64());
    EXPECT_EQ(p->part_size, mp[i]["size"].asUInt64());
    if (arch == &arch_i386) {
      EXPECT_EQ(p->part_type_i386, std::stoul(mp[i]["type_code"].asString(), nullptr, 16));
      EXPECT_EQ(p->order, i + 1);
    } else {
      // No upper() here: the manifest's GUIDs have to be in capitals already.
      EXPECT_EQ(guid_text(p->part_type_gpt), mp[i]["type_code"].asString());
      EXPECT_EQ(guid_text(p->part_guid), mp[i]["partition_guid"].asString());
    }
    // upart_type_name can return null, which stands for the manifest's empty "fs" text.
    const char *kind = upart_type_name(p->upart_type);
    EXPECT_STREQ(kind ? kind : "", mp[i]["fs"].asCString()) << p->info;
    EXPECT_EQ(p->blocksize, mp[i]["cluster_size"].asUInt());
    EXPECT_EQ(std::string(p->fsname), mp[i]["label"].asString());
  }
}

} // namespace

TEST(SharedFixtures, MbrDisk) {
  REQUIRE_FIXTURE(path, "mbr-disk");
  expect_fixture("mbr-disk", path, &arch_i386);
}

TEST(SharedFixtures, GptDisk) {
  REQUIRE_FIXTURE(path, "gpt-disk");
  expect_fixture("gpt-disk", path, &arch_gpt);
}

// The fixture disks cut short, or with their tables damaged: no crash, nothing read outside a
// buffer (the sanitizer build runs these), and the table's own messages.
TEST(SharedFixtures, TruncatedAndCorruptTables) {
  REQUIRE_FIXTURE(mbr, "mbr-disk");
  REQUIRE_FIXTURE(gpt, "gpt-disk");
  const std::string dir = scratch_dir("oracle-fixture-cuts");
  std::vector<uint8_t> head;
  {
    std::ifstream in(gpt, std::ios::binary);
    head.resize(2 << 20);
    in.read(reinterpret_cast<char *>(head.data()), (std::streamsize)head.size());
  }
  // The GPT disk's first 2 MiB: the primary table is whole, its partition runs past the end.
  {
    disk_owner d(head);
    detect_table_type(d);
    EXPECT_EQ(d->arch, &arch_gpt);
    list_owner l(arch_gpt.read(d, 0, 0));
    ASSERT_EQ(l.count(), 1u);
    EXPECT_EQ(l.parts()[0]->upart_type, UP_FAT32);  // its boot sector lies inside the first 2 MiB
  }
  // Cut inside the entry array: neither header is usable, the protective MBR remains.
  {
    // 4096 bytes are 8 sectors: the MBR, the primary header and only 6 sectors of entries, room
    // for 24 entries of 128 bytes. The backup at the end of the disk is gone as well.
    std::vector<uint8_t> cut(head.begin(), head.begin() + 4096);
    disk_owner d(cut);
    EXPECT_EQ(arch_gpt.read(d, 0, 0), nullptr);
    detect_table_type(d);
    EXPECT_EQ(d->arch, &arch_i386);
  }
  // Damaged primary header and no alternate (cut): the messages, then nothing.
  {
    std::vector<uint8_t> bad = head;
    // Flips one bit of the stored checksum at byte 528, so it is certain to differ. Working on a
    // copy leaves head intact.
    bad[512 + 16] ^= 1;
    disk_owner d(bad);
    // Has to exist before the read to catch its messages.
    log_capture log;
    EXPECT_EQ(arch_gpt.read(d, 0, 0), nullptr);
    EXPECT_TRUE(contains(log.str(), "Bad GPT partition, invalid header checksum.\nTrying alternate GPT\n")) << log.str();
  }
  // The MBR disk cut at 50 MiB: its first partition's start is readable, the NTFS one lies beyond.
  {
    std::vector<uint8_t> part;
    std::ifstream in(mbr, std::ios::binary);
    part.resize(50 << 20);
    in.read(reinterpret_cast<char *>(part.data()), (std::streamsize)part.size());
    disk_owner d(part);
    list_owner l(arch_i386.read(d, 0, 0));
    // Both entries are still listed, because they come from the table at the start of the disk;
    // only recognising the second one's contents fails.
    ASSERT_EQ(l.count(), 2u);
    EXPECT_EQ(l.parts()[0]->upart_type, UP_FAT32);
    EXPECT_EQ(l.parts()[1]->upart_type, UP_UNKNOWN);
    EXPECT_TRUE(contains(buffer_text(), "Invalid NTFS or EXFAT boot\n")) << buffer_text();
  }
}
