// The enable list against the catalogue: every format present, in order, with its settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "carve/carve_session.h"
#include "carve/formats/format_list.h"

namespace {

const char *const catalogue_order[] = {
    "custom", "1cd", "3dm", "7z", "DB", "a", "abr", "acb", "accdb", "ace", "ab", "ado", "ahn", "aif", "all", "als",
    "amd", "amr", "apa", "ape", "apple", "ari", "arj", "asf", "asl", "asm", "atd", "au", "axx", "bac", "db", "bim",
    "binvox", "bkf", "blend", "bmp", "bz2", "cab", "caf", "cam", "catdrawing", "cdt", "chm", "class", "comicdoc",
    "cp_", "cow", "crw", "csh", "ctg", "cwk", "d2s", "dad", "dar", "dat", "dbf", "dbn", "dcm", "ddf", "dex",
    "diskimage", "fat", "djv", "dmp", "drw", "doc", "dpx", "ds2", "dsc", "dss", "dta", "dump", "dv", "dwg", "dxf",
    "e01", "eCryptfs", "edb", "elf", "emf", "evt", "exe", "exs", "ext", "ext", "fbf", "fbk", "fcp", "fcs", "fdb",
    "fds", "fh10", "fh5", "sparseimage", "fits", "flac", "flp", "flv", "fob", "fp5", "fp7", "freeway", "frm", "fs",
    "fwd", "gam", "gct", "gho", "gif", "gm6", "gp5", "gpg", "gsm", "gz", "hdf", "hds", "hfsp", "hr9", "http", "icc",
    "ico", "idx", "ifo", "imb", "indd", "info", "iso", "it", "itu", "jpg", "kdb", "kdbx", "ldf", "lit", "logic",
    "lnk", "lso", "luks", "lxo", "lzh", "lzo", "m2ts", "mat", "max", "mb", "mcd", "mdb", "mdf", "mfa", "mfg", "mid",
    "mig", "mk5", "mkv", "mlv", "mobi", "mov", "mp3", "mpg", "mrw", "mus", "myo", "MYI", "mxf", "nds", "nes", "njx",
    "nk2", "nsf", "oci", "ogg", "one", "orf", "paf", "pap", "par2", "pcap", "pct", "pcx", "pdf", "pds", "pfx",
    "plist", "plt", "png", "pnm", "prc", "prt", "ps", "psb", "psd", "psf", "psp", "pst", "ptb", "ptf", "pyc", "pzf",
    "pzh", "qbb", "qdf", "qkt", "qxd", "r3d", "ra", "raf", "rar", "raw", "rdc", "reg", "res", "rfp", "riff", "rlv",
    "rm", "rns", "rpm", "rw2", "rx2", "save", "ses", "sgcta", "shn", "sib", "sit", "skd", "skp", "sp3", "spe", "spf",
    "sav", "sqlite", "sqm", "stl", "sit", "swf", "tar", "tax", "tib", "tif", "TiVo", "torrent", "tph", "tpl", "ts",
    "ttf", "tx?", "txt", "tz", "v2i", "vault", "vfb", "vdi", "veg", "vmdk", "vmg", "wallet", "wdp", "wim", "win",
    "wks", "wmf", "wnk", "woff", "wpb", "wpd", "wtv", "wv", "x3f", "xcf", "xfi", "xfs", "xm", "xsv", "xpt", "xv",
    "xz", "z2d", "zip",
};

struct setting {
  const char *extension;
  const char *description;
  uint64_t header_gap;
  uint64_t max_size;
  int recover;
  unsigned enabled;
};

// The formats whose settings differ from the defaults (gap 0, 2^41 - 1 bytes, recovered, enabled).
const setting non_default[] = {
    {"abr", "Adobe Brush", 0, 104857600ULL, 1, 1},
    {"acb", "Adobe Color Book", 0, 104857600ULL, 1, 1},
    {"all", "Cubase Song file: .all", 0, 52428800ULL, 1, 1},
    {"als", "Ableton Live Sets", 0, 104857600ULL, 1, 1},
    {"arj", "ARJ archive", 0, 2147483647ULL, 1, 1},
    {"bkf", "MS Backup file", 0, 18446744073709551615ULL, 1, 1},
    {"cam", "Casio QV Digital Camera Image", 0, 10485760ULL, 1, 1},
    {"ctg", "Canon catalog", 0, 4634ULL, 0, 1},
    {"cwk", "AppleWorks", 0, 209715200ULL, 1, 1},
    {"dat", "IE History, Glavna Knjiga account data", 0, 2097152ULL, 1, 1},
    {"dbf", "DBase 3, prone to false positive", 0, 2199023255551ULL, 1, 0},
    {"fat", "FAT subdirectory", 0, 2199023255551ULL, 0, 1},
    {"djv", "DjVu", 0, 209715200ULL, 1, 1},
    {"dpx", "Cineon image file/SMTPE DPX", 0, 10485760ULL, 1, 1},
    {"dsc", "Nikon dsc", 0, 1048576ULL, 0, 0},
    {"dta", "SPSS", 0, 2199023255551ULL, 1, 0},
    {"dump", "Dump/Restore archive", 0, 8589934591ULL, 1, 1},
    {"dwg", "AutoCAD", 0, 20971520ULL, 1, 1},
    {"elf", "Executable and Linking Format", 0, 10485760ULL, 1, 1},
    {"exs", "Apple Logic", 0, 1048576ULL, 1, 1},
    {"ext", "ext2/ext3/ext4 Superblock", 0, 2199023255551ULL, 0, 1},
    {"ext", "ext2/ext3/ext4 Filesystem", 0, 0ULL, 1, 0},
    {"fds", "fwNES Disk Image (with header)", 0, 2199023255551ULL, 1, 0},
    {"flac", "FLAC audio", 0, 1572864000ULL, 1, 1},
    {"flv", "Macromedia", 0, 209715200ULL, 1, 1},
    {"fs", "Zope", 0, 209715200ULL, 1, 1},
    {"gsm", "Group Speciale Mobile GSM 06.10", 0, 2199023255551ULL, 1, 0},
    {"hdf", "Hierarchical Data Format 4", 0, 2147483647ULL, 1, 1},
    {"hfsp", "HFS+/HFSX", 0, 2048ULL, 0, 1},
    {"http", "HTTP Cache", 0, 2199023255551ULL, 1, 0},
    {"indd", "InDesign File", 8192, 2199023255551ULL, 1, 1},
    {"jpg", "JPG picture", 0, 52428800ULL, 1, 1},
    {"mat", "Matlab", 0, 10485760ULL, 1, 1},
    {"mid", "MIDI Musical Instrument Digital Interface", 0, 52428800ULL, 1, 1},
    {"MYI", "MySQL (myi/frm)", 0, 0ULL, 1, 1},
    {"nes", "iNES/iNES 2.0 ROM image", 0, 2199023255551ULL, 1, 0},
    {"nk2", "Outlook Nickfile", 0, 104857600ULL, 1, 1},
    {"pap", "Papyrus word file", 0, 1048576ULL, 1, 1},
    {"ptb", "PowerTab", 0, 10485760ULL, 1, 1},
    {"qkt", "Apple QuickTake 100", 0, 1073741824ULL, 1, 1},
    {"rw2", "Panasonic/Leica RAW", 2048, 2199023255551ULL, 1, 1},
    {"skp", "SketchUp", 0, 10485760ULL, 1, 1},
    {"sqm", "Windows Live Messenger Log File", 0, 104857600ULL, 1, 1},
    {"tar", "tar archive", 512, 2199023255551ULL, 1, 1},
    {"tax", "Turbo Tax", 0, 104857600ULL, 1, 1},
    {"tif", "Tag Image File Format and some raw file formats (pef/nef/dcr/sr2/cr2)", 0, 104857600ULL, 1, 1},
    {"ts", "MPEG transport stream (TS)", 0, 2199023255551ULL, 1, 0},
    {"vmdk", "VMWare", 0, 2199023255552ULL, 1, 1},
    {"wallet", "Armory bitcoin wallet", 0, 10485760ULL, 1, 1},
    {"wmf", "Microsoft Windows Metafile", 0, 52428800ULL, 1, 1},
    {"wv", "WavPack, Hybrid Lossless Wavefile Compressor", 0, 104857600ULL, 1, 1},
    {"xcf", "Gimp XCF File", 0, 1073741824ULL, 1, 1},
    {"xfs", "xfs structure", 0, 0ULL, 1, 1},
};

TEST(FormatCatalogue, EnableListOrderAndTerminator) {
  ASSERT_EQ(sizeof(catalogue_order) / sizeof(catalogue_order[0]), (size_t)FORMAT_ENABLE_COUNT);
  for (unsigned i = 0; i < FORMAT_ENABLE_COUNT; i++) {
    ASSERT_NE(format_enable_list[i].format, nullptr) << i;
    EXPECT_STREQ(format_enable_list[i].format->extension, catalogue_order[i]) << i;
  }
  EXPECT_EQ(format_enable_list[FORMAT_ENABLE_COUNT].format, nullptr);
}

TEST(FormatCatalogue, Settings) {
  std::vector<bool> matched(sizeof(non_default) / sizeof(non_default[0]));
  // A new session's enable list is the catalogue, in its order, each flag at its default.
  carve_session *session = carve_session_new();
  EXPECT_EQ(session->format_enable_list[FORMAT_ENABLE_COUNT].format, nullptr);
  for (unsigned i = 0; i < FORMAT_ENABLE_COUNT; i++) {
    const format_descriptor_t *f = format_enable_list[i].format;
    EXPECT_EQ(session->format_enable_list[i].format, f) << i;
    EXPECT_EQ((unsigned)session->format_enable_list[i].enabled, f->enabled_by_default) << f->extension;
    EXPECT_NE(f->description, nullptr);
    const setting *s = nullptr;
    for (size_t k = 0; k < matched.size(); k++)
      if (!matched[k] && std::strcmp(non_default[k].extension, f->extension) == 0 &&
          std::strcmp(non_default[k].description, f->description) == 0) {
        s = &non_default[k];
        matched[k] = true;
        break;
      }
    if (s != nullptr) {
      EXPECT_EQ(f->header_gap, s->header_gap) << f->extension;
      EXPECT_EQ(f->max_size, s->max_size) << f->extension;
      EXPECT_EQ(f->recover, s->recover) << f->extension;
      EXPECT_EQ(f->enabled_by_default, s->enabled) << f->extension;
    } else {
      EXPECT_EQ(f->header_gap, 0u) << f->extension;
      EXPECT_EQ(f->max_size, 2199023255551ULL) << f->extension;
      EXPECT_EQ(f->recover, 1) << f->extension;
      EXPECT_EQ(f->enabled_by_default, 1u) << f->extension;
    }
  }
  for (size_t k = 0; k < matched.size(); k++)
    EXPECT_TRUE(matched[k]) << non_default[k].extension << " " << non_default[k].description;
  carve_session_free(session);
}

TEST(FormatCatalogue, DescriptorsAreDistinct) {
  for (unsigned i = 0; i < FORMAT_ENABLE_COUNT; i++)
    for (unsigned j = i + 1; j < FORMAT_ENABLE_COUNT; j++)
      EXPECT_NE(format_enable_list[i].format, format_enable_list[j].format) << i << " " << j;
}

TEST(FormatCatalogue, HandlersBuiltSoFar) {
  EXPECT_EQ(format_jpg.max_size, 52428800u);
  EXPECT_NE(format_jpg.register_checks, nullptr);
  EXPECT_NE(format_custom.register_checks, nullptr);
  EXPECT_STREQ(format_custom.description, "Own custom signatures");
  EXPECT_STREQ(format_enable_list[0].format->extension, "custom");
}

} // namespace
