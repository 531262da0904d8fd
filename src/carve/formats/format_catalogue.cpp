// Descriptors of the formats whose handlers are not written yet: their settings are final, they
// register no header check. Moving one into its own file_<name>.cpp gives it its checks.
#include "carve/formats/format_list.h"

const format_descriptor_t format_1cd = {.extension = "1cd", .description = "1C:Enterprise database"};
const format_descriptor_t format_3dm = {.extension = "3dm", .description = "Rhino / openNURBS 3D model"};
const format_descriptor_t format_7z = {.extension = "7z", .description = "7zip archive file"};
const format_descriptor_t format_DB = {.extension = "DB", .description = "Berkeley DB (big-endian) / Palm database"};
const format_descriptor_t format_a = {.extension = "a", .description = "Unix static library (ar archive)"};
const format_descriptor_t format_abr = {.extension = "abr", .description = "Adobe Brush", .max_size = 104857600ULL};
const format_descriptor_t format_acb = {
    .extension = "acb",
    .description = "Adobe Color Book",
    .max_size = 104857600ULL};
const format_descriptor_t format_accdb = {.extension = "accdb", .description = "Microsoft Access 2007 database"};
const format_descriptor_t format_ace = {.extension = "ace", .description = "ACE archive"};
const format_descriptor_t format_ab = {.extension = "ab", .description = "Android backup / AddressBook"};
const format_descriptor_t format_ado = {.extension = "ado", .description = "Adobe Duotone options"};
const format_descriptor_t format_ahn = {.extension = "ahn", .description = "Ahnenblatt genealogy"};
const format_descriptor_t format_aif = {.extension = "aif", .description = "Audio Interchange File Format"};
const format_descriptor_t format_all = {
    .extension = "all",
    .description = "Cubase Song file: .all",
    .max_size = 52428800ULL};
const format_descriptor_t format_als = {
    .extension = "als",
    .description = "Ableton Live Sets",
    .max_size = 104857600ULL};
const format_descriptor_t format_amd = {.extension = "amd", .description = "Alphacam / Licom-APS drawing"};
const format_descriptor_t format_amr = {.extension = "amr", .description = "Adaptive Multi-Rate audio"};
const format_descriptor_t format_apa = {.extension = "apa", .description = "Apa document (com.apa)"};
const format_descriptor_t format_ape = {.extension = "ape", .description = "Monkey's Audio compressed format"};
const format_descriptor_t format_apple = {.extension = "apple", .description = "AppleSingle/AppleDouble"};
const format_descriptor_t format_ari = {.extension = "ari", .description = "ARRIRAW image"};
const format_descriptor_t format_arj = {.extension = "arj", .description = "ARJ archive", .max_size = 2147483647ULL};
const format_descriptor_t format_asf = {
    .extension = "asf",
    .description = "ASF, WMA, WMV: Advanced Streaming Format used for Audio/Video"};
const format_descriptor_t format_asl = {.extension = "asl", .description = "Adobe Styles Library"};
const format_descriptor_t format_asm = {.extension = "asm", .description = "Unigraphics/NX assembly"};
const format_descriptor_t format_atd = {.extension = "atd", .description = "Absolute Database"};
const format_descriptor_t format_au = {.extension = "au", .description = "Sun/NeXT audio data"};
const format_descriptor_t format_axx = {.extension = "axx", .description = "AxCrypt encrypted file"};
const format_descriptor_t format_bac = {.extension = "bac", .description = "Bacula backup volume"};
const format_descriptor_t format_db = {.extension = "db", .description = "Berkeley DB (little-endian) / Btrieve"};
const format_descriptor_t format_bim = {.extension = "bim", .description = "Bimmer/professional disc image"};
const format_descriptor_t format_binvox = {.extension = "binvox", .description = "binvox voxel model"};
const format_descriptor_t format_bkf = {
    .extension = "bkf",
    .description = "MS Backup file",
    .max_size = 18446744073709551615ULL};
const format_descriptor_t format_blend = {.extension = "blend", .description = "Blender 3D scene"};
const format_descriptor_t format_bmp = {.extension = "bmp", .description = "BMP bitmap image"};
const format_descriptor_t format_bz2 = {.extension = "bz2", .description = "bzip2 compressed data"};
const format_descriptor_t format_cab = {.extension = "cab", .description = "Microsoft Cabinet archive"};
const format_descriptor_t format_caf = {.extension = "caf", .description = "Apple Core Audio Format"};
const format_descriptor_t format_cam = {
    .extension = "cam",
    .description = "Casio QV Digital Camera Image",
    .max_size = 10485760ULL};
const format_descriptor_t format_catdrawing = {.extension = "catdrawing", .description = "CATIA drawing"};
const format_descriptor_t format_cdt = {.extension = "cdt", .description = "CorelDRAW template / Concept document"};
const format_descriptor_t format_chm = {.extension = "chm", .description = "Microsoft Compiled HTML Help"};
const format_descriptor_t format_class = {.extension = "class", .description = "Java compiled class"};
const format_descriptor_t format_comicdoc = {.extension = "comicdoc", .description = "Comic Life document"};
const format_descriptor_t format_cp_ = {.extension = "cp_", .description = "Microsoft compressed file (compress.exe)"};
const format_descriptor_t format_cow = {.extension = "cow", .description = "QEMU copy-on-write disk image"};
const format_descriptor_t format_crw = {.extension = "crw", .description = "Canon raw picture"};
const format_descriptor_t format_csh = {.extension = "csh", .description = "Photoshop custom shapes"};
const format_descriptor_t format_ctg = {
    .extension = "ctg",
    .description = "Canon catalog",
    .max_size = 4634ULL,
    .recover = 0};
const format_descriptor_t format_cwk = {.extension = "cwk", .description = "AppleWorks", .max_size = 209715200ULL};
const format_descriptor_t format_d2s = {.extension = "d2s", .description = "Diablo II saved game"};
const format_descriptor_t format_dad = {.extension = "dad", .description = "Dahua surveillance video"};
const format_descriptor_t format_dar = {.extension = "dar", .description = "DAR (Disk ARchive)"};
const format_descriptor_t format_dat = {
    .extension = "dat",
    .description = "IE History, Glavna Knjiga account data",
    .max_size = 2097152ULL};
const format_descriptor_t format_dbf = {
    .extension = "dbf",
    .description = "DBase 3, prone to false positive",
    .enabled_by_default = 0};
const format_descriptor_t format_dbn = {.extension = "dbn", .description = "Micrografx Designer / DBN file"};
const format_descriptor_t format_dcm = {.extension = "dcm", .description = "DICOM medical image"};
const format_descriptor_t format_ddf = {.extension = "ddf", .description = "Btrieve / Pervasive data definition file"};
const format_descriptor_t format_dex = {.extension = "dex", .description = "Dalvik executable"};
const format_descriptor_t format_diskimage = {.extension = "diskimage", .description = "Apple disk image (SPCI)"};
const format_descriptor_t format_fat = {.extension = "fat", .description = "FAT subdirectory", .recover = 0};
const format_descriptor_t format_djv = {.extension = "djv", .description = "DjVu", .max_size = 209715200ULL};
const format_descriptor_t format_dmp = {.extension = "dmp", .description = "Oracle export dump"};
const format_descriptor_t format_drw = {.extension = "drw", .description = "Unigraphics/NX drawing"};
const format_descriptor_t format_dpx = {
    .extension = "dpx",
    .description = "Cineon image file/SMTPE DPX",
    .max_size = 10485760ULL};
const format_descriptor_t format_ds2 = {.extension = "ds2", .description = "Olympus DSS Pro dictation"};
const format_descriptor_t format_dsc = {
    .extension = "dsc",
    .description = "Nikon dsc",
    .max_size = 1048576ULL,
    .recover = 0,
    .enabled_by_default = 0};
const format_descriptor_t format_dss = {.extension = "dss", .description = "Digital Speech Standard dictation"};
const format_descriptor_t format_dta = {.extension = "dta", .description = "SPSS", .enabled_by_default = 0};
const format_descriptor_t format_dump = {
    .extension = "dump",
    .description = "Dump/Restore archive",
    .max_size = 8589934591ULL};
const format_descriptor_t format_dv = {.extension = "dv", .description = "DV digital video"};
const format_descriptor_t format_dwg = {.extension = "dwg", .description = "AutoCAD", .max_size = 20971520ULL};
const format_descriptor_t format_dxf = {.extension = "dxf", .description = "Drawing Interchange File Format"};
const format_descriptor_t format_e01 = {.extension = "e01", .description = "Expert Witness disk image"};
const format_descriptor_t format_eCryptfs = {.extension = "eCryptfs", .description = "eCryptfs encrypted file"};
const format_descriptor_t format_edb = {.extension = "edb", .description = "Exchange / Windows search database (ESE)"};
const format_descriptor_t format_elf = {
    .extension = "elf",
    .description = "Executable and Linking Format",
    .max_size = 10485760ULL};
const format_descriptor_t format_emf = {.extension = "emf", .description = "Windows Enhanced Metafile"};
const format_descriptor_t format_evt = {.extension = "evt", .description = "Windows event log"};
const format_descriptor_t format_exe = {.extension = "exe", .description = "MS Windows executable"};
const format_descriptor_t format_exs = {.extension = "exs", .description = "Apple Logic", .max_size = 1048576ULL};
const format_descriptor_t format_ext2_sb = {
    .extension = "ext",
    .description = "ext2/ext3/ext4 Superblock",
    .recover = 0};
const format_descriptor_t format_ext2_fs = {
    .extension = "ext",
    .description = "ext2/ext3/ext4 Filesystem",
    .max_size = 0ULL,
    .enabled_by_default = 0};
const format_descriptor_t format_fbf = {.extension = "fbf", .description = "Symantec backup (fbf)"};
const format_descriptor_t format_fbk = {.extension = "fbk", .description = "Navision backup"};
const format_descriptor_t format_fcp = {.extension = "fcp", .description = "Final Cut Pro project"};
const format_descriptor_t format_fcs = {.extension = "fcs", .description = "Flow Cytometry Standard"};
const format_descriptor_t format_fdb = {.extension = "fdb", .description = "Firebird/InterBase database"};
const format_descriptor_t format_fds = {
    .extension = "fds",
    .description = "fwNES Disk Image (with header)",
    .enabled_by_default = 0};
const format_descriptor_t format_fh10 = {.extension = "fh10", .description = "FreeHand 10"};
const format_descriptor_t format_fh5 = {.extension = "fh5", .description = "FreeHand 5"};
const format_descriptor_t format_sparseimage = {
    .extension = "sparseimage",
    .description = "Mac OS X encrypted sparse image"};
const format_descriptor_t format_fits = {.extension = "fits", .description = "Flexible Image Transport System"};
const format_descriptor_t format_flac = {.extension = "flac", .description = "FLAC audio", .max_size = 1572864000ULL};
const format_descriptor_t format_flp = {.extension = "flp", .description = "FL Studio project"};
const format_descriptor_t format_flv = {.extension = "flv", .description = "Macromedia", .max_size = 209715200ULL};
const format_descriptor_t format_fob = {.extension = "fob", .description = "Microsoft Dynamics NAV object"};
const format_descriptor_t format_fp5 = {.extension = "fp5", .description = "FileMaker Pro 5"};
const format_descriptor_t format_fp7 = {.extension = "fp7", .description = "FileMaker Pro 7"};
const format_descriptor_t format_freeway = {.extension = "freeway", .description = "Freeway Pro document"};
const format_descriptor_t format_frm = {.extension = "frm", .description = "Unigraphics/NX drawing form"};
const format_descriptor_t format_fs = {.extension = "fs", .description = "Zope", .max_size = 209715200ULL};
const format_descriptor_t format_fwd = {.extension = "fwd", .description = "Garmin / Frwd training data"};
const format_descriptor_t format_gam = {.extension = "gam", .description = "Gambit save game"};
const format_descriptor_t format_gct = {.extension = "gct", .description = "GEN2 XFI configuration"};
const format_descriptor_t format_gho = {.extension = "gho", .description = "Symantec Ghost image"};
const format_descriptor_t format_gif = {.extension = "gif", .description = "Graphic Interchange Format"};
const format_descriptor_t format_gm6 = {.extension = "gm6", .description = "Game Maker 6 project"};
const format_descriptor_t format_gp5 = {.extension = "gp5", .description = "Guitar Pro 5"};
const format_descriptor_t format_gpg = {.extension = "gpg", .description = "OpenPGP/GPG (Partial support)"};
const format_descriptor_t format_gsm = {
    .extension = "gsm",
    .description = "Group Speciale Mobile GSM 06.10",
    .enabled_by_default = 0};
const format_descriptor_t format_gz = {.extension = "gz", .description = "gzip compressed data"};
const format_descriptor_t format_hdf = {
    .extension = "hdf",
    .description = "Hierarchical Data Format 4",
    .max_size = 2147483647ULL};
const format_descriptor_t format_hds = {.extension = "hds", .description = "Parallels disk image"};
const format_descriptor_t format_hfsp = {
    .extension = "hfsp",
    .description = "HFS+/HFSX",
    .max_size = 2048ULL,
    .recover = 0};
const format_descriptor_t format_hr9 = {.extension = "hr9", .description = "Heredis genealogy"};
const format_descriptor_t format_http = {.extension = "http", .description = "HTTP Cache", .enabled_by_default = 0};
const format_descriptor_t format_icc = {.extension = "icc", .description = "ICC colour profile"};
const format_descriptor_t format_ico = {.extension = "ico", .description = "Windows icon"};
const format_descriptor_t format_idx = {.extension = "idx", .description = "Thunderbird / Outlook Express index"};
const format_descriptor_t format_ifo = {.extension = "ifo", .description = "DVD video information"};
const format_descriptor_t format_imb = {.extension = "imb", .description = "IncrediMail"};
const format_descriptor_t format_indd = {.extension = "indd", .description = "InDesign File", .header_gap = 8192};
const format_descriptor_t format_info = {.extension = "info", .description = "ZoneAlarm / zbex info file"};
const format_descriptor_t format_iso = {.extension = "iso", .description = "ISO 9660 CD-ROM image"};
const format_descriptor_t format_it = {.extension = "it", .description = "Impulse Tracker module"};
const format_descriptor_t format_itu = {.extension = "itu", .description = "iTunes database"};
const format_descriptor_t format_kdb = {.extension = "kdb", .description = "KeePass 1.x database"};
const format_descriptor_t format_kdbx = {.extension = "kdbx", .description = "KeePass 2.x database"};
const format_descriptor_t format_ldf = {.extension = "ldf", .description = "Microsoft SQL Server log"};
const format_descriptor_t format_lit = {.extension = "lit", .description = "Microsoft Reader ebook"};
const format_descriptor_t format_logic = {.extension = "logic", .description = "Apple Logic project"};
const format_descriptor_t format_lnk = {.extension = "lnk", .description = "MS Windows shortcut"};
const format_descriptor_t format_lso = {.extension = "lso", .description = "Logic song"};
const format_descriptor_t format_luks = {.extension = "luks", .description = "LUKS encrypted volume"};
const format_descriptor_t format_lxo = {.extension = "lxo", .description = "Luxology modo scene"};
const format_descriptor_t format_lzh = {.extension = "lzh", .description = "LHarc/LHA archive"};
const format_descriptor_t format_lzo = {.extension = "lzo", .description = "lzop compressed data"};
const format_descriptor_t format_m2ts = {.extension = "m2ts", .description = "Blu-ray MPEG-2 transport stream"};
const format_descriptor_t format_mat = {.extension = "mat", .description = "Matlab", .max_size = 10485760ULL};
const format_descriptor_t format_max = {.extension = "max", .description = "3D Studio Max scene"};
const format_descriptor_t format_mb = {.extension = "mb", .description = "Maya binary scene"};
const format_descriptor_t format_mcd = {.extension = "mcd", .description = "VectorWorks document"};
const format_descriptor_t format_mdb = {.extension = "mdb", .description = "Microsoft Access database"};
const format_descriptor_t format_mdf = {.extension = "mdf", .description = "Microsoft SQL Server database"};
const format_descriptor_t format_mfa = {.extension = "mfa", .description = "Multimedia Fusion project"};
const format_descriptor_t format_mfg = {.extension = "mfg", .description = "Unigraphics/NX manufacturing assembly"};
const format_descriptor_t format_mid = {
    .extension = "mid",
    .description = "MIDI Musical Instrument Digital Interface",
    .max_size = 52428800ULL};
const format_descriptor_t format_mig = {.extension = "mig", .description = "Mindjet/MIG data"};
const format_descriptor_t format_mk5 = {.extension = "mk5", .description = "MarkFive image"};
const format_descriptor_t format_mkv = {.extension = "mkv", .description = "Matroska/WebM/EBML"};
const format_descriptor_t format_mlv = {.extension = "mlv", .description = "Magic Lantern video"};
const format_descriptor_t format_mobi = {.extension = "mobi", .description = "Mobipocket ebook"};
const format_descriptor_t format_mpg = {.extension = "mpg", .description = "MPEG video"};
const format_descriptor_t format_mrw = {.extension = "mrw", .description = "Minolta raw picture"};
const format_descriptor_t format_mus = {.extension = "mus", .description = "Finale music score"};
const format_descriptor_t format_myo = {.extension = "myo", .description = "MYO/MovieMaker project"};
const format_descriptor_t format_MYI = {.extension = "MYI", .description = "MySQL (myi/frm)", .max_size = 0ULL};
const format_descriptor_t format_mxf = {.extension = "mxf", .description = "Material Exchange Format"};
const format_descriptor_t format_nds = {.extension = "nds", .description = "Nintendo DS ROM image"};
const format_descriptor_t format_nes = {
    .extension = "nes",
    .description = "iNES/iNES 2.0 ROM image",
    .enabled_by_default = 0};
const format_descriptor_t format_njx = {.extension = "njx", .description = "NJStar document"};
const format_descriptor_t format_nk2 = {
    .extension = "nk2",
    .description = "Outlook Nickfile",
    .max_size = 104857600ULL};
const format_descriptor_t format_nsf = {.extension = "nsf", .description = "Lotus Notes database"};
const format_descriptor_t format_oci = {.extension = "oci", .description = "OPIM / Oracle instance data"};
const format_descriptor_t format_ogg = {.extension = "ogg", .description = "OGG audio"};
const format_descriptor_t format_one = {.extension = "one", .description = "Microsoft OneNote"};
const format_descriptor_t format_orf = {.extension = "orf", .description = "Olympus raw picture"};
const format_descriptor_t format_paf = {.extension = "paf", .description = "Personal Ancestral File"};
const format_descriptor_t format_pap = {.extension = "pap", .description = "Papyrus word file", .max_size = 1048576ULL};
const format_descriptor_t format_par2 = {.extension = "par2", .description = "Parchive recovery set"};
const format_descriptor_t format_pcap = {.extension = "pcap", .description = "tcpdump packet capture"};
const format_descriptor_t format_pct = {.extension = "pct", .description = "Macintosh PICT picture"};
const format_descriptor_t format_pcx = {.extension = "pcx", .description = "PCX bitmap image"};
const format_descriptor_t format_pds = {.extension = "pds", .description = "PDS planetary data"};
const format_descriptor_t format_pfx = {.extension = "pfx", .description = "PKCS#12 certificate store"};
const format_descriptor_t format_plist = {.extension = "plist", .description = "Apple binary property list"};
const format_descriptor_t format_plt = {.extension = "plt", .description = "Gerber plot file"};
const format_descriptor_t format_png = {
    .extension = "png",
    .description = "Portable/JPEG/Multiple-Image Network Graphics"};
const format_descriptor_t format_pnm = {.extension = "pnm", .description = "Portable anymap image"};
const format_descriptor_t format_ps = {.extension = "ps", .description = "PostScript document"};
const format_descriptor_t format_psb = {.extension = "psb", .description = "Adobe Photoshop large document"};
const format_descriptor_t format_psd = {.extension = "psd", .description = "Adobe Photoshop Image"};
const format_descriptor_t format_psp = {.extension = "psp", .description = "Paint Shop Pro Image File"};
const format_descriptor_t format_r3d = {.extension = "r3d", .description = "RED digital camera raw video"};
const format_descriptor_t format_raf = {.extension = "raf", .description = "Fujifilm raw picture"};
const format_descriptor_t format_rar = {.extension = "rar", .description = "Rar archive"};
const format_descriptor_t format_raw = {.extension = "raw", .description = "Contax/Kyocera raw picture"};
const format_descriptor_t format_rdc = {.extension = "rdc", .description = "Rollei raw picture"};
const format_descriptor_t format_rw2 = {.extension = "rw2", .description = "Panasonic/Leica RAW", .header_gap = 2048};
const format_descriptor_t format_sav = {.extension = "sav", .description = "SPSS saved data"};
const format_descriptor_t format_sqlite = {.extension = "sqlite", .description = "SQLite"};
const format_descriptor_t format_sqm = {
    .extension = "sqm",
    .description = "Windows Live Messenger Log File",
    .max_size = 104857600ULL};
const format_descriptor_t format_stl = {.extension = "stl", .description = "STL 3D model (ASCII)"};
const format_descriptor_t format_swf = {.extension = "swf", .description = "Macromedia Flash"};
const format_descriptor_t format_tar = {.extension = "tar", .description = "tar archive", .header_gap = 512};
const format_descriptor_t format_tax = {.extension = "tax", .description = "Turbo Tax", .max_size = 104857600ULL};
const format_descriptor_t format_tib = {.extension = "tib", .description = "Acronis True Image backup"};
const format_descriptor_t format_tif = {
    .extension = "tif",
    .description = "Tag Image File Format and some raw file formats (pef/nef/dcr/sr2/cr2)",
    .max_size = 104857600ULL};
const format_descriptor_t format_TiVo = {.extension = "TiVo", .description = "TiVo video"};
const format_descriptor_t format_torrent = {.extension = "torrent", .description = "BitTorrent metainfo"};
const format_descriptor_t format_tph = {.extension = "tph", .description = "Unigraphics/NX tool path"};
const format_descriptor_t format_tpl = {.extension = "tpl", .description = "Photoshop tool presets"};
const format_descriptor_t format_ts = {
    .extension = "ts",
    .description = "MPEG transport stream (TS)",
    .enabled_by_default = 0};
const format_descriptor_t format_ttf = {.extension = "ttf", .description = "TrueType font"};
const format_descriptor_t format_tz = {.extension = "tz", .description = "Time zone information"};
const format_descriptor_t format_v2i = {.extension = "v2i", .description = "Norton Ghost / Drive image (v2i)"};
const format_descriptor_t format_vault = {.extension = "vault", .description = "SafeBoot encrypted volume"};
const format_descriptor_t format_vfb = {.extension = "vfb", .description = "FontLab font"};
const format_descriptor_t format_vdi = {.extension = "vdi", .description = "VirtualBox disk image"};
const format_descriptor_t format_veg = {.extension = "veg", .description = "Sony Vegas project"};
const format_descriptor_t format_vmdk = {.extension = "vmdk", .description = "VMWare", .max_size = 2199023255552ULL};
const format_descriptor_t format_vmg = {.extension = "vmg", .description = "Nokia message (vmg)"};
const format_descriptor_t format_wallet = {
    .extension = "wallet",
    .description = "Armory bitcoin wallet",
    .max_size = 10485760ULL};
const format_descriptor_t format_wdp = {.extension = "wdp", .description = "JPEG XR / HD Photo"};
const format_descriptor_t format_wim = {.extension = "wim", .description = "Windows imaging format"};
const format_descriptor_t format_win = {.extension = "win", .description = "Opera preferences"};
const format_descriptor_t format_wks = {.extension = "wks", .description = "Lotus 1-2-3 / Works spreadsheet"};
const format_descriptor_t format_wmf = {
    .extension = "wmf",
    .description = "Microsoft Windows Metafile",
    .max_size = 52428800ULL};
const format_descriptor_t format_wnk = {.extension = "wnk", .description = "Wink tutorial"};
const format_descriptor_t format_woff = {.extension = "woff", .description = "Web Open Font Format"};
const format_descriptor_t format_wpb = {.extension = "wpb", .description = "WordPerfect backup"};
const format_descriptor_t format_wpd = {.extension = "wpd", .description = "WordPerfect document"};
const format_descriptor_t format_wtv = {.extension = "wtv", .description = "Windows Recorded TV"};
const format_descriptor_t format_wv = {
    .extension = "wv",
    .description = "WavPack, Hybrid Lossless Wavefile Compressor",
    .max_size = 104857600ULL};
const format_descriptor_t format_x3f = {.extension = "x3f", .description = "Sigma raw picture"};
const format_descriptor_t format_xcf = {.extension = "xcf", .description = "Gimp XCF File", .max_size = 1073741824ULL};
const format_descriptor_t format_xfi = {.extension = "xfi", .description = "Fuel Air Spark Technologies xfi"};
const format_descriptor_t format_xfs = {.extension = "xfs", .description = "xfs structure", .max_size = 0ULL};
const format_descriptor_t format_xm = {.extension = "xm", .description = "FastTracker 2 extended module"};
const format_descriptor_t format_xsv = {.extension = "xsv", .description = "XenServer virtual disk"};
const format_descriptor_t format_xpt = {.extension = "xpt", .description = "XPCOM type library"};
const format_descriptor_t format_xv = {.extension = "xv", .description = "xv thumbnail"};
const format_descriptor_t format_xz = {.extension = "xz", .description = "xz compressed data"};
const format_descriptor_t format_z2d = {.extension = "z2d", .description = "ZX Spectrum / Z2D image"};
