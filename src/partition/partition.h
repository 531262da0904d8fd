// Partition records, partition lists and the table-type registry.
#pragma once

#include <cstdint>
#include <string>

#include "disk/disk.h"

// File-system kinds found by recognition.
enum upart_kind : int {
  UP_UNKNOWN = 0,
  UP_BEFS = 1,
  UP_BTRFS = 2,
  UP_CRAMFS = 3,
  UP_EXFAT = 4,
  UP_EXT2 = 5,
  UP_EXT3 = 6,
  UP_EXT4 = 7,
  UP_FAT12 = 9,
  UP_FAT16 = 10,
  UP_FAT32 = 11,
  UP_FATX = 12,
  UP_FREEBSD = 13,
  UP_GFS2 = 14,
  UP_HFS = 15,
  UP_HFSP = 16,
  UP_HFSX = 17,
  UP_HPFS = 18,
  UP_ISO = 19,
  UP_JFS = 20,
  UP_SWAP = 21,
  UP_SWAP2 = 22,
  UP_SWAP_8K = 23,
  UP_SWAP2_8K = 24,
  UP_SWAP2_8K_BE = 25,
  UP_LUKS = 26,
  UP_LVM = 27,
  UP_LVM2 = 28,
  UP_MD = 29,
  UP_MD1 = 30,
  UP_NETWARE = 31,
  UP_NTFS = 32,
  UP_OPENBSD = 33,
  UP_OS2MB = 34,
  UP_REISER35 = 35,
  UP_REISER36 = 36,
  UP_REISER3X = 37,
  UP_REISER4 = 38,
  UP_SUN = 39,
  UP_SYSV4 = 40,
  UP_UFS = 41,
  UP_UFS2 = 42,
  UP_UFS_LE = 43,
  UP_UFS2_LE = 44,
  UP_VMFS = 45,
  UP_WBFS = 46,
  UP_XFS = 47,
  UP_XFS2 = 48,
  UP_XFS3 = 49,
  UP_XFS4 = 50,
  UP_ZFS = 51,
};

// Name of a kind ("FAT32", "NTFS", ...); null for a kind without a name entry.
const char *upart_type_name(int kind);

enum part_status : int {
  STATUS_DELETED = 0,
  STATUS_PRIM = 1,
  STATUS_PRIM_BOOT = 2,
  STATUS_LOG = 3,
  STATUS_EXT = 4,
  STATUS_EXT_IN_EXT = 5,
};

// One-letter mark of a status: "D", "P", "*", "L", "E", "X"; blank for any other.
char status_mark(int status);

struct partition {
  char fsname[128];      // volume label
  char part_label[128];  // name from the table entry
  char info[128];        // recogniser text
  uint64_t part_offset;
  uint64_t part_size;
  uint64_t sb_origin_offset;
  uint64_t sb_offset;    // 0 = primary structure, else the backup copy used
  uint32_t sb_size;
  uint32_t blocksize;
  uint8_t part_guid[16];
  uint8_t part_type_gpt[16];
  uint32_t part_type_humax;
  uint32_t part_type_i386;
  uint32_t part_type_mac;
  uint32_t part_type_sun;
  uint32_t part_type_xbox;
  int upart_type;
  int status;
  uint32_t order;        // 255 = none
  int error_code;
  const arch_ops *arch;
};

partition *new_partition(const arch_ops *arch);
// Resets everything but part_offset and part_type_humax.
void reset_partition(partition *p, const arch_ops *arch);
void free_partition(partition *p);

struct list_part {
  partition *part;
  list_part *prev;
  list_part *next;
  int marked;
};

// Inserts in (part_offset, part_size[, sb_offset when forced]) order. Without force, a duplicate of
// an existing record is not inserted: *already is set to 1 and the caller frees p.
list_part *insert_partition(list_part *list, partition *p, int force, int *already);
// Frees the elements and, when free_parts is set, the partitions.
void free_partition_list(list_part *list, int free_parts);
unsigned partition_list_count(const list_part *list);

// One partition-table type: three texts and fifteen operations.
struct arch_ops {
  const char *name;          // "Intel", "EFI GPT", "Humax", "Mac", "None", "Sun", "XBox"
  const char *option_name;   // "partition_i386", ...
  const char *status_legend; // null for None
  list_part *(*read)(disk *d, int verbose, int save_header);
  int (*write)(disk *d, const list_part *list, int ro, int verbose);
  list_part *(*init_part_order)(const disk *d, list_part *list);
  int (*geometry)(const uint8_t *boot_record, int verbose, disk_geometry *geometry);
  int (*check_part)(disk *d, int verbose, partition *p, int save_header);
  int (*boot_code)(disk *d);
  void (*prev_status)(const disk *d, partition *p);
  void (*next_status)(const disk *d, partition *p);
  int (*test_structure)(const list_part *list);
  unsigned (*type_code)(const partition *p);
  int (*set_type_code)(partition *p, unsigned code);
  void (*init_structure)(const disk *d, list_part *list, int verbose);
  int (*erase)(disk *d);
  const char *(*type_name)(const partition *p);
  int (*is_known)(const partition *p);
};

extern const arch_ops arch_none;
extern const arch_ops arch_i386;
extern const arch_ops arch_gpt;
extern const arch_ops arch_humax;
extern const arch_ops arch_mac;
extern const arch_ops arch_sun;
extern const arch_ops arch_xbox;

// Autodetection: sets d->arch and d->detected_arch (null and None when no table type fits).
void detect_table_type(disk *d);

// Sets position_unit as the callers do after autodetection.
void set_position_unit(disk *d);

// Re-derives the geometry of every disk with geometry_autodetect set from its table's boot record.
void update_geometry(disk_list *list);

// The one-line text of a partition (at most 199 characters) into out[200]; returns out.
const char *partition_line(const partition *p, const disk *d, char *out);
// The partition line, then "\n     <info>, <size text>" when info is set, then "\n".
std::string partition_text(const partition *p, const disk *d);
// Writes the partition line (and the info with its size) to the log at LOG_INFO.
void log_partition(const partition *p, const disk *d);

// Status cycling and structure test shared by the table types that toggle deleted/primary.
void toggle_deleted_primary(const disk *d, partition *p);
int test_structure_no_overlap(const list_part *list);
// Statuses for partitions found by a search, for the table types without logical partitions:
// every live one becomes primary.
void init_structure_primary(const disk *d, list_part *list, int verbose);

// A type code and its name, in the tables of names the table types keep.
struct type_name_entry {
  unsigned code;
  const char *name;
};
// The name of code in table, or null when it has none.
template <size_t N> const char *name_of_code(const type_name_entry (&table)[N], unsigned code) {
  for (const type_name_entry &t : table)
    if (t.code == code)
      return t.name;
  return nullptr;
}
// Sets a one-byte type code field: 0, or 1 (unchanged) when code is outside 1 to 255.
int set_byte_type_code(uint32_t *field, unsigned code);

// What a table entry says about a partition. A recogniser that rejects a candidate resets the
// record; a table reader keeps these and puts them back after checking the file system.
struct table_entry_fields {
  uint64_t part_offset, part_size;
  uint32_t part_type_humax, part_type_i386, part_type_mac, part_type_sun, part_type_xbox;
  int status;
  uint32_t order;
  char part_label[128];
  const arch_ops *arch;

  explicit table_entry_fields(const partition *p);
  void restore(partition *p) const;
};

// Appends the partition line and "\n" to the message line buffer.
void buffer_partition_line(const partition *p, const disk *d);
// After a table's file-system check of p failed: the failure text (when not null) and the partition
// line go to the message buffer, "check_part_<table> failed for partition type <code>" to the log.
void report_failed_check(const partition *p, const disk *d, const char *table, unsigned code, const char *failure);
