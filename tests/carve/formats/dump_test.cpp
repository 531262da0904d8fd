// Members whose candidates run as whole blocks: the header checks beyond their signatures (dump's
// checksum, the tape block's checksum, the eCryptfs marker, the qcow fields, ...), a real or
// minimal file accepted, and a damaged field refused.
#include <gtest/gtest.h>

#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// The first 1024-byte record of a dump archive: tape label, date, magic and the checksum that makes
// the words add up to 84446.
bytes dump_label(uint32_t date, uint8_t magic_low = 0x6B) {
  bytes b(1024, 0);
  write_le32(b.data(), 0, 1);
  write_le32(b.data(), 4, date);
  // Bytes 24 and 25 give the little-endian magic 0xEA6B (60011). With 0x6C as the low byte it
  // becomes 60012, the 64-bit layout.
  b[24] = magic_low;
  b[25] = 0xEA;
  std::memcpy(b.data() + 676, "/dev/sda1", 9);
  uint32_t sum = 0;
  for (unsigned i = 0; i < 1024; i += 4)
    sum += read_le32(b.data(), i);
  // The word at 28 was still zero while summing, so storing the difference brings the total to
  // 84446. The arithmetic wraps modulo 2^32, as the text at 676 makes the sum large.
  write_le32(b.data(), 28, 84446 - sum);
  return b;
}

// A TAPE descriptor block whose checksum is the exclusive-or of its first 25 words.
bytes tape_block() {
  bytes b(1024, 0);
  std::memcpy(b.data(), "TAPE", 4);
  write_le32(b.data(), 4, 0x00030000);
  write_le16(b.data(), 8, 0x00EC);
  b[10] = 14; // Windows NT
  // The words so far are 0x4154, 0x4550, 0x0000, 0x0003, 0x00EC and 0x000E, and the rest are zero,
  // so the result is 0x04E5. It must not be zero, or the case that patches the checksum to 00 00
  // would still match.
  uint16_t sum = 0;
  for (unsigned i = 0; i < 50; i += 2)
    sum ^= read_le16(b.data(), i);
  write_le16(b.data(), 50, sum);
  return b;
}

// A header of 0x30 bytes, its size given in both the first and the last word, then 64 zero bytes.
// The test changes the version at offset 8 and the closing size at offset 44, so the order of the
// fields matters.
bytes evt_header() {
  bytes b(0x30 + 64, 0);
  const uint32_t fields[12] = {0x30, 0x654C664C, 1, 1, 0x30, 0x30, 1, 1, 0x80000, 0, 0x93A80, 0x30};
  for (unsigned i = 0; i < 12; i++)
    write_le32(b.data(), 4 * i, fields[i]);
  return b;
}

// A 4096-byte page with the signature at 4, the format version at 8 and the file type at 12. The
// type is written although it is already zero because the test patches that word to 2.
bytes ese_header() {
  bytes b(4096, 0);
  write_le32(b.data(), 4, 0x89ABCDEF);
  write_le32(b.data(), 8, 0x620);
  write_le32(b.data(), 12, 0);
  return b;
}

// The marker is a pair of big-endian words where the second is the first xor 0x3C81B7F5, here
// 0x1B2C3D4E and 0x27AD8ABB. A block of zeros fails this rule, since 0 xor the constant is not 0.
bytes ecryptfs_header() {
  bytes b(8192, 0x5C);
  write_be32(b.data(), 0, 0);
  write_be32(b.data(), 4, 12345);
  write_be32(b.data(), 8, 0x1B2C3D4E);
  write_be32(b.data(), 12, 0x1B2C3D4E ^ 0x3C81B7F5);
  return b;
}

// Fills up to n bytes with spaces, so what follows the header is plain text. A head longer than n
// would be cut.
bytes with_text(const std::string &head, size_t n = 600) {
  bytes b = bytes_of(head);
  b.resize(n, 0x20);
  return b;
}

// The same padding for heads given as byte lists, which may hold zeros and values that are not
// text.
bytes with_bytes(const bytes &head, size_t n = 600) {
  bytes b = head;
  b.resize(n, 0x20);
  return b;
}

// One row of the table test; extension decides which of the two outcomes is expected.
struct plain_case {
  const char *what;
  const format_descriptor_t *format;
  bytes file;
  const char *extension; // nullptr: refused
};

TEST(WholeBlockMembers, AcceptedAndRefused) {
  const bytes qcow1 = load_sample("archives/empty.qcow");
  const bytes qcow2 = load_sample("archives/empty.qcow2.xz");
  const bytes dar = load_sample("archives/notes.dar");
  const bytes szdd = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 'e', 0x00, 0x10, 0x00, 0x00};
  // The explicit length 28 keeps the zero in the second byte, where a plain C string would end.
  // The literal is split after \x01 because the E of EXPORT would otherwise be read as another hex
  // digit.
  const bytes exp = bytes_of(std::string("\x03\x00\x01" "EXPORT:V10.02.01\nDSYSTEM\n", 28));
  // Refused rows mostly patch one field of a file accepted in a neighbouring row. Byte 700 of the
  // dump label was zero, so setting it to 1 makes the words add up to 84447. The qcow2 table
  // offset 0x10008 is 8 bytes past a multiple of 65536. In the Oracle export, byte 11 is the first
  // digit after the V.
  const plain_case cases[] = {
      {"dump label", &format_dump, dump_label(1681551012), "dump"},
      {"dump label, 64-bit layout", &format_dump, dump_label(0, 0x6C), "dump"},
      {"dump label with a wrong checksum", &format_dump, patched(dump_label(1681551012), 700, {1}), nullptr},
      {"dump record that is not the tape label", &format_dump, patched(dump_label(5), 0, le32(2)), nullptr},
      {"tape block", &format_bkf, tape_block(), "bkf"},
      {"tape block with a wrong checksum", &format_bkf, patched(tape_block(), 50, {0x00, 0x00}), nullptr},
      {"event log header", &format_evt, evt_header(), "evt"},
      {"event log version 2", &format_evt, patched(evt_header(), 8, le32(2)), nullptr},
      {"event log with another closing size", &format_evt, patched(evt_header(), 44, le32(0x28)), nullptr},
      {"ESE database", &format_edb, ese_header(), "edb"},
      {"ESE file type 2", &format_edb, patched(ese_header(), 12, le32(2)), nullptr},
      {"eCryptfs header", &format_eCryptfs, ecryptfs_header(), "eCryptfs"},
      {"zeros (no marker)", &format_eCryptfs, bytes(4096, 0), nullptr},
      {"qemu-img qcow", &format_cow, qcow1, "cow"},
      {"qemu-img qcow2", &format_cow, qcow2, "cow"},
      {"qcow with 8-bit clusters", &format_cow, patched(qcow1, 32, {8}), nullptr},
      {"qcow encryption method 2", &format_cow, patched(qcow1, 36, {0, 0, 0, 2}), nullptr},
      {"qcow2 with 8-bit clusters", &format_cow, patched(qcow2, 20, {0, 0, 0, 8}), nullptr},
      {"qcow2 refcount table off its cluster", &format_cow, patched(qcow2, 48, {0, 0, 0, 0, 0, 1, 0, 8}), nullptr},
      {"dar slice", &format_dar, dar, "dar"},
      {"dar slice with an unknown flag", &format_dar, patched(dar, 14, {'X'}), nullptr},
      {"dar slice of a sliced archive", &format_dar, patched(dar, 14, {'E'}), "dar"},
      {"dar slice with a field count of 0", &format_dar, patched(dar, 20, {0}), nullptr},
      {"dar slice without an extension", &format_dar, patched(dar, 15, {'N'}), nullptr},
      {"big-endian 123 at a block start", &format_dar, with_bytes({0, 0, 0, 0x7B, 0, 0, 0, 0}), nullptr},
      {"Oracle export", &format_dmp, with_bytes(exp), "dmp"},
      {"Oracle export without a release", &format_dmp, with_bytes(patched(exp, 11, bytes_of("x"))), nullptr},
      {"1C database 8.2", &format_1cd, with_bytes(bytes_of("1CDBMSV8") + bytes{8, 2, 14, 0}), "1cd"},
      {"1C database 8.9", &format_1cd, with_bytes(bytes_of("1CDBMSV8") + bytes{8, 9, 0, 0}), nullptr},
      {"SZDD", &format_cp_, with_bytes(szdd), "cp_"},
      {"SZDD with a control character for the name", &format_cp_, with_bytes(patched(szdd, 9, {0x07})), nullptr},
      {"DB", &format_DB, with_bytes({0x19, 0x01, 0x00, 0x08, 0x02, 0x20}), "DB"},
      {"ACE database", &format_accdb, with_text(std::string("\x00\x01\x00\x00Standard ACE DB\x00", 20)), "accdb"},
      {"AxCrypt", &format_axx,
       with_bytes({0xC0, 0xB9, 0x07, 0x2E, 0x4F, 0x93, 0xF1, 0x46, 0xA0, 0x15, 0x79, 0x2C, 0xA1, 0xD9, 0xE8, 0x21,
                   0x15, 0x00, 0x00, 0x00, 0x02}),
       "axx"},
      {"Symantec backup", &format_fbf, with_text("SymBakUp  1.0\n\x1A\x01"), "fbf"},
      {"Final Cut Pro", &format_fcp, with_text("\xA2KeyG"), "fcp"},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(*c.format, c.file);
    // A refused candidate is checked for its end only; the extension and length expectations below
    // apply to accepted ones.
    if (c.extension == nullptr) {
      EXPECT_EQ(o.end, END_REFUSED) << c.what;
      continue;
    }
    EXPECT_EQ(o.extension, c.extension) << c.what;
    EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what << " " << harness_end_name(o.end);
    // The length is compared with the size the run reports, not with c.file.size(): these
    // candidates find no end of their own and keep everything up to the end of the data.
    EXPECT_EQ(o.length, o.size) << c.what;
  }
}

TEST(WholeBlockMembers, Dates) {
  // The date is stored in the label as seconds and must come back unchanged. The next line passes
  // the same non-zero date with the other magic, so its 0 shows that the field is not used there.
  EXPECT_EQ(run_handler(format_dump, dump_label(1681551012)).mtime, 1681551012);
  EXPECT_EQ(run_handler(format_dump, dump_label(1681551012, 0x6C)).mtime, 0); // its date is elsewhere
  bytes qcow1 = load_sample("archives/empty.qcow");
  // The modification time of a version 1 qcow is a big-endian word at offset 20. It is set here so
  // that the expected value does not depend on the sample.
  write_be32(qcow1.data(), 20, 1681551012);
  EXPECT_EQ(run_handler(format_cow, qcow1).mtime, 1681551012);
}

} // namespace
