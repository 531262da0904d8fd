// Test volumes: mkntfs formats an image file, the NTFS library (through its own file device, not
// ours) adds folders, files and streams, deletes them and patches raw records, so each test builds
// exactly the on-disk situation it checks. No mount through the kernel is needed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "fs/dir.h"
#include "partition/partition.h"

struct _ntfs_volume;

class ntfs_image {
public:
  // Formats a new image of size bytes with the given cluster size; ok() tells whether it worked and
  // why() why not (mkntfs missing, library refusing the image ...).
  ntfs_image(const std::string &path, uint64_t size, unsigned cluster_size = 4096);
  ~ntfs_image();
  bool ok() const { return vol_ != nullptr; }
  const std::string &why() const { return why_; }
  const std::string &path() const { return path_; }

  bool mkdir(const std::string &path);
  bool write(const std::string &path, const std::vector<uint8_t> &data);
  // Writes into an existing file's unnamed stream at offset (past the end leaves a hole).
  bool write_at(const std::string &path, uint64_t offset, const std::vector<uint8_t> &data);
  bool add_stream(const std::string &path, const std::string &stream, const std::vector<uint8_t> &data);
  // Gives an existing file one more name (a hard link) at path.
  bool link(const std::string &existing, const std::string &path);
  // A new file whose unnamed stream lies in one-cluster runs with a free cluster between any two, so
  // that no two of its clusters are neighbours on the disk.
  bool write_fragmented(const std::string &path, const std::vector<uint8_t> &data);
  // A file whose unnamed stream is non-resident however small it is.
  bool write_non_resident(const std::string &path, const std::vector<uint8_t> &data);
  // Gives the file a DOS 8.3 name beside its long one (which becomes a Win32 name).
  bool set_dos_name(const std::string &path, const std::string &dos_name);
  bool remove(const std::string &path);
  // Record number of a path, or UINT64_MAX.
  uint64_t record_of(const std::string &path);
  // Rewrites one MFT record (fixups handled by the library); fn edits the record bytes.
  bool patch_record(uint64_t record, const std::function<void(std::vector<uint8_t> &)> &fn);
  // Sets or clears bits of the MFT bitmap for records first .. first + count - 1.
  bool set_mft_bitmap(uint64_t first, uint64_t count, bool in_use);
  bool set_dirty();
  uint32_t record_size() const;
  uint64_t cluster_size() const;
  // Unmounts (writes everything out); the image file is then complete. Idempotent.
  bool close();
  // Remounts after close() for more changes (records freed before are then reused lowest first).
  bool reopen();

private:
  std::string path_;
  std::string why_;
  _ntfs_volume *vol_ = nullptr;
};

// Offset of a data attribute's first cluster in an image, through the library on the image file.
uint64_t ntfs_first_cluster_offset(const std::string &image, uint64_t record, uint32_t attr_type);

// The volume's cluster bitmap ($Bitmap data) and its cluster count, read through the library.
std::vector<uint8_t> ntfs_cluster_bitmap(const std::string &image, uint64_t *nr_clusters);

// A partition record for a volume at offset/size of an image: NTFS kind, PC type 0x07 when pc.
partition *ntfs_test_partition(uint64_t offset, uint64_t size, bool pc);

// Found files of a stage run, by name, for lookups in tests.
struct found_file {
  std::string name;
  uint32_t inode;
  uint32_t mode;
  uint64_t size;
  uint32_t status;
};
std::vector<found_file> list_of(const file_list *list);
const found_file *find_name(const std::vector<found_file> &files, const std::string &name);
