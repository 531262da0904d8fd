// MFT records read as plain bytes: the attribute headers, file names, data streams and run lists
// of one record, and the record view that the deleted-record scan and the record copies build.
//
// Deleted records are not trusted: every field is read through the byte-order readers after a
// bounds check against the record buffer, so a garbage record yields fewer attributes, never a
// read outside the buffer. The views read records and cluster bits through small tables of
// operations, so the parsing runs over byte arrays in tests as well as over a mounted volume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// Attribute types and flags used here.
constexpr uint32_t NTFS_ATTR_STANDARD_INFORMATION = 0x10;
constexpr uint32_t NTFS_ATTR_ATTRIBUTE_LIST = 0x20;
constexpr uint32_t NTFS_ATTR_FILE_NAME = 0x30;
constexpr uint32_t NTFS_ATTR_DATA = 0x80;
constexpr uint32_t NTFS_ATTR_INDEX_ROOT = 0x90;
constexpr uint32_t NTFS_ATTR_BITMAP = 0xB0;
constexpr uint32_t NTFS_ATTR_END = 0xFFFFFFFF;
constexpr uint16_t NTFS_ATTR_FLAG_COMPRESSED = 0x0001;
constexpr uint16_t NTFS_ATTR_FLAG_ENCRYPTED = 0x4000;
constexpr uint16_t NTFS_RECORD_IN_USE = 0x0001;
constexpr uint16_t NTFS_RECORD_IS_DIRECTORY = 0x0002;
constexpr uint64_t NTFS_ROOT_RECORD = 5;
constexpr uint64_t NTFS_MREF_MASK = 0x0000FFFFFFFFFFFFULL; // the top 16 bits are the sequence number

// Run-list LCNs that are not clusters.
constexpr int64_t NTFS_LCN_HOLE = -1;       // sparse: reads as zeros
constexpr int64_t NTFS_LCN_NOT_MAPPED = -2; // held by another record

// One attribute header inside a record buffer; every offset and length has been checked to lie
// inside the attribute, and the attribute inside the used part of the record.
struct ntfs_attr_header {
  uint32_t type;
  uint32_t offset;            // of the header from the record start
  uint32_t length;
  bool non_resident;
  uint8_t name_length;        // in 16-bit units
  uint16_t name_offset;       // from the header
  uint16_t flags;
  // resident
  uint32_t value_offset;      // from the header
  uint32_t value_length;
  // non-resident
  int64_t lowest_vcn;
  int64_t highest_vcn;
  uint16_t mapping_pairs_offset;
  uint64_t allocated_size;
  uint64_t data_size;
  uint64_t initialized_size;
};

// One entry of an attribute list: where one attribute (or one extent of a non-resident one) of the
// file is stored.
struct ntfs_attr_list_entry {
  uint32_t type;
  uint8_t name_length;        // in 16-bit units
  const uint8_t *name;        // into the list's bytes
  int64_t lowest_vcn;
  uint64_t record;            // record number that holds the attribute (sequence number dropped)
};

struct ntfs_run {
  int64_t vcn;
  int64_t lcn;     // cluster, or NTFS_LCN_HOLE / NTFS_LCN_NOT_MAPPED
  int64_t length;  // clusters, always > 0
  bool operator==(const ntfs_run &) const = default;
};

// 100-ns units since 1601 to seconds since 1970.
int64_t ntfs_time_to_unix(uint64_t ntfs_time);

// The flags word of a record header; 0 for a buffer too short to hold one.
uint16_t ntfs_record_flags(const uint8_t *record, size_t size);
// The attributes of a record in record order, up to the end marker. A buffer without the "FILE"
// signature or with a header out of bounds gives false and no attributes; a malformed attribute
// ends the list at that attribute (the ones before it are kept).
bool ntfs_record_attributes(const uint8_t *record, size_t size, std::vector<ntfs_attr_header> *out);
// Pointer to the resident value of an attribute (its length is a.value_length); null when the
// attribute is not resident.
const uint8_t *ntfs_attr_value(const uint8_t *record, const ntfs_attr_header &a);
// Decodes the mapping pairs of a non-resident attribute: a leading NTFS_LCN_NOT_MAPPED element
// when the attribute starts after VCN 0, and a trailing one when the first extent covers less than
// the allocated size. False when the pairs are malformed or disagree with the VCN range.
bool ntfs_decode_runlist(const uint8_t *record, const ntfs_attr_header &a, unsigned cluster_size_bits,
                         std::vector<ntfs_run> *out);
// Decodes the mapping pairs of one extent alone: runs from its lowest VCN on, nothing added for the
// parts other extents hold. False when the pairs are malformed or do not end at the highest VCN.
bool ntfs_decode_runs(const uint8_t *record, const ntfs_attr_header &a, std::vector<ntfs_run> *out);
// The record number of the base record that an extension record belongs to; 0 for a base record.
uint64_t ntfs_record_base(const uint8_t *record, size_t size);
// The entries of an attribute list value, in list order. An entry that is too short or runs past
// the value ends the list (the ones before it are kept); false when not one entry could be read.
bool ntfs_parse_attribute_list(const uint8_t *value, size_t length, std::vector<ntfs_attr_list_entry> *out);
// 16-bit name to UTF-8 (the library's conversion); false when it cannot be converted.
bool ntfs_name_to_utf8(const uint8_t *name, unsigned length, std::string *out);

// Where records and cluster bits come from: a mounted volume, or byte arrays in tests.
struct ntfs_record_source {
  // Reads one record with the multi-sector fixups applied into buffer (record_size bytes): 0, or -1.
  int (*read_record)(void *opaque, uint64_t record, uint8_t *buffer);
  // Non-zero when the cluster's bit is set in the volume bitmap, 0 when free, -1 on error.
  int (*cluster_in_use)(void *opaque, uint64_t cluster);
  // Reads count clusters from cluster lcn into buffer: 0, or -1. May be null: non-resident attribute
  // lists are then not followed.
  int (*read_clusters)(void *opaque, uint64_t lcn, uint64_t count, uint8_t *buffer);
  void *opaque;
  uint32_t record_size;
  unsigned cluster_size_bits;
  uint64_t nr_clusters;
};

// One file name attribute of a record.
struct ntfs_name_view {
  const uint8_t *uname;       // into the record buffer
  unsigned uname_len;
  unsigned name_type;         // 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS
  uint64_t allocated_size;
  uint64_t data_size;
  uint32_t flags;
  uint64_t creation_time;     // as stored (100 ns since 1601), for the reused-parent test
  int64_t date_c, date_a, date_m, date_r; // creation, data change, MFT change, access (Unix seconds)
  std::string name;           // UTF-8; empty when it could not be converted
  uint64_t parent_mref;       // record number of the parent directory
  bool has_parent_name;       // false when not even the parent directory could be named
  std::string parent_name;    // "" = the root, "/a/b" from the root, "a/b" when the climb stopped early
};

// One data attribute of a record.
struct ntfs_stream_view {
  std::string name;           // UTF-8; empty for the unnamed stream
  bool named;
  bool name_ok;               // false when a stream name could not be converted
  bool resident;
  bool compressed;
  bool encrypted;
  const uint8_t *value;       // resident: into the record buffer
  uint32_t value_length;
  uint64_t size_alloc, size_data, size_init, size_vcn;
  bool has_runlist;
  std::vector<ntfs_run> runlist;
  int percent;
};

// An attribute together with the record buffer that holds it: the base record, or one of its
// extension records.
struct ntfs_located_attr {
  const uint8_t *record;
  ntfs_attr_header h;
};

struct ntfs_record_view {
  uint64_t inode;
  uint64_t base_record;       // non-zero for an extension record: the base record it belongs to
  int64_t date;               // data change time of the standard information, Unix seconds, or 0
  std::vector<uint8_t> mft;   // the record, fixups applied
  // The extension records that the attribute list names and that point back to this record.
  std::deque<std::vector<uint8_t>> extensions;
  // The file's attributes: through the attribute list when the record has a usable one (its
  // attributes in list order, wherever they are stored), else the record's own in record order.
  std::vector<ntfs_located_attr> attrs;
  bool list_followed;         // attrs came through the attribute list
  bool has_attr_list;
  bool is_dir;
  std::vector<ntfs_name_view> names;
  std::vector<ntfs_stream_view> streams;
  const ntfs_name_view *chosen; // the name of the lowest type, or null
};

std::unique_ptr<ntfs_record_view> read_record(const ntfs_record_source *src, uint64_t record);
int get_filenames(ntfs_record_view *view, const ntfs_record_source *src);
void get_parent_name(ntfs_name_view *name, const ntfs_record_source *src);
int get_data(ntfs_record_view *view, const ntfs_record_source *src);
int recoverable_percentage(ntfs_record_view *view, const ntfs_record_source *src);

// The chosen name of a record as one path component: the chosen name, or "inode_<n>".
std::string record_file_name(const ntfs_record_view *view);
// The found-file name of one stream: the parent path, "/", the name, and ":stream" when named.
std::string record_entry_name(const ntfs_record_view *view, const ntfs_stream_view *stream);
