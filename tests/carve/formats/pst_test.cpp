// Outlook folders: the length from the root structure of the ANSI and Unicode layouts, the fields
// that refuse a block; the mail folder and address book forms registered by the same member.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// A personal folders header: client magic, format version, client version, platforms, length.
bytes pst_header(const char *client, uint16_t version, uint64_t length, uint16_t client_version = 19,
                 uint8_t platform = 1) {
  bytes h(564, 0);
  std::copy_n("!BDN", 4, h.begin());
  h[8] = (uint8_t)client[0];
  h[9] = (uint8_t)client[1];
  write_le16(h.data(), 10, version);
  write_le16(h.data(), 12, client_version);
  h[14] = platform;
  h[15] = 1;
  if (version < 23)
    write_le32(h.data(), 168, (uint32_t)length);
  else
    write_le64(h.data(), 184, length);
  return h;
}

TEST(PstHeader, LengthFromTheRootStructure) {
  struct length_case {
    const char *what;
    bytes file;
    const char *extension; // nullptr: refused
    uint64_t length;
  };
  const length_case cases[] = {
      {"ANSI 14", pst_header("SM", 14, 271360), "pst", 271360},
      {"ANSI 15", pst_header("SM", 15, 9216), "pst", 9216},
      {"Unicode 23", pst_header("SM", 23, 0x12345678ULL), "pst", 0x12345678ULL},
      {"Unicode, 4 KiB pages", pst_header("SM", 36, 532480), "pst", 532480},
      {"offline folders", pst_header("SO", 23, 8704), "ost", 8704},
      {"version 16", pst_header("SM", 16, 9216), nullptr, 0},
      {"version 38", pst_header("SM", 38, 9216), nullptr, 0},
      {"client magic", pst_header("SN", 23, 9216), nullptr, 0},
      {"client version 18", pst_header("SM", 23, 9216, 18), nullptr, 0},
      {"platform byte", pst_header("SM", 23, 9216, 19, 2), nullptr, 0},
      {"length below the header", pst_header("SM", 23, 511), nullptr, 0},
      // The Unicode length field is 64-bit: its high half counts.
      {"Unicode length above 4 GiB", pst_header("SM", 23, 0x100000200ULL), "pst", 0x100000200ULL},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_pst, c.file, {.fill_length = 512});
    if (c.extension == nullptr) {
      EXPECT_EQ(o.end, END_REFUSED) << c.what;
      continue;
    }
    EXPECT_EQ(o.extension, c.extension) << c.what;
    EXPECT_EQ(o.length, c.length) << c.what;
  }
  // A complete file with random bytes after it ends at its length.
  bytes whole = pst_header("SM", 23, 8192);
  whole.resize(8192, 0x61);
  for (unsigned bs : {512u, 4096u}) {
    const handler_outcome o = run_handler(format_pst, whole, {.blocksize = bs, .fill = FILL_RANDOM});
    EXPECT_EQ(o.length, 8192u) << bs;
    EXPECT_EQ(o.end, END_STOP) << bs;
  }
}

TEST(PstHeader, MailFoldersAndAddressBooks) {
  const bytes dbx_rest = {0xFD, 0x74, 0x6F, 0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4E, 0x00, 0xC0, 0x4F, 0xA3, 0x09, 0xD4};
  const bytes dbx_magic = {0xCF, 0xAD, 0x12, 0xFE};
  const bytes wab = {0x9C, 0xCB, 0xCB, 0x8D, 0x13, 0x75, 0xD2, 0x11, 0x91, 0x58, 0x00, 0xC0, 0x4F, 0x79, 0x56, 0xA4};
  const bytes body(600, 0x20);
  struct form_case {
    const char *what;
    bytes file;
    const char *extension; // nullptr: refused
  };
  const form_case cases[] = {
      {"message folder", dbx_magic + bytes{0xC5} + dbx_rest + body, "dbx"},
      {"folder list", dbx_magic + bytes{0xC6} + dbx_rest + body, "dbx"},
      {"another class", dbx_magic + bytes{0xC7} + dbx_rest + body, nullptr},
      {"class identifier damaged", patched(dbx_magic + bytes{0xC5} + dbx_rest + body, 12, {0x9B}), nullptr},
      {"address book", wab + body, "wab"},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_pst, c.file, {.fill_length = 4096});
    if (c.extension == nullptr) {
      EXPECT_EQ(o.end, END_REFUSED) << c.what;
      continue;
    }
    EXPECT_EQ(o.extension, c.extension) << c.what;
    EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what;
  }
}

} // namespace
