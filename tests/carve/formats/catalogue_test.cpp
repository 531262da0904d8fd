// The enable list against the catalogue: every format present, in order, with its settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "carve/carve_session.h"
#include "carve/formats/format_list.h"
#include "disk/engine_alloc.h"
#include "handler_harness.h"

namespace {

// The index in this table is the enable-list position that the signature rows below refer to, so a
// format inserted in the middle shifts the position of each later row. Names alone do not identify
// a member: "ext" stands at 83 and 84, "sit" at 224 and 234, and "DB" and "db" differ in case
// only.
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

// The signatures every member registers, in catalogue order: enable-list position, extension,
// offset in the block, bytes, length. "custom", "tx?" and "txt" register theirs from their own
// tables and are checked by their own tests.
struct signature {
  // Index into format_enable_list. It is the key of the row, because an extension may belong to
  // two members.
  unsigned position;
  // A cross-check on the position: a row whose number no longer fits its format is reported by
  // name instead of being compared with the wrong member.
  const char *extension;
  // Counted from the start of the block. It may exceed the block size, as with 32768 for "iso", so
  // code that places the bytes in a buffer must size the buffer from it.
  unsigned offset;
  // May hold zero bytes, even as the first one ("ico"), so it must not be treated as a C string.
  const char *bytes;
  // The number of signature bytes, with zeros that belong to the signature and without the
  // literal's own terminator. It is used as a copy length, so it must not exceed what the literal
  // holds.
  unsigned length;
};

// A member with several signatures has one row for each, such as the eleven methods of "lzh". Two
// members may share the same bytes: "ldf" and "mdf" do, and so do "aif" and "lxo", which is no
// conflict because checks_of enables one format at a time. Some literals are split, as in
// "\x02""8BIM", because a hex escape takes in the hex digits that follow it: unsplit, the 8 and
// the B would become part of the escape. Keep such splits when editing a row.
const signature signatures[] = {
    {1, "1cd", 0, "1CDBMSV8\x08", 9},
    {2, "3dm", 0, "3D Geometry File Format ", 24},
    {3, "7z", 0, "7z\xBC\xAF'\x1C", 6},
    {4, "DB", 0, "\x19\x01\x00\x08\x02 ", 6},
    {5, "a", 0, "!<arch>\x0A", 8},
    {6, "abr", 2, "\x00\x02""8BIMsamp\x00", 11},
    {7, "acb", 0, "8BCB\x00\x01\x0B", 7},
    {8, "accdb", 0, "\x00\x01\x00\x00Standard ACE DB\x00", 20},
    {9, "ace", 7, "**ACE**", 7},
    {10, "ab", 0, "LJ", 2},
    {11, "ado", 44, "\x05""Black\x00\x00", 8},
    {12, "ahn", 8, "AHNENBLATT", 10},
    {13, "aif", 0, "FORM", 4},
    {14, "all", 0, "\x00\x00\x00H\x00\x00\x06\x04", 8},
    {15, "als", 0, "\xAB\x1EVx\x03", 5},
    {16, "amd", 0, "Licom-APS File V", 16},
    {16, "amd", 0, "Licom-APS Tool File ", 20},
    {17, "amr", 0, "#!AMR\x0A", 6},
    {18, "apa", 8, "com.apa.Document", 16},
    {19, "ape", 0, "MAC ", 4},
    {20, "apple", 0, "\x00\x05\x16\x07\x00\x02\x00\x00", 8},
    {21, "ari", 0, "ARRI\x12""4Vx\x00\x10\x00\x00", 12},
    {22, "arj", 0, "`\xEA", 2},
    {23, "asf", 0, "0&\xB2u\x8E""f\xCF\x11\xA6\xD9\x00\xAA\x00""b\xCEl", 16},
    {24, "asl", 0, "\x00\x02""8BSL\x00\x03\x00", 9},
    {25, "asm", 0, "#UGC:2 ASSEMBLY ", 16},
    {26, "atd", 0, "ABS0LUTEDATABASE", 16},
    {27, "au", 0, ".snd", 4},
    {28, "axx", 0, "\xC0\xB9\x07.O\x93\xF1""F\xA0\x15y,\xA1\xD9\xE8!\x15\x00\x00\x00\x02", 21},
    {29, "bac", 8, "\x00\x00\x00\x00""BB02", 8},
    {30, "db", 12, "a\x15\x06\x00\x08\x00\x00\x00", 8},
    {30, "db", 12, "a\x15\x06\x00\x09\x00\x00\x00", 8},
    {30, "db", 12, "b1\x05\x00\x08\x00\x00\x00", 8},
    {30, "db", 12, "b1\x05\x00\x09\x00\x00\x00", 8},
    {31, "bim", 0, "\x00\x1F\x01""4urn:schemas-professionalDisc", 32},
    {32, "binvox", 0, "#binvox 1\x0A""dim ", 14},
    {33, "bkf", 0, "TAPE", 4},
    {34, "blend", 0, "BLENDER", 7},
    {35, "bmp", 0, "BM", 2},
    {36, "bz2", 0, "BZh", 3},
    {37, "cab", 0, "MSCF", 4},
    {38, "caf", 0, "caff\x00\x01\x00\x00""desc", 12},
    {39, "cam", 0, "\x07 MM", 4},
    {40, "catdrawing", 0, "V5_CFV2\x00\x00", 9},
    {41, "cdt", 12, "CONCEPT", 7},
    {42, "chm", 0, "ITSF\x03\x00\x00\x00`\x00\x00\x00\x01\x00\x00\x00", 16},
    {43, "class", 0, "\xCA\xFE\xBA\xBE", 4},
    {44, "comicdoc", 0, "fLmC0001", 8},
    {45, "cp_", 0, "SZDD\x88\xF0'3A", 9},
    {46, "cow", 0, "QFI\xFB\x00\x00\x00\x01", 8},
    {46, "cow", 0, "QFI\xFB\x00\x00\x00\x02", 8},
    {47, "crw", 0, "II", 2},
    {47, "crw", 0, "MM", 2},
    {48, "csh", 0, "cush\x00\x00\x00\x02\x00\x00", 10},
    {49, "ctg", 1, ":\x5C""DCIM\x5C", 7},
    {50, "cwk", 4, "BOBO", 4},
    {51, "d2s", 0, "U\xAAU\xAA`\x00\x00\x00", 8},
    {52, "dad", 0, "DHAV", 4},
    {53, "dar", 0, "\x00\x00\x00{", 4},
    {54, "dat", 0, "0~\x00\x00\x00\x00\x00\x00", 8},
    {54, "dat", 0, "Client UrlCache MMF Ver 5.2\x00", 28},
    {54, "dat", 4, "NFPKDDAT", 8},
    {54, "dat", 10, "NFPKDDAT", 8},
    {55, "dbf", 0, "\x03", 1},
    {56, "dbn", 0, "File created on ", 16},
    {57, "dcm", 128, "DICM\x02\x00\x00\x00UL", 10},
    {58, "ddf", 0, "DDF\x03", 4},
    {58, "ddf", 0, "DDF\x04", 4},
    {58, "ddf", 0, "DDF\x05", 4},
    {59, "dex", 0, "dex\x0A", 4},
    {60, "diskimage", 12, "SPCI", 4},
    {61, "fat", 0, ".          ", 11},
    {62, "djv", 0, "AT&TFORM", 8},
    {63, "dmp", 0, "\x03\x00\x01""EXPORT:V", 11},
    {64, "drw", 0, "#UGC:2 DRAWING", 14},
    {65, "doc", 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8},
    {66, "dpx", 0, "SDPX", 4},
    {66, "dpx", 0, "XPDS", 4},
    {67, "ds2", 0, "\x03""ds2", 4},
    {68, "dsc", 588, "MLT", 3},
    {69, "dss", 0, "\x02""dss", 4},
    {70, "dta", 0, "q\x02\x01", 3},
    {70, "dta", 0, "r\x02\x01", 3},
    {71, "dump", 24, "k\xEA\x00\x00", 4},
    {71, "dump", 24, "l\xEA\x00\x00", 4},
    {72, "dv", 0, "\x1F\x07\x00", 3},
    {73, "dwg", 0, "AC1012\x00\x00\x00\x00\x00", 11},
    {73, "dwg", 0, "AC1013\x00\x00\x00\x00\x00", 11},
    {73, "dwg", 0, "AC1014\x00\x00\x00\x00\x00", 11},
    {73, "dwg", 0, "AC1015\x00\x00\x00\x00\x00", 11},
    {73, "dwg", 0, "AC1018\x00\x00\x00\x00\x00", 11},
    {73, "dwg", 0, "AC1021\x00\x00\x00\x00\x00", 11},
    {73, "dwg", 0, "AC1023\x00\x00\x00\x00\x00", 11},
    {73, "dwg", 0, "AC1024\x00\x00\x00\x00\x00", 11},
    {74, "dxf", 0, "  0\x0ASECTION", 11},
    {74, "dxf", 0, "  0\x0D\x0ASECTION", 12},
    {74, "dxf", 0, "999\x0A""dxflib", 10},
    {74, "dxf", 0, "999\x0D\x0A""dxflib", 11},
    {75, "e01", 0, "EVF\x09\x0D\x0A\xFF\x00\x01", 9},
    {76, "eCryptfs", 0, "\x00\x00", 2},
    {77, "edb", 4, "\xEF\xCD\xAB\x89 \x06\x00\x00", 8},
    {78, "elf", 0, "\x7F""ELF\x01", 5},
    {78, "elf", 0, "\x7F""ELF\x02", 5},
    {79, "emf", 40, " EMF", 4},
    {80, "evt", 0, "0\x00\x00\x00LfLe", 8},
    {81, "exe", 0, "MZ", 2},
    {82, "exs", 0, "\x01\x01\x00\x00(\x00\x00\x00", 8},
    {83, "ext", 56, "S\xEF", 2},
    {83, "ext", 4, "\x0C\x00\x01\x02.\x00\x00\x00", 8},
    {84, "ext", 1080, "S\xEF", 2},
    {85, "fbf", 0, "SymBakUp  1.0\x0A\x1A\x01", 16},
    {86, "fbk", 0, "TableData ", 10},
    {87, "fcp", 0, "\xA2KeyG", 5},
    {88, "fcs", 0, "FCS3.0", 6},
    {89, "fdb", 5, "\x00\x00\x00\x5C\xA0\x83\x02", 7},
    {90, "fds", 0, "FDS\x1A", 4},
    {91, "fh10", 0, "\x1C\x01\x00\x00\x02\x00\x04\x1C\x01\x14\x00\x02\x00\x14\x1C\x01\x16\x00\x02\x00\x08\x1C\x01\x1E\x00\x0A""FreeHand10", 36},
    {92, "fh5", 0, "AGD1\xBE\xB8\xBB\xCE", 8},
    {93, "sparseimage", 0, "encrcdsa", 8},
    {94, "fits", 0, "SIMPLE  =", 9},
    {95, "flac", 0, "fLaC\x00", 5},
    {95, "flac", 0, "fLaC\x80", 5},
    {96, "flp", 0, "FLhd\x06\x00\x00\x00", 8},
    {97, "flv", 0, "FLV\x01", 4},
    {98, "fob", 0, "Codeunit ", 9},
    {98, "fob", 0, "Dataport ", 9},
    {98, "fob", 0, "Form ", 5},
    {98, "fob", 0, "MenuSuite ", 10},
    {98, "fob", 0, "Report ", 7},
    {98, "fob", 0, "Table ", 6},
    {98, "fob", 0, "XMLport ", 8},
    {99, "fp5", 0, "\x00\x01\x00\x00\x00\x02\x00\x01\x00\x05\x00\x02\x00\x02\xC0\x00", 16},
    {100, "fp7", 0, "\x00\x01\x00\x00\x00\x02\x00\x01\x00\x05\x00\x02\x00\x02\xC0HBAM7", 20},
    {101, "freeway", 16, "\x13""Freeway 5 Pro 5", 16},
    {102, "frm", 0, "#UGC:2 DWGFORM", 14},
    {103, "fs", 0, "FS21", 4},
    {104, "fwd", 0, "FRWD0120", 8},
    {105, "gam", 0, "GAPP\x07\x02", 6},
    {106, "gct", 0, "JLGEN2XFI", 9},
    {107, "gho", 0, "\xFE\xEF\x01", 3},
    {108, "gif", 0, "GIF87a", 6},
    {108, "gif", 0, "GIF89a", 6},
    {109, "gm6", 0, "\x91\xD5\x12\x00X\x02\x00\x00", 8},
    {109, "gm6", 0, "\x91\xD5\x12\x00\xF4\x01\x00\x00", 8},
    {110, "gp5", 0, "\x18""FICHIER GUITAR PRO v5.", 23},
    {111, "gpg", 0, "\x95", 1},
    {111, "gpg", 0, "\x8C", 1},
    {111, "gpg", 0, "\x85", 1},
    {111, "gpg", 0, "\xA8\x03PGP", 5},
    {111, "gpg", 0, "\x99", 1},
    {112, "gsm", 0, "\xD0", 1},
    {112, "gsm", 0, "\xD1", 1},
    {112, "gsm", 0, "\xD2", 1},
    {112, "gsm", 0, "\xD3", 1},
    {112, "gsm", 0, "\xD4", 1},
    {112, "gsm", 0, "\xD5", 1},
    {112, "gsm", 0, "\xD6", 1},
    {112, "gsm", 0, "\xD7", 1},
    {112, "gsm", 0, "\xD8", 1},
    {112, "gsm", 0, "\xD9", 1},
    {112, "gsm", 0, "\xDA", 1},
    {112, "gsm", 0, "\xDB", 1},
    {112, "gsm", 0, "\xDC", 1},
    {112, "gsm", 0, "\xDD", 1},
    {112, "gsm", 0, "\xDE", 1},
    {112, "gsm", 0, "\xDF", 1},
    {113, "gz", 0, "\x1F\x8B\x08", 3},
    {114, "hdf", 0, "\x0E\x03\x13\x01", 4},
    {115, "hds", 0, "WithoutFreeSpace\x02\x00\x00\x00", 20},
    {116, "hfsp", 0, "H+\x00\x04", 4},
    {116, "hfsp", 0, "HX\x00\x05", 4},
    {117, "hr9", 0, "\xC0\xDE\xCA\xFE\x00\x00\x00\x00Heredis\x99 ", 17},
    {118, "http", 0, "HTTP/1.1 200 OK\x0D\x0A""Date:", 22},
    {119, "icc", 36, "acsp", 4},
    {120, "ico", 0, "\x00\x00\x01\x00\x01\x00", 6},
    {121, "idx", 0, "RT60", 4},
    {122, "ifo", 0, "DVDVIDEO-VMG", 12},
    {122, "ifo", 0, "DVDVIDEO-VTS", 12},
    {123, "imb", 1, "\x00\x00\x00Incredimail ", 15},
    {124, "indd", 0, "\x06\x06\xED\xF5\xD8\x1D""F\xE5\xBD""1\xEF\xE7\xFEt\xB7\x1D""DOCUMENT", 24},
    {125, "info", 0, "zbex\x04\x00\x00L\x00\x00\x00\x00\x00\x02\x00\x00\x00\x04\x00\x00", 20},
    {126, "iso", 32768, "\x01""CD001", 6},
    {127, "it", 0, "IMPM", 4},
    {128, "itu", 0, "mhbdh\x00\x00\x00", 8},
    {129, "jpg", 0, "\xFF\xD8\xFF", 3},
    {130, "kdb", 0, "\x03\xD9\xA2\x9A""e\xFBK\xB5", 8},
    {131, "kdbx", 0, "\x03\xD9\xA2\x9Ag\xFBK\xB5", 8},
    {132, "ldf", 0, "\x01\x0F\x00\x00", 4},
    {133, "lit", 0, "ITOLITLS\x01\x00\x00\x00", 12},
    {134, "logic", 0, "\xAB\xC0G\x13\x05\x17\x00\x15\x00\x04\x00$", 12},
    {135, "lnk", 0, "L\x00\x00\x00\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00""F", 20},
    {136, "lso", 0, "\x13G\xC0\xAB\x17\x05\x15\x00\x03\x00$\x00$\x00", 14},
    {137, "luks", 0, "LUKS\xBA\xBE", 6},
    {138, "lxo", 0, "FORM", 4},
    {139, "lzh", 2, "-lh0-", 5},
    {139, "lzh", 2, "-lh1-", 5},
    {139, "lzh", 2, "-lh2-", 5},
    {139, "lzh", 2, "-lh3-", 5},
    {139, "lzh", 2, "-lh4-", 5},
    {139, "lzh", 2, "-lh5-", 5},
    {139, "lzh", 2, "-lh6-", 5},
    {139, "lzh", 2, "-lh7-", 5},
    {139, "lzh", 2, "-lhd-", 5},
    {139, "lzh", 2, "-lzs-", 5},
    {139, "lzh", 2, "-lz4-", 5},
    {140, "lzo", 0, "\x89LZO\x00\x0D\x0A\x1A\x0A", 9},
    {141, "m2ts", 215, "HDMV", 4},
    {141, "m2ts", 215, "HDPR", 4},
    {141, "m2ts", 215, "SDVS", 4},
    {141, "m2ts", 395, "TSHV", 4},
    {142, "mat", 0, "MATLAB ", 7},
    {143, "max", 0, "ViGFk", 5},
    {144, "mb", 8, "MayaFOR4", 8},
    {144, "mb", 8, "MAYAFOR4", 8},
    {144, "mb", 8, "MPLEFOR4", 8},
    {145, "mcd", 14, "VectorWorks", 11},
    {146, "mdb", 0, "\x00\x01\x00\x00Standard Jet DB\x00", 20},
    {147, "mdf", 0, "\x01\x0F\x00\x00", 4},
    {148, "mfa", 0, "MMF2\x04\x00\x00\x00", 8},
    {149, "mfg", 0, "#UGC:2 MFG_ASSEM", 16},
    {150, "mid", 0, "MThd\x00\x00\x00\x06", 8},
    {151, "mig", 0, "1giM\x02\x00\x00\x00", 8},
    {152, "mk5", 0, "6\xFF\xFF\xFF", 4},
    {153, "mkv", 0, "\x1A""E\xDF\xA3", 4},
    {154, "mlv", 0, "MLVI", 4},
    {155, "mobi", 60, "BOOKMOBI", 8},
    {156, "mov", 4, "cmov", 4},
    {156, "mov", 4, "cmvd", 4},
    {156, "mov", 4, "dcom", 4},
    {156, "mov", 4, "free", 4},
    {156, "mov", 4, "ftyp", 4},
    {156, "mov", 4, "jp2h", 4},
    {156, "mov", 4, "mdat", 4},
    {156, "mov", 4, "mdia", 4},
    {156, "mov", 4, "moov", 4},
    {156, "mov", 4, "PICT", 4},
    {156, "mov", 4, "pnot", 4},
    {156, "mov", 4, "skip", 4},
    {156, "mov", 4, "stbl", 4},
    {156, "mov", 4, "trak", 4},
    {156, "mov", 4, "wide", 4},
    {156, "mov", 4, "jP  ", 4},
    {157, "mp3", 0, "ID3", 3},
    {157, "mp3", 0, "\xFF\xFA", 2},
    {157, "mp3", 0, "\xFF\xFB", 2},
    {157, "mp3", 0, "\xFF\xF2", 2},
    {157, "mp3", 0, "\xFF\xF3", 2},
    {157, "mp3", 0, "\xFF\xE2", 2},
    {157, "mp3", 0, "\xFF\xE3", 2},
    {158, "mpg", 0, "\x00\x00\x01\xB3", 4},
    {158, "mpg", 0, "\x00\x00\x01\xB5", 4},
    {158, "mpg", 0, "\x00\x00\x01\xBA", 4},
    {158, "mpg", 0, "\x00\x00\x01\xBB", 4},
    {159, "mrw", 0, "\x00MRM", 4},
    {160, "mus", 0, "ENIGMA BINARY FILE", 18},
    {161, "myo", 2510, "FC!DEF", 6},
    {162, "MYI", 0, "\xFE\xFE\x07\x01", 4},
    {162, "MYI", 0, "\xFE\x01", 2},
    {163, "mxf", 0, "\x06\x0E+4\x02\x05\x01\x01\x0D\x01\x02", 11},
    {164, "nds", 192, "$\xFF\xAEQi\x9A", 6},
    {165, "nes", 0, "NES\x1A", 4},
    {166, "njx", 0, "\x04Nj\x0F", 4},
    {167, "nk2", 0, "\x0D\xF0\xAD\xBA\x0A\x00\x00\x00", 8},
    {168, "nsf", 0, "\x1A\x00\x00\x04\x00\x00", 6},
    {169, "oci", 0, "OPIM0\x00\x00\x00", 8},
    {170, "ogg", 0, "OggS\x00", 5},
    {171, "one", 0, "\xE4R\x5C{\x8C\xD8\xA7M\xAE\xB1Sx\xD0)\x96\xD3", 16},
    {172, "orf", 0, "IIRS\x08\x00\x00\x00", 8},
    {172, "orf", 0, "IIRO\x08\x00\x00\x00", 8},
    {173, "paf", 0, "500\x00""500\x00PAF", 11},
    {174, "pap", 0, "PAP1", 4},
    {175, "par2", 0, "PAR2\x00PKT", 8},
    {176, "pcap", 0, "\xD4\xC3\xB2\xA1\x01\x00", 6},
    {176, "pcap", 0, "\xD4\xC3\xB2\xA1\x02\x00", 6},
    {177, "pct", 522, "\x00\x11\x02\xFF\x0C\x00", 6},
    {178, "pcx", 0, "\x0A", 1},
    {179, "pdf", 0, "%PDF-1", 6},
    {180, "pds", 0, "\x0C\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x04[HEADER]", 25},
    {181, "pfx", 11, "\x06\x09*\x86H\x86\xF7\x0D\x01\x07\x01", 11},
    {182, "plist", 0, "bplist00", 8},
    {183, "plt", 2, "Gerber Scientific Products GRAPHIX ADVANTAGE", 44},
    {184, "png", 0, "\x89PNG\x0D\x0A\x1A\x0A", 8},
    {184, "png", 0, "\x8AMNG\x0D\x0A\x1A\x0A", 8},
    {184, "png", 0, "\x8BJNG\x0D\x0A\x1A\x0A", 8},
    {185, "pnm", 0, "P1\x0A# ", 5},
    {185, "pnm", 0, "P2\x0A# ", 5},
    {185, "pnm", 0, "P3\x0A# ", 5},
    {185, "pnm", 0, "P4\x0A# ", 5},
    {185, "pnm", 0, "P5\x0A# ", 5},
    {185, "pnm", 0, "P6\x0A# ", 5},
    {186, "prc", 48, "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00""appl", 16},
    {187, "prt", 0, "#UGC:2 PART ", 12},
    {188, "ps", 0, "%!PS-Adobe-", 11},
    {189, "psb", 0, "8BPS\x00\x02", 6},
    {190, "psd", 0, "8BPS\x00\x01", 6},
    {191, "psf", 12, "PSD5RDOC", 8},
    {192, "psp", 0, "Paint Shop Pro Image File\x0A\x1A\x00\x00\x00\x00\x00", 32},
    {193, "pst", 0, "!BDN", 4},
    {193, "pst", 0, "\xCF\xAD\x12\xFE", 4},
    {193, "pst", 0, "\x9C\xCB\xCB\x8D\x13u\xD2\x11\x91X\x00\xC0OyV\xA4", 16},
    {194, "ptb", 0, "ptab", 4},
    {195, "ptf", 0, "\x03""0010111100101011\x00\x01", 19},
    {196, "pyc", 0, "\x99N\x0D\x0A", 4},
    {196, "pyc", 0, "\x87\xC6\x0D\x0A", 4},
    {196, "pyc", 0, "*\xEB\x0D\x0A", 4},
    {196, "pyc", 0, "-\xED\x0D\x0A", 4},
    {196, "pyc", 0, ";\xF2\x0D\x0A", 4},
    {196, "pyc", 0, "m\xF2\x0D\x0A", 4},
    {196, "pyc", 0, "\xB3\xF2\x0D\x0A", 4},
    {196, "pyc", 0, "\xD1\xF2\x0D\x0A", 4},
    {196, "pyc", 0, "\x03\xF3\x0D\x0A", 4},
    {196, "pyc", 0, ";\x0C\x0D\x0A", 4},
    {196, "pyc", 0, "O\x0C\x0D\x0A", 4},
    {196, "pyc", 0, "l\x0C\x0D\x0A", 4},
    {197, "pzf", 0, "PCFFGRA4", 8},
    {198, "pzh", 2500, "\x00\x00\x01""8.0\x00\x02\x05\x03", 10},
    {199, "qbb", 0, "E\x86\x00\x00\x06\x00\x02\x00\x01\x00", 10},
    {199, "qbb", 4, "V\x00\x00\x00", 4},
    {199, "qbb", 20, "^\xBAz\xDA", 4},
    {200, "qdf", 0, "\xAC\x9E\xBD\x8F\x00\x00", 6},
    {201, "qkt", 0, "qktk\x00\x00\x00\x08", 8},
    {202, "qxd", 0, "XPR3", 4},
    {202, "qxd", 2, "IIXPR3", 6},
    {202, "qxd", 2, "MMXPR3", 6},
    {203, "r3d", 4, "RED1", 4},
    {203, "r3d", 4, "RED2", 4},
    {204, "ra", 0, ".ra\xFD", 4},
    {205, "raf", 0, "FUJIFILMCCD-RAW ", 16},
    {206, "rar", 0, "Rar!\x1A\x07\x00", 7},
    {207, "raw", 25, "ARECOYK", 7},
    {208, "rdc", 0, "DSC-Image", 9},
    {209, "reg", 0, "regf", 4},
    {209, "reg", 0, "CREG", 4},
    {210, "res", 0, "\x00\x00\x00\x00 \x00\x00\x00\xFF\xFF\x00\x00\xFF\xFF", 14},
    {211, "rfp", 0, "URL3:ver3:", 10},
    {212, "riff", 0, "RIFF", 4},
    {212, "riff", 0, "RIFX", 4},
    {213, "rlv", 0, "rvl\x00", 4},
    {214, "rm", 0, ".RMF\x00\x00\x00\x12\x00", 9},
    {215, "rns", 0, "Propellerheads Reason Song File", 31},
    {216, "rpm", 0, "\xED\xAB\xEE\xDB\x03", 5},
    {217, "rw2", 0, "IIU\x00", 4},
    {218, "rx2", 0, "CAT ", 4},
    {219, "save", 8, "A\x00""C\x00I\x00I\x00", 8},
    {220, "ses", 0, "COOLNESS", 8},
    {221, "sgcta", 0, "CamBFile\x01\x00\x00\x00\x00\x00\x00\x00", 16},
    {222, "shn", 0, "ajkg\x02", 5},
    {223, "sib", 0, "\x0FSIBELIUS", 9},
    {224, "sit", 0, "7100 3.3D 7100", 14},
    {225, "skd", 0, "AutoSketch drawing database\x0D\x0A", 29},
    {226, "skp", 0, "\xFF\xFE\xFF\x0ES\x00k\x00""e\x00t\x00""c\x00h\x00U\x00p\x00 \x00M\x00o\x00""d\x00""e\x00l\x00", 32},
    {227, "sp3", 0, "\x03\x01\x00\x00\x00\x00\x00\x00", 8},
    {227, "sp3", 0, "\x03\x02\x00\x00\x00\x00\x00\x00", 8},
    {228, "spe", 2996, "gE#\x01", 4},
    {229, "spf", 0, "SPFI\x00\x02\x00\x00""A\x00\x00\x00", 12},
    {230, "sav", 0, "$FL2@(#) SPSS DATA FILE", 23},
    {231, "sqlite", 0, "SQLite format 3\x00", 16},
    {232, "sqm", 0, "MSQMx\x00", 6},
    {233, "stl", 0, "solid ", 6},
    {234, "sit", 0, "StuffIt", 7},
    {235, "swf", 0, "CWS", 3},
    {235, "swf", 0, "FWS", 3},
    {236, "tar", 257, "ustar\x00", 6},
    {236, "tar", 257, "ustar  \x00", 8},
    {237, "tax", 0, "TTFN\x01\x01", 6},
    {238, "tib", 0, "\xB4nhD", 4},
    {238, "tib", 0, "\xCE$\xB9\xA2 \x00\x00", 7},
    {239, "tif", 0, "MM\x00*", 4},
    {239, "tif", 0, "II*\x00", 4},
    {240, "TiVo", 0, "TiVo\x00\x04\x00", 7},
    {241, "torrent", 0, "d8:announce", 11},
    {242, "tph", 0, "#UGC:2 MFG_TOOL_PATH", 20},
    {243, "tpl", 0, "8BTP\x00\x00\x00", 7},
    {244, "ts", 0, "G", 1},
    {244, "ts", 4, "G", 1},
    {245, "ttf", 0, "\x00\x01\x00\x00\x00", 5},
    {248, "tz", 0, "TZif\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20},
    {248, "tz", 0, "TZif2\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20},
    {249, "v2i", 0, "$CAN", 4},
    {250, "vault", 0, "SafeBootEncVol1\x00\x01\x01", 18},
    {251, "vfb", 0, "\x1AWLF10\x03\x00", 8},
    {252, "vdi", 64, "\x7F\x10\xDA\xBE", 4},
    {253, "veg", 0, "riff.", 5},
    {254, "vmdk", 0, "COWD\x01\x00\x00\x00", 8},
    {254, "vmdk", 0, "KDMV\x01\x00\x00\x00", 8},
    {254, "vmdk", 0, "KDMV\x02\x00\x00\x00", 8},
    {255, "vmg", 0, "B\x00""E\x00G\x00I\x00N\x00:\x00V\x00M\x00S\x00G\x00\x0A\x00V\x00""E\x00R\x00S\x00I\x00O\x00N\x00:\x00""1\x00", 40},
    {256, "wallet", 0, "\xBAWALLET\x00", 8},
    {257, "wdp", 0, "II\xBC\x01", 4},
    {258, "wim", 0, "MSWIM\x00\x00\x00", 8},
    {259, "win", 0, "\xEF\xBB\xBFOpera Preferences version 2.", 31},
    {260, "wks", 0, "\x00\x00\x02\x00\x04\x04\x06\x00\x08\x00", 10},
    {260, "wks", 0, "\x00\x00\x1A\x00\x02\x10\x04\x00", 8},
    {261, "wmf", 0, "\xD7\xCD\xC6\x9A\x00\x00", 6},
    {261, "wmf", 0, " EMF\x00\x00", 6},
    {261, "wmf", 0, "\x01\x00\x09\x00\x00\x03", 6},
    {262, "wnk", 0, "RPKWI\x02", 6},
    {263, "woff", 0, "wOFF", 4},
    {264, "wpb", 0, "WPB2\x00\x00\x00\x00", 8},
    {265, "wpd", 0, "\xFFWPC", 4},
    {266, "wtv", 0, "\xB7\xD8\x00 7I\xDA\x11\xA6N\x00\x07\xE9^\xAD\x8D", 16},
    {267, "wv", 0, "wvpk", 4},
    {268, "x3f", 0, "FOVb", 4},
    {269, "xcf", 0, "gimp xcf file", 13},
    {269, "xcf", 0, "gimp xcf v001", 13},
    {269, "xcf", 0, "gimp xcf v002", 13},
    {270, "xfi", 16, ", Fuel Air Spark Technologies   ", 32},
    {271, "xfs", 0, "XFSB", 4},
    {271, "xfs", 0, "XAGF\x00\x00\x00\x01", 8},
    {271, "xfs", 0, "XAGI\x00\x00\x00\x01", 8},
    {271, "xfs", 0, "ABTB\x00\x00\x00\x01", 8},
    {271, "xfs", 0, "ABTC\x00\x00\x00\x01", 8},
    {271, "xfs", 0, "IABT\x00\x00\x00\x01", 8},
    {271, "xfs", 0, "IN", 2},
    {272, "xm", 0, "Extended Module: ", 17},
    {273, "xsv", 20, "BLOCKL\xDC\x1D""d", 9},
    {274, "xpt", 0, "XPCOM\x0ATypeLib\x0D\x0A\x1A", 16},
    {275, "xv", 0, "P7 332\x0A", 7},
    {276, "xz", 0, "\xFD""7zXZ\x00\x00", 7},
    {277, "z2d", 40, "\xC3@", 2},
    {278, "zip", 0, "PK\x03\x04", 4},
    {278, "zip", 0, "PK00PK\x03\x04", 8},
};

// The expected settings of one format. A row is tied to its format by extension and description
// together, and the Settings test uses it once at most.
struct setting {
  const char *extension;
  // Part of the key, needed to tell the two "ext" members apart ("Superblock" and "Filesystem").
  // If a description is reworded in the catalogue, its row here finds no format and the test fails
  // until both texts agree.
  const char *description;
  // Nonzero in three rows: 8192 for "indd", 2048 for "rw2" and 512 for "tar".
  uint64_t header_gap;
  // In bytes. The full 64 bits are needed: "bkf" has 2^64 - 1. "vmdk" has 2^41, one more than the
  // default, so it needs its row although the numbers look alike.
  uint64_t max_size;
  // 0 in five rows: "ctg", "fat", "dsc", the "ext" superblock and "hfsp". This is separate from
  // being enabled, and of these five "dsc" alone is disabled as well.
  int recover;
  // The default state of the flag, which a new session has to start with. 0 marks the formats that
  // are off unless switched on, such as "dbf" and "gsm".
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
  // An ASSERT, because the loop below indexes catalogue_order up to FORMAT_ENABLE_COUNT and would
  // read past the end of a shorter table. Adding a format to the list without a name here stops
  // the test at this line.
  ASSERT_EQ(sizeof(catalogue_order) / sizeof(catalogue_order[0]), (size_t)FORMAT_ENABLE_COUNT);
  for (unsigned i = 0; i < FORMAT_ENABLE_COUNT; i++) {
    // Stops before the next line would read the extension through a null pointer. It also shows
    // that the list has no null entry before its end, where a loop that runs to the terminator
    // would stop early.
    ASSERT_NE(format_enable_list[i].format, nullptr) << i;
    EXPECT_STREQ(format_enable_list[i].format->extension, catalogue_order[i]) << i;
  }
  // The list has one entry more than the count, and its null format marks the end. The same form
  // is used for the small list in checks_of.
  EXPECT_EQ(format_enable_list[FORMAT_ENABLE_COUNT].format, nullptr);
}

TEST(FormatCatalogue, Settings) {
  // One flag for each row of non_default. A row is set when a format takes it, and the rows still
  // unset after the loop are errors.
  std::vector<bool> matched(sizeof(non_default) / sizeof(non_default[0]));
  // A new session's enable list is the catalogue, in its order, each flag at its default.
  carve_session *session = carve_session_new();
  // The session's own list must carry the terminator too, at the same index.
  EXPECT_EQ(session->format_enable_list[FORMAT_ENABLE_COUNT].format, nullptr);
  for (unsigned i = 0; i < FORMAT_ENABLE_COUNT; i++) {
    const format_descriptor_t *f = format_enable_list[i].format;
    // Compares pointers: the session refers to the same descriptors as the catalogue and differs
    // from it in having its own enabled flags.
    EXPECT_EQ(session->format_enable_list[i].format, f) << i;
    // The flag is cast so that both sides of the comparison are unsigned.
    EXPECT_EQ((unsigned)session->format_enable_list[i].enabled, f->enabled_by_default) << f->extension;
    EXPECT_NE(f->description, nullptr);
    // Stays null when the table has no row for this format, which then has to show the defaults.
    const setting *s = nullptr;
    // Searches for the first unused row with the same extension and description. For the member at
    // 83 the extension "ext" fits two rows, and the description decides which of them is taken.
    for (size_t k = 0; k < matched.size(); k++)
      if (!matched[k] && std::strcmp(non_default[k].extension, f->extension) == 0 &&
          std::strcmp(non_default[k].description, f->description) == 0) {
        s = &non_default[k];
        matched[k] = true;
        // One format uses up one row. A row entered twice by mistake therefore stays unmatched and
        // is reported at the end.
        break;
      }
    // Both branches check the same four settings, so a format cannot differ from the defaults
    // unnoticed. A new member with its own size limit fails in the second branch until it gets a
    // row in non_default.
    if (s != nullptr) {
      EXPECT_EQ(f->header_gap, s->header_gap) << f->extension;
      EXPECT_EQ(f->max_size, s->max_size) << f->extension;
      EXPECT_EQ(f->recover, s->recover) << f->extension;
      EXPECT_EQ(f->enabled_by_default, s->enabled) << f->extension;
    } else {
      EXPECT_EQ(f->header_gap, 0u) << f->extension;
      // The default limit, 2^41 - 1 bytes.
      EXPECT_EQ(f->max_size, 2199023255551ULL) << f->extension;
      EXPECT_EQ(f->recover, 1) << f->extension;
      EXPECT_EQ(f->enabled_by_default, 1u) << f->extension;
    }
  }
  // Catches the opposite mistake: a row whose format was removed, renamed or given another
  // description. The loop above cannot see that, as it goes through the formats and not the rows.
  for (size_t k = 0; k < matched.size(); k++)
    EXPECT_TRUE(matched[k]) << non_default[k].extension << " " << non_default[k].description;
  // Reached even when a check fails, since this test uses EXPECT throughout; an ASSERT after the
  // session was made would return early and leak it.
  carve_session_free(session);
}

using registered = std::vector<std::pair<unsigned, std::string>>;

// What one format registers: its checks, collected from the session's index with only it enabled.
registered checks_of(const format_descriptor_t *format) {
  // A session of its own for each call keeps the index free of checks from formats examined
  // before.
  carve_session *session = carve_session_new();
  // One enabled entry and the terminator with a null format. Without the second entry a reader of
  // the list would have nothing to stop at.
  format_enable_t list[] = {{1, format}, {0, nullptr}};
  // Builds the index inside the session and returns the statistics array, which the caller has to
  // free separately.
  format_stats_t *stats = build_format_stats(session, list);
  registered found;
  // The index is three levels deep: a linked list of tables, an array of buckets in each, and a
  // linked list of checks in each bucket. Empty buckets are null and the innermost loop passes
  // over them.
  for (const check_table_t *t = format_index_tables(session); t != nullptr; t = t->next)
    for (const header_check_t *head : t->buckets)
      for (const header_check_t *c = head; c != nullptr; c = c->next) {
        // Each check leads back to its format through its stats entry. With one format enabled,
        // another format here would mean that foreign checks got into the index.
        EXPECT_EQ(c->stats->format, format);
        EXPECT_NE(c->header_check, nullptr) << format->extension;
        // The string is built with an explicit length so that zero bytes are kept: the two zeros
        // of "eCryptfs" become a string of length 2, not an empty one.
        found.emplace_back(c->offset, std::string(reinterpret_cast<const char *>(c->value), c->length));
      }
  // The order matters: the checks hold pointers into stats, and the index is reached through the
  // session. So the index is released first, while both still exist, and the session last.
  free_format_index(session);
  eng_free(stats);
  carve_session_free(session);
  // The walk yields the checks in table and bucket order, which has nothing to do with the order
  // of the signature rows. Sorting by offset and then by bytes makes the two lists comparable; the
  // expected list is sorted the same way.
  std::sort(found.begin(), found.end());
  return found;
}

TEST(FormatCatalogue, EveryMemberRegistersExactlyItsSignatures) {
  // One list for each enable-list position. Those of "custom", "tx?" and "txt" stay empty, as the
  // table has no rows for positions 0, 246 and 247.
  std::vector<registered> expected(FORMAT_ENABLE_COUNT);
  for (const signature &s : signatures) {
    // Guards the two lines below, which use the position as an index.
    ASSERT_LT(s.position, FORMAT_ENABLE_COUNT);
    // Finds rows left behind when positions shift. It cannot tell 83 from 84, both named "ext";
    // rows swapped between those two show up in the comparison of the lists instead.
    ASSERT_STREQ(format_enable_list[s.position].format->extension, s.extension) << s.position;
    expected[s.position].emplace_back(s.offset, std::string(s.bytes, s.length));
  }
  for (unsigned i = 0; i < FORMAT_ENABLE_COUNT; i++) {
    const format_descriptor_t *f = format_enable_list[i].format;
    const std::string ext = f->extension;
    // Skips by extension, which is unambiguous for these three names.
    if (ext == "custom" || ext == "tx?" || ext == "txt")
      continue;
    // A member without rows must fail here. Otherwise a format that registers nothing would be
    // compared with an empty list and pass.
    ASSERT_FALSE(expected[i].empty()) << ext;
    ASSERT_NE(f->register_checks, nullptr) << ext;
    // Sorts pairs of offset and bytes, as checks_of does. For "dat" this puts the two signatures
    // at offset 0 before the ones at 4 and 10.
    std::sort(expected[i].begin(), expected[i].end());
    // The whole lists are compared, so a missing signature, an extra one and one registered twice
    // all fail, as does a right signature at a wrong offset.
    EXPECT_EQ(checks_of(f), expected[i]) << ext << " at " << i;
  }
}

// Every member's checks on its signature followed by random bytes: they read only inside their
// buffers (the sanitizer builds run this) and, for one- and two-byte signatures, which random data
// carries at one block in 256 or 65,536, they refuse. Longer signatures may stand alone for members
// whose layout says nothing more.
TEST(FormatCatalogue, SignatureFollowedByRandomBytes) {
  // The fixed seed makes a failure repeatable. One generator serves the whole table, so adding or
  // removing a row changes the random bytes of the rows after it and can bring out a failure in a
  // member that was not touched.
  std::mt19937 rng(4101);
  for (const signature &s : signatures) {
    const format_descriptor_t *f = format_enable_list[s.position].format;
    // Counted for each signature over its 12 trials, so a message names the row that was accepted
    // and not merely the format.
    unsigned accepted = 0;
    for (int trial = 0; trial < 12; trial++) {
      // At least 1024 random bytes follow the signature. For "iso" that gives 32768 + 6 + 1024 =
      // 33798 bytes; the next highest offset, 2996 for "spe", needs 4024 and so still fits in the
      // minimum of 4096.
      bytes b(std::max<size_t>(4096, s.offset + s.length + 1024)); // iso's is at 32768
      for (uint8_t &c : b)
        c = (uint8_t)rng();
      // Has to come after the random fill, which would overwrite the signature. memcpy with the
      // stored length also copies the zero bytes.
      std::memcpy(b.data() + s.offset, s.bytes, s.length);
      // Even trials use blocks of 512 bytes and odd ones 4096, six of each for every signature.
      const unsigned blocksize = trial % 2 == 0 ? 512 : 4096;
      const handler_outcome o = run_handler(*f, b, {.blocksize = blocksize, .fill = FILL_RANDOM, .fill_length = 16384});
      // A trial counts as accepted when the outcome carries an extension, however the candidate
      // ended.
      accepted += !o.extension.empty();
    }
    // Rows of three or more bytes are not judged here, but their trials still run the checks over
    // random data, which is what a sanitizer build needs to notice a bad read.
    if (s.length < 3) {
      EXPECT_EQ(accepted, 0u) << s.extension << " signature of " << s.length << " bytes at " << s.offset;
    }
  }
}

// Compares the descriptors by address, since extensions repeat among different members. With 279
// formats that is 279 * 278 / 2 = 38781 pairs, and a failure prints the two positions that hold
// the same descriptor.
TEST(FormatCatalogue, DescriptorsAreDistinct) {
  for (unsigned i = 0; i < FORMAT_ENABLE_COUNT; i++)
    for (unsigned j = i + 1; j < FORMAT_ENABLE_COUNT; j++)
      EXPECT_NE(format_enable_list[i].format, format_enable_list[j].format) << i << " " << j;
}

TEST(FormatCatalogue, CustomSignaturesComeFirst) {
  // 50 MiB, the value of the "jpg" row in non_default, read here from the descriptor itself and
  // not through the enable list.
  EXPECT_EQ(format_jpg.max_size, 52428800u);
  EXPECT_NE(format_jpg.register_checks, nullptr);
  // The signature test skips "custom" before it looks at register_checks, so the pointer is
  // checked here.
  EXPECT_NE(format_custom.register_checks, nullptr);
  EXPECT_STREQ(format_custom.description, "Own custom signatures");
  // Position 0 matters beyond the order of names: the signature rows start at position 1 and count
  // on from there.
  EXPECT_STREQ(format_enable_list[0].format->extension, "custom");
}

} // namespace
