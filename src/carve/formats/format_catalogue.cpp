// Descriptors of the formats whose handlers are not written yet: their settings are final, they
// register no header check. Moving one into its own file_<name>.cpp gives it its checks.
#include "carve/formats/format_list.h"

const format_descriptor_t format_ab = {.extension = "ab", .description = "Android backup / AddressBook"};
const format_descriptor_t format_gho = {.extension = "gho", .description = "Symantec Ghost image"};
const format_descriptor_t format_prc = {.extension = "prc", .description = "Palm resource file"};
const format_descriptor_t format_prt = {.extension = "prt", .description = "Unigraphics/NX part"};
const format_descriptor_t format_psf = {.extension = "psf", .description = "Print Shop document"};
const format_descriptor_t format_pst = {.extension = "pst", .description = "Outlook (pst/ost)"};
const format_descriptor_t format_ptb = {.extension = "ptb", .description = "PowerTab", .max_size = 10485760ULL};
const format_descriptor_t format_ptf = {.extension = "ptf", .description = "Pro Tools session"};
const format_descriptor_t format_pyc = {.extension = "pyc", .description = "Python byte code"};
const format_descriptor_t format_pzf = {.extension = "pzf", .description = "PC Paintbrush / PCF graphics"};
const format_descriptor_t format_pzh = {.extension = "pzh", .description = "Presto house planner"};
const format_descriptor_t format_qbb = {.extension = "qbb", .description = "QuickBooks backup"};
const format_descriptor_t format_qdf = {.extension = "qdf", .description = "Quicken data file"};
const format_descriptor_t format_qkt = {
    .extension = "qkt",
    .description = "Apple QuickTake 100",
    .max_size = 1073741824ULL};
const format_descriptor_t format_qxd = {.extension = "qxd", .description = "QuarkXpress Document"};
const format_descriptor_t format_ra = {.extension = "ra", .description = "Real Audio"};
const format_descriptor_t format_reg = {.extension = "reg", .description = "Windows Registry"};
const format_descriptor_t format_res = {.extension = "res", .description = "Windows resource file"};
const format_descriptor_t format_rfp = {.extension = "rfp", .description = "Rainbow/ RFP picture"};
const format_descriptor_t format_rlv = {.extension = "rlv", .description = "RLV video"};
const format_descriptor_t format_rm = {.extension = "rm", .description = "RealMedia"};
const format_descriptor_t format_rns = {.extension = "rns", .description = "Propellerheads Reason Song File"};
const format_descriptor_t format_rpm = {.extension = "rpm", .description = "RPM package"};
const format_descriptor_t format_rx2 = {.extension = "rx2", .description = "Propellerheads REX2 loop"};
const format_descriptor_t format_save = {.extension = "save", .description = "Saved game file"};
const format_descriptor_t format_ses = {.extension = "ses", .description = "Cool Edit session"};
const format_descriptor_t format_sgcta = {.extension = "sgcta", .description = "Camtasia / CamBFile"};
const format_descriptor_t format_shn = {.extension = "shn", .description = "Shorten audio"};
const format_descriptor_t format_sib = {.extension = "sib", .description = "Sibelius score"};
const format_descriptor_t format_sit_3d = {.extension = "sit", .description = "SIT archive (7100 3.3D)"};
const format_descriptor_t format_skd = {.extension = "skd", .description = "AutoSketch drawing"};
const format_descriptor_t format_skp = {.extension = "skp", .description = "SketchUp", .max_size = 10485760ULL};
const format_descriptor_t format_sp3 = {.extension = "sp3", .description = "SPSS / SP3 data file"};
const format_descriptor_t format_spe = {.extension = "spe", .description = "Princeton Instruments SPE image"};
const format_descriptor_t format_spf = {.extension = "spf", .description = "StorageCraft ShadowProtect image"};
const format_descriptor_t format_sit = {.extension = "sit", .description = "StuffIt archive"};
