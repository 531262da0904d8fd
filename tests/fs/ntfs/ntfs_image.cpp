/*
 * Builds NTFS volumes in image files with mkntfs and edits them through libntfs-3g, so that tests
 * get known live, deleted or patched files. An ntfs_image holds one read-write mount in vol_, made
 * by the constructor and used by the editing methods without a null check, so the mount must have
 * succeeded first. close() has to come before anything else reads the image, because only
 * unmounting completes the writes. The functions at the end need no ntfs_image: two inspect a
 * closed image through their own read-only mount, the others prepare the program's partitions,
 * disks and file lists for the tests.
 */
#include "fs/ntfs/ntfs_image.h"

#include <cstring>

#include "fs/ntfs/ntfs_test_util.h"
#include "fs/ntfs_lib.h"

extern "C" {
#include <ntfs-3g/device_io.h>
}
#include "support/fixtures.h"

namespace {

// The library takes 16-bit names; the tests use UTF-8.
std::vector<ntfschar> to_units(const std::string &name) {
  // With a null target the library allocates the result, which is freed below once copied. A
  // failed conversion gives a negative count and so an empty vector.
  ntfschar *u = nullptr;
  const int n = ntfs_mbstoucs(name.c_str(), &u);
  std::vector<ntfschar> out;
  if (n > 0)
    out.assign(u, u + n);
  free(u);
  return out;
}

// The inode of a path; the root is opened by number (the library's path lookup of "/" alone leaks an
// inode).
ntfs_inode *open_path(ntfs_volume *vol, const std::string &path) {
  if (path == "/")
    return ntfs_inode_open(vol, FILE_root);
  return ntfs_pathname_to_inode(vol, nullptr, path.c_str());
}

// The path must be absolute. "/f/big.bin" gives "/f" and "big.bin"; "/live.txt" gives "/" and
// "live.txt", because the part before a leading slash would be empty.
void split(const std::string &path, std::string *dir, std::string *name) {
  const size_t slash = path.rfind('/');
  *dir = slash == 0 ? "/" : path.substr(0, slash);
  *name = path.substr(slash + 1);
}

} // namespace

// Each early return leaves its reason in why_ and the volume unmounted, which lets a test skip
// when the tools are absent.
ntfs_image::ntfs_image(const std::string &path, uint64_t size, unsigned cluster_size) : path_(path) {
  if (!have_program("mkntfs")) {
    why_ = "mkntfs (ntfs-3g) is not installed";
    return;
  }
  write_file_bytes(path, {});
  // Growing the empty file gives a sparse image of zeros, and mkntfs takes the volume size from
  // its length.
  if (truncate(path.c_str(), (off_t)size) != 0) {
    why_ = "cannot size " + path;
    return;
  }
  std::string out;
  // -F is needed because the target is a plain file, not a block device. Such a file has no
  // geometry to ask for, so sector size, partition start, heads and sectors per track are given.
  // Error output is merged in to end up in why_.
  const std::string cmd = "PATH=\"$PATH:/sbin:/usr/sbin\" mkntfs -F -f -q -c " + std::to_string(cluster_size) +
                          " -s 512 -p 0 -H 0 -S 0 -L test '" + path + "' 2>&1";
  if (run_command(cmd, &out) != 0) {
    why_ = "mkntfs failed: " + out;
    return;
  }
  reopen();
}

ntfs_image::~ntfs_image() { close(); }

// Does nothing when already mounted, so it can follow close() at any time.
bool ntfs_image::reopen() {
  if (vol_ != nullptr)
    return true;
  ntfs_log_set_handler(ntfs_log_handler_stderr);
  // Mounted through the device rather than ntfs_mount(): that one adds inode caches, which keep one
  // of two open copies of an inode for ever.
  struct ntfs_device *dev = ntfs_device_alloc(path_.c_str(), 0, &ntfs_device_default_io_ops, nullptr);
  vol_ = dev != nullptr ? ntfs_device_mount(dev, 0) : nullptr;
  // A failed mount leaves the device with the caller, so it is freed here; after a successful one
  // ntfs_umount releases it. errno is read before the free can change it.
  if (vol_ == nullptr) {
    why_ = "the library cannot mount " + path_ + ": " + strerror(errno);
    if (dev != nullptr)
      ntfs_device_free(dev);
  }
  return vol_ != nullptr;
}

bool ntfs_image::close() {
  if (vol_ == nullptr)
    return true;
  const int r = ntfs_umount(vol_, FALSE);
  // Cleared even when unmounting reports an error, since the handle must not be used again. A
  // second close(), such as the destructor's, then returns true at once.
  vol_ = nullptr;
  return r == 0;
}

uint32_t ntfs_image::record_size() const { return vol_ != nullptr ? vol_->mft_record_size : 0; }
uint64_t ntfs_image::cluster_size() const { return vol_ != nullptr ? vol_->cluster_size : 0; }

// Makes one level only: the parent must exist.
bool ntfs_image::mkdir(const std::string &path) {
  std::string dir, name;
  split(path, &dir, &name);
  ntfs_inode *dir_ni = open_path(vol_, dir);
  if (dir_ni == nullptr)
    return false;
  const std::vector<ntfschar> u = to_units(name);
  ntfs_inode *ni = ntfs_create(dir_ni, 0, u.data(), (u8)u.size(), S_IFDIR);
  const bool ok = ni != nullptr;
  // The new folder is closed before its parent, whose open inode is needed to update the index
  // entry.
  if (ni != nullptr)
    ntfs_inode_close_in_dir(ni, dir_ni);
  ntfs_inode_close(dir_ni);
  return ok;
}

// Shared by the write methods and add_stream: open or create the file, prepare its data attribute,
// write, then close attribute, file and folder in that order. With create the file is made in an
// existing folder; without it the file must already be there.
static bool write_stream(ntfs_volume *vol, const std::string &path, const std::string &stream,
                         const std::vector<uint8_t> &data, bool create, bool non_resident) {
  std::string dir, name;
  split(path, &dir, &name);
  ntfs_inode *ni = nullptr;
  ntfs_inode *dir_ni = open_path(vol, dir);
  if (dir_ni == nullptr)
    return false;
  if (create) {
    const std::vector<ntfschar> u = to_units(name);
    ni = ntfs_create(dir_ni, 0, u.data(), (u8)u.size(), S_IFREG);
  } else {
    ni = ntfs_pathname_to_inode(vol, dir_ni, name.c_str());
  }
  // Closing the file through its folder keeps the folder's index entry for it up to date.
  auto close_file = [&]() {
    if (ni != nullptr)
      ntfs_inode_close_in_dir(ni, dir_ni);
    ntfs_inode_close(dir_ni);
  };
  if (ni == nullptr) {
    close_file();
    return false;
  }
  std::vector<ntfschar> sname = to_units(stream);
  // aname points into sname, so sname has to live until the attribute is closed.
  ntfschar *aname = stream.empty() ? AT_UNNAMED : sname.data();
  bool ok = true;
  if (non_resident) {
    // Replace the resident attribute that ntfs_create made by an empty non-resident one.
    ntfs_attr *old = ntfs_attr_open(ni, AT_DATA, aname, (u32)sname.size());
    if (old != nullptr) {
      ok = ntfs_attr_rm(old) == 0;
      ntfs_attr_close(old);
    }
    // The new attribute starts at cluster 0 of the stream with 8 bytes for its mapping pairs. The
    // call returns an offset or -1, hence >= 0 where the other calls are compared with 0.
    ok = ok && ntfs_non_resident_attr_record_add(ni, AT_DATA, aname, (u8)sname.size(), 0, 8, (ATTR_FLAGS)0) >= 0;
  } else if (!stream.empty()) {
    ok = ntfs_attr_add(ni, AT_DATA, aname, (u8)sname.size(), nullptr, 0) == 0;
  }
  ntfs_attr *na = ok ? ntfs_attr_open(ni, AT_DATA, aname, (u32)sname.size()) : nullptr;
  if (na == nullptr) {
    close_file();
    return false;
  }
  if (!data.empty())
    ok = ntfs_attr_pwrite(na, 0, (s64)data.size(), data.data()) == (s64)data.size();
  ntfs_attr_close(na);
  close_file();
  return ok;
}

bool ntfs_image::write(const std::string &path, const std::vector<uint8_t> &data) {
  return write_stream(vol_, path, "", data, true, false);
}

bool ntfs_image::write_non_resident(const std::string &path, const std::vector<uint8_t> &data) {
  return write_stream(vol_, path, "", data, true, true);
}

// Creates an empty non-resident file, picks scattered clusters by hand and gives the library the
// finished run list, since its own allocator would favour long runs.
bool ntfs_image::write_fragmented(const std::string &path, const std::vector<uint8_t> &data) {
  if (data.empty() || !write_non_resident(path, {}))
    return false;
  // Rounds up to whole clusters: 614277 bytes in 512-byte clusters need 1200.
  const s64 clusters = (s64)((data.size() + vol_->cluster_size - 1) / vol_->cluster_size);
  // Every other free cluster past the MFT zone, marked in use in the cluster bitmap here.
  ntfs_attr *bitmap = vol_->lcnbmp_na;
  std::vector<uint8_t> bits((size_t)bitmap->data_size);
  if (ntfs_attr_pread(bitmap, 0, bitmap->data_size, bits.data()) != bitmap->data_size)
    return false;
  // One element more than there are clusters, for the terminator.
  auto *rl = static_cast<runlist_element *>(calloc((size_t)clusters + 1, sizeof(runlist_element)));
  s64 vcn = 0;
  for (s64 lcn = vol_->mft_zone_end + 1; lcn < vol_->nr_clusters && vcn < clusters; lcn++) {
    // Takes a cluster only if it and the one before were free in the bitmap as first read. With 99
    // in use and 100 to 105 free, it skips 100 and takes 101, 103 and 105. No two runs touch, so
    // they cannot be merged into one.
    if ((bits[(size_t)(lcn / 8)] >> (lcn % 8)) & 1 || (bits[(size_t)((lcn - 1) / 8)] >> ((lcn - 1) % 8)) & 1)
      continue;
    if (ntfs_bitmap_set_run(bitmap, lcn, 1) != 0)
      break;
    rl[vcn] = {vcn, lcn, 1};
    vcn++;
    lcn++; // the next one stays free
  }
  // The zero-length element ends the list. If the volume ran out early it sits after the runs
  // found, and the count check below makes the method return false.
  rl[vcn] = {vcn, LCN_ENOENT, 0};
  ntfs_inode *ni = ntfs_pathname_to_inode(vol_, nullptr, path.c_str());
  ntfs_attr *na = ni != nullptr ? ntfs_attr_open(ni, AT_DATA, AT_UNNAMED, 0) : nullptr;
  bool ok = vcn == clusters && na != nullptr;
  if (ok) {
    // The library writes the mapping pairs out, into extension records when the base one is full,
    // and then the data into the clusters already given.
    vol_->free_clusters -= clusters;
    free(na->rl);
    // The attribute now owns the list. Clearing rl turns the free() below into a no-op; on the
    // failure path that call releases it.
    na->rl = rl;
    rl = nullptr;
    // Marks the list as complete, so the library does not try to load more of it from the record,
    // which still describes an empty stream.
    NAttrSetFullyMapped(na);
    na->allocated_size = clusters * vol_->cluster_size;
    // The mapping pairs must be on record before the data goes in. Since allocated_size already
    // covers the data, the write finds its clusters in place.
    ok = ntfs_attr_update_mapping_pairs(na, 0) == 0 &&
         ntfs_attr_pwrite(na, 0, (s64)data.size(), data.data()) == (s64)data.size();
  }
  free(rl);
  if (na != nullptr)
    ntfs_attr_close(na);
  if (ni != nullptr)
    ntfs_inode_close(ni);
  return ok;
}

// Writes into the unnamed stream of an existing file and leaves the bytes outside the range alone;
// a range past the end makes the file longer.
bool ntfs_image::write_at(const std::string &path, uint64_t offset, const std::vector<uint8_t> &data) {
  ntfs_inode *ni = ntfs_pathname_to_inode(vol_, nullptr, path.c_str());
  if (ni == nullptr)
    return false;
  ntfs_attr *na = ntfs_attr_open(ni, AT_DATA, AT_UNNAMED, 0);
  bool ok = na != nullptr && ntfs_attr_pwrite(na, (s64)offset, (s64)data.size(), data.data()) == (s64)data.size();
  if (na != nullptr)
    ntfs_attr_close(na);
  ntfs_inode_close(ni);
  return ok;
}

bool ntfs_image::add_stream(const std::string &path, const std::string &stream, const std::vector<uint8_t> &data) {
  return write_stream(vol_, path, stream, data, false, false);
}

bool ntfs_image::link(const std::string &existing, const std::string &path) {
  std::string dir, name;
  split(path, &dir, &name);
  ntfs_inode *dir_ni = open_path(vol_, dir);
  ntfs_inode *ni = ntfs_pathname_to_inode(vol_, nullptr, existing.c_str());
  const std::vector<ntfschar> u = to_units(name);
  // Both inodes are opened before either is tested, so the closes below must check each for null.
  const bool ok = dir_ni != nullptr && ni != nullptr && ntfs_link(ni, dir_ni, u.data(), (u8)u.size()) == 0;
  if (ni != nullptr)
    ntfs_inode_close(ni);
  if (dir_ni != nullptr)
    ntfs_inode_close(dir_ni);
  return ok;
}

bool ntfs_image::set_dos_name(const std::string &path, const std::string &dos_name) {
  std::string dir, name;
  split(path, &dir, &name);
  ntfs_inode *dir_ni = open_path(vol_, dir);
  ntfs_inode *ni = ntfs_pathname_to_inode(vol_, nullptr, path.c_str());
  // If either lookup fails the library call is not reached, so whichever inode did open is closed
  // here.
  if (dir_ni == nullptr || ni == nullptr) {
    if (ni != nullptr)
      ntfs_inode_close(ni);
    if (dir_ni != nullptr)
      ntfs_inode_close(dir_ni);
    return false;
  }
  // The library closes both inodes.
  return ntfs_set_ntfs_dos_name(ni, dir_ni, dos_name.c_str(), dos_name.size(), 0) == 0;
}

bool ntfs_image::remove(const std::string &path) {
  std::string dir, name;
  split(path, &dir, &name);
  ntfs_inode *dir_ni = open_path(vol_, dir);
  ntfs_inode *ni = ntfs_pathname_to_inode(vol_, nullptr, path.c_str());
  if (dir_ni == nullptr || ni == nullptr) {
    if (ni != nullptr)
      ntfs_inode_close(ni);
    if (dir_ni != nullptr)
      ntfs_inode_close(dir_ni);
    return false;
  }
  const std::vector<ntfschar> u = to_units(name);
  // The library closes both inodes. Its caches of names and inodes can then answer stale for the
  // folder: a remount starts them afresh.
  const bool ok = ntfs_delete(vol_, path.c_str(), ni, dir_ni, u.data(), (u8)u.size()) == 0;
  // ok comes last so that the remount happens even when the deletion failed. On success vol_ is a
  // new mount, and pointers taken from the old one are dead.
  return close() && reopen() && ok;
}

uint64_t ntfs_image::record_of(const std::string &path) {
  ntfs_inode *ni = ntfs_pathname_to_inode(vol_, nullptr, path.c_str());
  // 0 cannot signal failure because it is the valid record number of $MFT itself.
  if (ni == nullptr)
    return UINT64_MAX;
  const uint64_t n = ni->mft_no;
  ntfs_inode_close(ni);
  return n;
}

// Edits a raw record beneath the library's inodes. Reading undoes the update sequence fixups and
// writing applies them again, so fn must leave a valid update sequence offset and count. It must
// also keep the vector's size: m points into the buffer, and a reallocation would leave it
// dangling.
bool ntfs_image::patch_record(uint64_t record, const std::function<void(std::vector<uint8_t> &)> &fn) {
  std::vector<uint8_t> buf(vol_->mft_record_size);
  MFT_RECORD *m = reinterpret_cast<MFT_RECORD *>(buf.data());
  if (ntfs_mft_records_read(vol_, record, 1, m) != 0)
    return false;
  fn(buf);
  return ntfs_mft_records_write(vol_, record, 1, m) == 0;
}

// Changes only the $MFT bitmap; the in-use flag inside each record stays as it was, so the two can
// be made to disagree.
bool ntfs_image::set_mft_bitmap(uint64_t first, uint64_t count, bool in_use) {
  return (in_use ? ntfs_bitmap_set_run(vol_->mftbmp_na, (s64)first, (s64)count)
                 : ntfs_bitmap_clear_run(vol_->mftbmp_na, (s64)first, (s64)count)) == 0;
}

bool ntfs_image::set_dirty() { return ntfs_volume_write_flags(vol_, vol_->flags | VOLUME_IS_DIRTY) == 0; }

// Gives the byte offset within the volume: cluster 4 of 4096 bytes is 16384. 0 stands for failure
// and for an attribute without a first cluster, such as a resident one, for which the library
// returns a negative number.
uint64_t ntfs_first_cluster_offset(const std::string &image, uint64_t record, uint32_t attr_type) {
  ntfs_volume *vol = ntfs_mount(image.c_str(), NTFS_MNT_RDONLY);
  if (vol == nullptr)
    return 0;
  uint64_t offset = 0;
  ntfs_inode *ni = ntfs_inode_open(vol, record);
  if (ni != nullptr) {
    ntfs_attr *na = ntfs_attr_open(ni, (ATTR_TYPES)attr_type, AT_UNNAMED, 0);
    if (na != nullptr) {
      const LCN lcn = ntfs_attr_vcn_to_lcn(na, 0);
      if (lcn >= 0)
        offset = (uint64_t)lcn * vol->cluster_size;
      ntfs_attr_close(na);
    }
    ntfs_inode_close(ni);
  }
  ntfs_umount(vol, FALSE);
  return offset;
}

std::vector<uint8_t> ntfs_cluster_bitmap(const std::string &image, uint64_t *nr_clusters) {
  std::vector<uint8_t> bits;
  ntfs_volume *vol = ntfs_mount(image.c_str(), NTFS_MNT_RDONLY);
  if (vol == nullptr)
    return bits;
  *nr_clusters = (uint64_t)vol->nr_clusters;
  // One bit per cluster, lowest bit first. The attribute is padded beyond the last cluster, so
  // callers must stop at nr_clusters, which is left unset if the mount fails.
  bits.resize((size_t)vol->lcnbmp_na->data_size);
  if (ntfs_attr_pread(vol->lcnbmp_na, 0, (s64)bits.size(), bits.data()) != (s64)bits.size())
    bits.clear();
  ntfs_umount(vol, FALSE);
  return bits;
}

// With pc the partition belongs to an MBR disk and also gets type 0x07, the MBR code for NTFS;
// otherwise the volume stands without a partition table.
partition *ntfs_test_partition(uint64_t offset, uint64_t size, bool pc) {
  partition *p = new_partition(pc ? &arch_i386 : &arch_none);
  p->part_offset = offset;
  p->part_size = size;
  p->upart_type = UP_NTFS;
  if (pc)
    p->part_type_i386 = 0x07;
  return p;
}

// Copies the linked list in its order, turning a null name into an empty one.
std::vector<found_file> list_of(const file_list *list) {
  std::vector<found_file> out;
  for (const file_entry *e = list->head; e != nullptr; e = e->next)
    out.push_back({e->name != nullptr ? e->name : "", e->inode, e->mode, e->size, e->entry_status});
  return out;
}

// Returns the first match as a pointer into files, so the vector must outlive it.
const found_file *find_name(const std::vector<found_file> &files, const std::string &name) {
  for (const found_file &f : files)
    if (f.name == name)
      return &f;
  return nullptr;
}

disk *open_image(const std::string &path) {
  disk *raw = disk_open_path(path.c_str(), DISK_ACCESS_IMAGE);
  return raw != nullptr ? open_cached(raw, DISK_CACHE_READAHEAD_32K) : nullptr;
}
