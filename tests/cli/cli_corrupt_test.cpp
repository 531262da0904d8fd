// kovrinta recover on damaged disks: each image is damaged where the program trusts it (boot sectors
// and their copies, FATs, directory entries, MFT records and their update sequences, GPT headers and
// entry arrays, extended partition chains), then scanned by both stages and exported by the real
// program. Whatever the damage, the program ends by itself with 0 or 2, within its time and memory,
// with no sanitizer report, leaves the image as it was, and writes nothing outside its --out folder.
//
// The damage of a case follows from its seed alone; a failure prints the seed and the damage (kind,
// offset, length, value), so it can be made again by hand.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Bounds of one run. The sanitizer builds run several times slower, and their shadow memory
// inflates the resident size; a sound run stays far below both (AddressSanitizer: a few seconds
// and under 700 MiB on the largest image). ThreadSanitizer is slower and keeps more shadow still.
#if defined(__SANITIZE_THREAD__)
#define KV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Clang reports the sanitizer through __has_feature, GCC through the macro tested above. The test
// is nested because a preprocessor without __has_feature could not parse the call, even behind an
// && on the same line.
#define KV_THREAD_SANITIZER 1
#endif
#endif
// The damage hunt is the AddressSanitizer build's; the ThreadSanitizer build runs every third seed
// of each image (its threads see the same kinds of damage at a third of its much slower cost).
#ifdef KV_THREAD_SANITIZER
constexpr int TIME_LIMIT_S = 120;
// In KiB, the unit in which Linux gives ru_maxrss: 3072 * 1024 KiB is 3 GiB.
constexpr long MEMORY_LIMIT_KIB = 3072L * 1024;
// The stride of the seed loop: seeds are skipped, never renumbered, so a seed means the same
// damage in every build.
constexpr int SEED_STEP = 3;
#else
constexpr int TIME_LIMIT_S = 60;
constexpr long MEMORY_LIMIT_KIB = 1536L * 1024;
constexpr int SEED_STEP = 1;
#endif

// Single quotes keep spaces and $ literal for the shell. The string itself must hold no single
// quote.
std::string shq(const std::string &s) { return "'" + s + "'"; }

std::string hex(uint64_t v) {
  std::ostringstream o;
  o << "0x" << std::hex << v;
  return o.str();
}

// ---- little-endian access to the image held in memory ---------------------------------------------

// Bytes kept out of the children: fork() leaves them behind (MADV_DONTFORK), so a child's peak
// resident size from wait4 is its own and not this process's copy of a large image.
class unshared_bytes {
public:
  unshared_bytes() = default;
  // Copies the vector into a mapping of its own, so the vector may go away afterwards.
  explicit unshared_bytes(const std::vector<uint8_t> &v) { assign(v.data(), v.size()); }
  // A deep copy: each case damages its own copy and the original stays as it was read. The member
  // initialisers run first, so the release() inside assign() finds a null pointer.
  unshared_bytes(const unshared_bytes &o) { assign(o.data(), o.size()); }
  unshared_bytes &operator=(const unshared_bytes &o) {
    // assign() unmaps the old bytes before it copies, so assigning an object to itself would read
    // memory that is already gone.
    if (this != &o)
      assign(o.data(), o.size());
    return *this;
  }
  ~unshared_bytes() { release(); }
  size_t size() const { return size_; }
  uint8_t *data() { return p_; }
  const uint8_t *data() const { return p_; }
  uint8_t *begin() { return p_; }
  const uint8_t *begin() const { return p_; }
  uint8_t &operator[](size_t i) { return p_[i]; }
  const uint8_t &operator[](size_t i) const { return p_[i]; }
  // Lowers only the visible size. The mapping keeps its full length, which release() still needs,
  // and a larger n changes nothing.
  void shrink(size_t n) { size_ = std::min(n, size_); }

private:
  // Replaces the contents. The old mapping goes first, so from must not point into this object. An
  // empty input leaves the object empty, since mmap refuses a length of 0.
  void assign(const uint8_t *from, size_t n) {
    release();
    if (n == 0)
      return;
    // A mapping of its own rather than heap memory, because madvise works on whole pages and needs
    // a page-aligned start.
    void *m = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
      throw std::bad_alloc();
    ::madvise(m, n, MADV_DONTFORK);
    // Set only once mmap has succeeded: if the allocation throws, the object is left empty and its
    // destructor has nothing to unmap.
    p_ = static_cast<uint8_t *>(m);
    size_ = mapped_ = n;
    std::memcpy(p_, from, n);
  }
  // Unmaps mapped_ bytes and not size_, which shrink() may have lowered. Clearing the members
  // makes a second call do nothing.
  void release() {
    if (p_ != nullptr)
      ::munmap(p_, mapped_);
    p_ = nullptr;
    size_ = mapped_ = 0;
  }
  uint8_t *p_ = nullptr;
  // size_ is what callers may read and write, mapped_ what was asked of mmap. They differ only
  // after shrink().
  size_t size_ = 0, mapped_ = 0;
};

struct image_bytes {
  unshared_bytes b;
  // Reads width bytes (at most 8), lowest first: the bytes 00 02 give 0x0200, that is 512. A read
  // that does not fit in the image gives 0, so the mapping code can follow offsets found in the
  // image without checking each one.
  uint64_t get(uint64_t off, unsigned width) const {
    uint64_t v = 0;
    if (off + width > b.size())
      return 0;
    for (unsigned i = 0; i < width; i++)
      v |= (uint64_t)b[off + i] << (8 * i);
    return v;
  }
  // Writes the bytes that fit and drops the rest, so a field behind an earlier truncation is left
  // alone and the image never grows.
  void put(uint64_t off, unsigned width, uint64_t v) {
    for (unsigned i = 0; i < width && off + i < b.size(); i++)
      b[off + i] = (uint8_t)(v >> (8 * i));
  }
  // Compares without the terminating zero. The length check comes first, so an offset past the end
  // is simply no match.
  bool has(uint64_t off, const char *text) const {
    const size_t n = std::strlen(text);
    return off + n <= b.size() && std::memcmp(b.data() + off, text, n) == 0;
  }
};

// The reflected CRC-32 that GPT uses, one bit at a time: it starts from all ones and is inverted
// at the end. No table is needed for the small ranges summed here.
uint32_t crc32_of(const uint8_t *p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    c ^= p[i];
    // 0u - (c & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // mixed in only for a set bit, without a branch.
    for (int k = 0; k < 8; k++)
      c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// ---- what can be damaged, found by reading just enough of the image -----------------------------

// A structure as a byte range: bit flips, zeroed and 0xFF runs land inside it.
struct region {
  std::string what;
  // off counts from the start of the image, not of the volume. The range may reach past the
  // image's end; the code that applies a damage checks or clamps it.
  uint64_t off, len;
};
// A size, count or position field: it gets an edge value. unit_past is the field's value that
// points just past the end of the disk (0 when the field is not a position or a size).
struct field {
  std::string what;
  uint64_t off;
  // In bytes, 1 to 8. It bounds the largest value the field can be given.
  unsigned width;
  // Counted in the field's own unit, be it sectors, clusters or bytes. With 0, only the general
  // edge values are tried.
  uint64_t past;
};
// A rewrite that makes a loop or puts a structure in another's place: a few writes at once.
struct rewrite {
  std::string what;
  // Pairs of an absolute offset and the bytes to put there. The list is empty when copy_of found a
  // range outside the image; applying it then changes nothing.
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> writes;
};
// Headers whose CRC a damage may recompute, so that it gets past the check and into the parser.
struct crc_guard {
  uint64_t header;    // where the header starts
  uint64_t array;     // where its entry array starts
};

// Built once from the undamaged image and used for every seed. The order of the lists matters: a
// seed picks by index, so adding, removing or moving an entry changes what the existing seeds do.
struct damage_map {
  std::vector<region> regions;
  std::vector<field> fields;
  std::vector<rewrite> rewrites;
  std::vector<crc_guard> gpt;
  std::vector<uint64_t> truncations; // lengths that cut a structure in two
};

// The width lowest bytes of v, lowest first; higher bits are dropped. le_bytes(0x1234, 2) gives
// {0x34, 0x12}.
std::vector<uint8_t> le_bytes(uint64_t v, unsigned width) {
  std::vector<uint8_t> out(width);
  for (unsigned i = 0; i < width; i++)
    out[i] = (uint8_t)(v >> (8 * i));
  return out;
}

// The bytes are taken now, from the undamaged image. Applied as a second damage, the copy
// therefore still carries the original contents and not those left by the first one.
rewrite copy_of(const image_bytes &img, const std::string &what, uint64_t from, uint64_t to, uint64_t len) {
  rewrite r{what + " (" + std::to_string(len) + " bytes from " + hex(from) + ")", {}};
  // Both ranges must lie wholly in the image, otherwise the rewrite keeps its text but has no
  // writes.
  if (from + len <= img.b.size() && to + len <= img.b.size())
    r.writes.push_back({to, std::vector<uint8_t>(img.b.begin() + (long)from, img.b.begin() + (long)(from + len))});
  return r;
}

// FAT12/16/32 entries of one FAT.
struct fat_table {
  uint64_t at = 0;
  int bits = 0;
  // The number of clusters plus 2, because cluster numbers start at 2. A valid cluster n satisfies
  // 2 <= n < entries.
  uint64_t entries = 0;
  uint64_t get(const image_bytes &img, uint64_t n) const {
    if (bits == 12) {
      // FAT12 packs two entries into three bytes. Entry 4 starts at byte 6 and takes the low 12
      // bits of the word there; entry 5 starts at byte 7 and takes the high 12 bits.
      const uint64_t v = img.get(at + n * 3 / 2, 2);
      return n & 1 ? v >> 4 : v & 0xFFF;
    }
    // The top four bits of a FAT32 entry are reserved and are no part of the cluster number.
    return bits == 16 ? img.get(at + n * 2, 2) : img.get(at + n * 4, 4) & 0x0FFFFFFF;
  }
  // The bytes that hold entry n once it reads value.
  std::pair<uint64_t, std::vector<uint8_t>> set(const image_bytes &img, uint64_t n, uint64_t value) const {
    if (bits == 12) {
      const uint64_t off = at + n * 3 / 2;
      uint64_t v = img.get(off, 2);
      // The word also holds four bits of the neighbouring entry, which must survive. Setting 0x123
      // in the word 0xABCD gives 0x123D for an odd entry and 0xA123 for an even one.
      v = n & 1 ? (v & 0x000F) | ((value & 0xFFF) << 4) : (v & 0xF000) | (value & 0xFFF);
      return {off, le_bytes(v, 2)};
    }
    if (bits == 16)
      return {at + n * 2, le_bytes(value, 2)};
    // Keeps the four reserved top bits as they are in the image.
    return {at + n * 4, le_bytes((img.get(at + n * 4, 4) & 0xF0000000) | (value & 0x0FFFFFFF), 4)};
  }
  uint64_t end_mark() const { return bits == 12 ? 0xFF8 : bits == 16 ? 0xFFF8 : 0x0FFFFFF8; }
};

// The cluster chain from first, at most limit long; stops at anything that is not a cluster.
std::vector<uint64_t> chain_of(const image_bytes &img, const fat_table &fat, uint64_t first, size_t limit = 4096) {
  std::vector<uint64_t> c;
  std::set<uint64_t> seen;
  // Free entries (0), 1 and end marks fall outside the valid range and stop the walk. The set
  // stops it at the first cluster met twice, so a looped chain ends too. A read past the image
  // gives 0 and has the same effect. The result is empty when first is no cluster.
  for (uint64_t n = first; n >= 2 && n < fat.entries && c.size() < limit && seen.insert(n).second; n = fat.get(img, n))
    c.push_back(n);
  return c;
}

// A FAT12/16/32 volume at base: its boot sector fields, both FATs, the root folder and the folders
// and files of the root.
void map_fat(const image_bytes &img, uint64_t base, uint64_t disk_sectors, const std::string &tag, damage_map &m) {
  const uint64_t bps = img.get(base + 11, 2), spc = img.get(base + 13, 1), rsvd = img.get(base + 14, 2);
  const uint64_t nfats = img.get(base + 16, 1), root_entries = img.get(base + 17, 2);
  // FAT32 leaves the 16-bit FAT size at 0 and keeps a 32-bit one at offset 36. The total below
  // works alike: a 16-bit count of 0 sends the reader to the 32-bit one.
  const uint64_t fatsz16 = img.get(base + 22, 2), fatsz = fatsz16 ? fatsz16 : img.get(base + 36, 4);
  const uint64_t total = img.get(base + 19, 2) ? img.get(base + 19, 2) : img.get(base + 32, 4);
  // The sector and cluster sizes are divisors further down, so a zero must not get past this line.
  if (bps < 512 || spc == 0 || fatsz == 0 || nfats == 0)
    return;
  const uint64_t csize = bps * spc;
  // Rounded up to whole sectors: 512 entries of 32 bytes are 16384 bytes, or 32 sectors of 512. It
  // comes to 0 on FAT32, whose root entry count is 0.
  const uint64_t root_sectors = (root_entries * 32 + bps - 1) / bps;
  const uint64_t data = base + (rsvd + nfats * fatsz + root_sectors) * bps;
  // The comparison keeps the unsigned subtraction from wrapping when the total is smaller than the
  // area in front of the data.
  const uint64_t clusters = total > (data - base) / bps ? (total - (data - base) / bps) / spc : 0;
  // The FAT type follows from the cluster count alone, as the format defines it: below 4085
  // clusters it is FAT12, below 65525 FAT16, otherwise FAT32. The type text in the boot sector is
  // not consulted.
  fat_table fat{base + rsvd * bps, clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32, clusters + 2};
  const bool fat32 = fat.bits == 32;
  // Sector fields count from the volume's start. For a volume at sector 2048 of a disk with 32768
  // sectors this is 30721, one more than the sectors left.
  const uint64_t sectors_past = disk_sectors - base / 512 + 1;
  // With 100 whole clusters between the data area and the image's end, the last whole one is
  // number 101, a partly present one would be 102, and this gives 103. The min keeps the
  // subtraction from wrapping when the data area starts past the end.
  const uint64_t clusters_past = (img.b.size() - std::min<uint64_t>(data, img.b.size())) / csize + 3;
  const std::string t = tag + "FAT" + std::to_string(fat.bits) + " ";

  m.regions.push_back({t + "boot sector", base, 512});
  m.regions.push_back({t + "first FAT sector", fat.at, bps});
  if (nfats > 1)
    m.regions.push_back({t + "second FAT's first sector", fat.at + fatsz * bps, bps});
  // Fields given a 0 at the end are no positions on the disk, so they get only the general edge
  // values.
  m.fields.push_back({t + "bytes per sector", base + 11, 2, 0});
  m.fields.push_back({t + "sectors per cluster", base + 13, 1, 0});
  m.fields.push_back({t + "reserved sectors", base + 14, 2, sectors_past});
  m.fields.push_back({t + "number of FATs", base + 16, 1, 0});
  m.fields.push_back({t + "root entries", base + 17, 2, 0});
  m.fields.push_back({t + "total sectors (16)", base + 19, 2, sectors_past});
  m.fields.push_back({t + "total sectors (32)", base + 32, 4, sectors_past});
  // This field counts from the start of the disk and not of the volume, so its limit is the whole
  // disk.
  m.fields.push_back({t + "hidden sectors", base + 28, 4, disk_sectors + 1});
  // Cuts inside the first FAT sector: the boot sector stays whole and describes a volume whose
  // tables are gone.
  m.truncations.push_back(fat.at + bps / 2);
  if (fat32) {
    m.fields.push_back({t + "FAT size (32)", base + 36, 4, sectors_past});
    m.fields.push_back({t + "root cluster", base + 44, 4, clusters_past});
    const uint64_t backup = img.get(base + 50, 2), info = img.get(base + 48, 2);
    // A backup sector of 0 means there is none, and one outside the reserved area would land in
    // the FATs.
    if (backup != 0 && backup < rsvd) {
      m.regions.push_back({t + "backup boot sector", base + backup * bps, 512});
      m.rewrites.push_back(copy_of(img, t + "FSInfo copied over the backup boot sector", base + info * bps, base + backup * bps, 512));
    }
    m.fields.push_back({t + "FSInfo sector", base + 48, 2, sectors_past});
    m.fields.push_back({t + "backup boot sector", base + 50, 2, sectors_past});
  } else {
    m.fields.push_back({t + "FAT size (16)", base + 22, 2, sectors_past});
  }

  const uint64_t root_cluster = fat32 ? img.get(base + 44, 4) : 0;
  // FAT32 keeps the root in clusters, of which only the first is examined here. FAT12 and FAT16
  // keep it in a fixed area that ends where the data area begins.
  const uint64_t root_at = fat32 ? data + (root_cluster - 2) * csize : data - root_sectors * bps;
  const uint64_t root_len = fat32 ? csize : root_sectors * bps;
  // The loop below indexes the bytes directly, without the range check of get(), so the whole root
  // range has to lie in the image.
  if (root_at + root_len > img.b.size())
    return;
  m.regions.push_back({t + "root folder", root_at, std::min<uint64_t>(root_len, 4096)});
  if (fat32) {
    // Linking the last cluster back to the first makes a folder that never ends for a reader that
    // merely follows the FAT.
    const auto root_chain = chain_of(img, fat, root_cluster);
    if (!root_chain.empty()) {
      const auto w = fat.set(img, root_chain.back(), root_cluster);
      m.rewrites.push_back({t + "root folder's FAT chain ends by pointing to its start", {w}});
    }
  }

  // Caps on the files and folders that are mapped, so that a full root does not crowd out the boot
  // sector and FAT entries in the lists.
  int files = 0, folders = 0;
  for (uint64_t e = root_at; e < root_at + root_len; e += 32) {
    const uint8_t first = img.b[e], attr = img.b[e + 11];
    // A first byte of 0 marks the end of the used entries.
    if (first == 0)
      break;
    // Skips long-name pieces (0x0F), volume labels (0x08) and the dot entries: none of them has a
    // cluster chain of its own to damage.
    if (attr == 0x0F || (attr & 0x08) || first == '.')
      continue;
    const bool deleted = first == 0xE5;
    // The high half of the cluster number is used only on FAT32.
    const uint64_t cl = img.get(e + 26, 2) | (fat32 ? img.get(e + 20, 2) << 16 : 0);
    // The stored name is 11 bytes with no terminator, hence the explicit length. Bytes that do not
    // print become '?' to keep the failure text readable, so the 0xE5 that starts a deleted entry
    // shows as '?' as well.
    std::string name(reinterpret_cast<const char *>(&img.b[e]), 11);
    for (char &c : name)
      if ((unsigned char)c < 0x20 || (unsigned char)c > 0x7E)
        c = '?';
    const std::string who = t + "entry \"" + name + "\"";
    if ((attr & 0x10) && !deleted && folders < 3 && cl >= 2 && cl < fat.entries) {
      folders++;
      const uint64_t at = data + (cl - 2) * csize;
      if (at + csize > img.b.size())
        continue;
      m.regions.push_back({who + "'s first folder cluster", at, std::min<uint64_t>(csize, 2048)});
      m.fields.push_back({who + " first cluster", e + 26, 2, clusters_past});
      // ".", ".." renamed: the folder then holds a folder that is itself, and one that is its parent.
      if (img.b[at] == '.' && img.b[at + 32] == '.') {
        // Only the four first characters of the name change; the cluster number stays. A reader
        // that skips dot entries now sees an ordinary folder whose contents are itself.
        m.rewrites.push_back({who + ": its \".\" entry renamed, a folder pointing to itself", {{at, {'S', 'E', 'L', 'F'}}}});
        m.rewrites.push_back({who + ": its \"..\" entry renamed, a folder pointing to its parent", {{at + 32, {'U', 'P', 'U', 'P'}}}});
      }
      // Only on FAT32 is the root a cluster that an entry can point to. The number is written in
      // two halves, as it is stored.
      if (fat32)
        m.rewrites.push_back({who + " first cluster set to the root's", {{e + 26, le_bytes(root_cluster & 0xFFFF, 2)}, {e + 20, le_bytes(root_cluster >> 16, 2)}}});
      // A folder of this folder pointing back at it.
      for (uint64_t s = at + 64; s < at + csize; s += 32) {
        if (img.b[s] == 0)
          break;
        // A live folder entry that is no long-name piece. The first one is enough for a loop of
        // two folders.
        if ((img.b[s + 11] & 0x10) && img.b[s + 11] != 0x0F && img.b[s] != 0xE5) {
          m.rewrites.push_back({who + ": a folder in it points back to it", {{s + 26, le_bytes(cl & 0xFFFF, 2)}, {s + 20, le_bytes(fat32 ? cl >> 16 : 0, 2)}}});
          break;
        }
      }
    } else if (!(attr & 0x10) && files < 4 && cl >= 2 && cl < fat.entries) {
      files++;
      m.fields.push_back({who + " size", e + 28, 4, img.b.size() + 1});
      m.fields.push_back({who + " first cluster", e + 26, 2, clusters_past});
      // Deleting a file frees its FAT entries, so there is no chain left to bend. The size and
      // first cluster above are still worth damaging, since recovery relies on them.
      if (deleted)
        continue;
      const auto chain = chain_of(img, fat, cl);
      if (chain.empty())
        continue;
      m.rewrites.push_back({who + ": FAT entry " + std::to_string(chain[0]) + " points to itself", {fat.set(img, chain[0], chain[0])}});
      // With a single cluster this would be the same rewrite as the one before.
      if (chain.size() > 1)
        m.rewrites.push_back({who + ": its FAT chain ends by pointing to its start", {fat.set(img, chain.back(), cl)}});
      // fat.entries is the smallest number that no longer names a cluster, so an off-by-one in a
      // range check shows up here.
      m.rewrites.push_back({who + ": FAT entry " + std::to_string(chain[0]) + " points past the last cluster", {fat.set(img, chain[0], fat.entries)}});
    }
  }
}

// An exFAT volume at base: both boot regions, the FAT, the root folder, the entry sets of its
// files and folders.
void map_exfat(const image_bytes &img, uint64_t base, uint64_t disk_sectors, const std::string &tag, damage_map &m) {
  // The boot sector stores powers of two: 9 stands for 512 bytes. The caps of 12 and 16 keep both
  // shifts defined whatever the bytes hold.
  const uint64_t bps = 1ull << std::min<uint64_t>(img.get(base + 108, 1), 12);
  const uint64_t csize = bps << std::min<uint64_t>(img.get(base + 109, 1), 16);
  const uint64_t fat_at = base + img.get(base + 80, 4) * bps, heap = base + img.get(base + 88, 4) * bps;
  const uint64_t clusters = img.get(base + 92, 4), root = img.get(base + 96, 4);
  const std::string t = tag + "exFAT ";
  const uint64_t sectors_past = disk_sectors - base / 512 + 1;
  const uint64_t clusters_past = (img.b.size() - std::min<uint64_t>(heap, img.b.size())) / csize + 3;
  // exFAT entries are 32 bits wide, so the FAT32 reader serves for walking them. Its mask turns
  // the end mark 0xFFFFFFFF into 0x0FFFFFFF, which still stops the walk.
  fat_table fat{fat_at, 32, clusters + 2};

  m.regions.push_back({t + "boot sector", base, 512});
  // A boot region is 12 sectors long. The backup region therefore starts at sector 12, and the
  // checksum of the main one is in its last sector, number 11.
  m.regions.push_back({t + "backup boot sector", base + 12 * bps, 512});
  m.regions.push_back({t + "boot region checksum sector", base + 11 * bps, bps});
  m.regions.push_back({t + "FAT start", fat_at, bps});
  m.rewrites.push_back(copy_of(img, t + "extended boot sector copied over the boot sector", base + bps, base, 512));
  m.fields.push_back({t + "volume length", base + 72, 8, sectors_past});
  m.fields.push_back({t + "FAT offset", base + 80, 4, sectors_past});
  m.fields.push_back({t + "FAT length", base + 84, 4, sectors_past});
  m.fields.push_back({t + "cluster heap offset", base + 88, 4, sectors_past});
  m.fields.push_back({t + "cluster count", base + 92, 4, clusters_past});
  m.fields.push_back({t + "root cluster", base + 96, 4, clusters_past});
  m.fields.push_back({t + "bytes per sector shift", base + 108, 1, 0});
  m.fields.push_back({t + "sectors per cluster shift", base + 109, 1, 0});
  m.fields.push_back({t + "number of FATs", base + 110, 1, 0});
  // Cuts inside the first cluster of the heap: the boot regions and the FAT survive while nearly
  // all the contents are gone.
  m.truncations.push_back(heap + csize / 2);

  const uint64_t root_at = heap + (root - 2) * csize;
  // Cluster 2 is the first one of the heap. The check on the end allows the direct indexing below.
  if (root < 2 || root_at + csize > img.b.size())
    return;
  m.regions.push_back({t + "root folder", root_at, std::min<uint64_t>(csize, 2048)});
  int sets = 0;
  for (uint64_t e = root_at; e < root_at + csize && sets < 5; e += 32) {
    const uint8_t type = img.b[e];
    if (type == 0)
      break;
    if (type == 0x81 || type == 0x82) {
      const std::string who = t + (type == 0x81 ? "allocation bitmap entry" : "up-case table entry");
      // Both entry types keep the first cluster at 20 and the length at 24, so one pair of fields
      // serves for either.
      m.fields.push_back({who + " first cluster", e + 20, 4, clusters_past});
      m.fields.push_back({who + " length", e + 24, 8, img.b.size() + 1});
      continue;
    }
    // The top bit of the type means "in use"; masked off, 0x85 and the deleted 0x05 both pass. The
    // entry after it must be a stream extension, and both have to lie within the root's first
    // cluster, because the code below reads the two together.
    if ((type & 0x7F) != 0x05 || e + 64 > root_at + csize || (img.b[e + 32] & 0x7F) != 0x40)
      continue;
    sets++;
    const bool folder = img.get(e + 4, 2) & 0x10;
    const uint64_t s = e + 32; // the stream extension entry
    const uint64_t first = img.get(s + 20, 4);
    const std::string who = t + (type & 0x80 ? "" : "deleted ") + (folder ? "folder" : "file") + " set at " + hex(e);
    // The number of entries that follow in the set. A wrong one makes a reader run past the set or
    // stop inside it.
    m.fields.push_back({who + ": secondary count", e + 1, 1, 0});
    m.fields.push_back({who + ": first cluster", s + 20, 4, clusters_past});
    m.fields.push_back({who + ": data length", s + 24, 8, img.b.size() + 1});
    m.fields.push_back({who + ": valid data length", s + 8, 8, img.b.size() + 1});
    m.fields.push_back({who + ": name length", s + 3, 1, 0});
    // The flag says that the file lies in one piece and its FAT entries are to be ignored.
    // Flipped, a contiguous file is looked up in the FAT, and a chained one is taken for
    // contiguous.
    m.rewrites.push_back({who + ": contiguous flag flipped", {{s + 1, {(uint8_t)(img.b[s + 1] ^ 0x02)}}}});
    if (folder) {
      m.rewrites.push_back({who + ": its first cluster set to the root folder's", {{s + 20, le_bytes(root, 4)}}});
      const uint64_t at = heap + (first - 2) * csize;
      if (first >= 2 && at + csize <= img.b.size())
        m.regions.push_back({who + ": its first cluster", at, std::min<uint64_t>(csize, 2048)});
    } else if (first >= 2 && first < fat.entries && !(img.b[s + 1] & 0x02)) {
      // Reached only when the contiguous flag is clear, since otherwise the FAT holds no
      // meaningful chain for the file.
      const auto chain = chain_of(img, fat, first);
      if (!chain.empty())
        m.rewrites.push_back({who + ": its FAT chain ends by pointing to its start", {fat.set(img, chain.back(), first)}});
    }
  }
}

// The attributes of the MFT record at rec (update sequence not undone: fields at sector ends are
// rare and a wrong read there only makes another damage).
void map_ntfs_record(const image_bytes &img, uint64_t rec, uint64_t rsize, uint64_t number, const std::string &t, damage_map &m) {
  const std::string who = t + "MFT record " + std::to_string(number);
  const uint64_t usa = img.get(rec + 4, 2), usa_count = img.get(rec + 6, 2);
  m.regions.push_back({who, rec, rsize});
  // The array is mapped only if it is not empty and lies inside the record: 2 bytes for each of
  // its usa_count values.
  if (usa + 2 * usa_count <= rsize && usa_count > 0)
    m.regions.push_back({who + " update sequence array", rec + usa, 2 * usa_count});
  // NTFS replaces the last two bytes of each 512-byte sector of a record with the update sequence
  // number. A change here makes the record look half written.
  m.regions.push_back({who + " end of its first sector (update sequence number)", rec + 510, 2});
  m.fields.push_back({who + " update sequence offset", rec + 4, 2, 0});
  m.fields.push_back({who + " update sequence count", rec + 6, 2, 0});
  m.fields.push_back({who + " first attribute offset", rec + 20, 2, 0});
  m.fields.push_back({who + " bytes in use", rec + 24, 4, 0});
  m.fields.push_back({who + " bytes allocated", rec + 28, 4, 0});
  m.fields.push_back({who + " base record", rec + 32, 8, 0});
  // The attributes follow one another from the offset stored at 20. Each gives its own length, so
  // the walk needs no table.
  uint64_t a = rec + img.get(rec + 20, 2);
  for (int k = 0; k < 12 && a + 24 <= rec + rsize; k++) {
    const uint64_t type = img.get(a, 4), len = img.get(a + 4, 4);
    // Type 0xFFFFFFFF ends the list. A length below 24 is shorter than an attribute header, and a
    // length of 0 would keep the walk in place.
    if (type == 0xFFFFFFFF || len < 24 || a + len > rec + rsize)
      break;
    const std::string at = who + " attribute " + hex(type) + " at +" + std::to_string(a - rec);
    m.fields.push_back({at + " length", a + 4, 4, 0});
    m.fields.push_back({at + " name length", a + 9, 1, 0});
    // 0 marks a resident attribute, whose value lies in the record itself. Any other value means
    // the contents are elsewhere and described by data runs.
    if (img.b[a + 8] == 0) {
      const uint64_t value = a + img.get(a + 20, 2);
      m.fields.push_back({at + " value length", a + 16, 4, 0});
      m.fields.push_back({at + " value offset", a + 20, 2, 0});
      // The file name attribute. 66 bytes is its fixed part, up to where the name begins, so the
      // fields mapped below lie inside the record.
      if (type == 0x30 && value + 66 <= rec + rsize) {
        m.fields.push_back({at + " name length (characters)", value + 64, 1, 0});
        m.fields.push_back({at + " file size", value + 48, 8, img.b.size() + 1});
        // The parent reference is the first 8 bytes of the value. Only the 6 bytes of the record
        // number are written; the sequence number in the other two stays. Building a path from
        // parent to parent then never reaches the root.
        m.rewrites.push_back({who + ": its parent folder set to itself", {{value, le_bytes(number, 6)}}});
      }
    } else {
      m.fields.push_back({at + " runs offset", a + 32, 2, 0});
      m.fields.push_back({at + " last VCN", a + 24, 8, 0});
      m.fields.push_back({at + " allocated size", a + 40, 8, img.b.size() + 1});
      m.fields.push_back({at + " real size", a + 48, 8, img.b.size() + 1});
      m.fields.push_back({at + " initialised size", a + 56, 8, img.b.size() + 1});
      const uint64_t runs = a + img.get(a + 32, 2);
      // At most 16 bytes: the first runs decide where reading starts, and damage there goes
      // further than in a long tail.
      if (runs < a + len)
        m.regions.push_back({at + " data runs", runs, std::min<uint64_t>(a + len - runs, 16)});
    }
    a += len;
  }
}

// An NTFS volume at base: both boot sectors, the system records and the first user records.
void map_ntfs(const image_bytes &img, uint64_t base, const std::string &tag, damage_map &m) {
  const uint64_t bps = img.get(base + 11, 2), spc = img.get(base + 13, 1);
  const uint64_t total = img.get(base + 40, 8), mft_lcn = img.get(base + 48, 8);
  // Read as signed on purpose, because the sign selects the meaning used for the record size
  // below.
  const int8_t cpr = (int8_t)img.get(base + 64, 1);
  if (bps < 512 || spc == 0)
    return;
  const uint64_t csize = bps * spc;
  // A negative value is a power of two: -10 gives 1024 bytes. A positive one counts clusters. The
  // cap of 20 keeps the shift defined; the size itself is checked before the records are read.
  const uint64_t rsize = cpr < 0 ? 1ull << std::min(-cpr, 20) : (uint64_t)cpr * csize;
  const std::string t = tag + "NTFS ";
  const uint64_t clusters_past = (img.b.size() - base) / csize + 1;
  m.regions.push_back({t + "boot sector", base, 512});
  // The backup boot sector is the one just after the counted sectors. It is mapped only if the
  // NTFS name is there, as an image can end before it.
  const uint64_t backup = base + total * bps;
  if (img.has(backup + 3, "NTFS"))
    m.regions.push_back({t + "backup boot sector", backup, 512});
  m.fields.push_back({t + "bytes per sector", base + 11, 2, 0});
  m.fields.push_back({t + "sectors per cluster", base + 13, 1, 0});
  m.fields.push_back({t + "total sectors", base + 40, 8, (img.b.size() - base) / bps + 1});
  m.fields.push_back({t + "MFT cluster", base + 48, 8, clusters_past});
  m.fields.push_back({t + "MFT mirror cluster", base + 56, 8, clusters_past});
  m.fields.push_back({t + "clusters per MFT record", base + 64, 1, 0});
  m.fields.push_back({t + "clusters per index block", base + 68, 1, 0});
  const uint64_t mft = base + mft_lcn * csize;
  // The scan below looks at records up to number 63, and map_ntfs_record indexes bytes directly,
  // so all 64 records must lie in the image.
  if (rsize < 512 || rsize > 65536 || mft + 64 * rsize > img.b.size())
    return;
  // Cuts through the middle of record 5, the root folder: the records before it stay whole.
  m.truncations.push_back(mft + 5 * rsize + rsize / 2);
  std::vector<uint64_t> users;
  // The records below 16 belong to the file system. From there on, the first four that carry the
  // FILE signature and the in-use flag are taken.
  for (uint64_t n = 16; n < 64 && users.size() < 4; n++)
    if (img.has(mft + n * rsize, "FILE") && (img.get(mft + n * rsize + 22, 2) & 1))
      users.push_back(n);
  // Record 0 describes the MFT itself, 1 its mirror and 5 the root folder. Damage in these affects
  // the reading of everything else.
  for (uint64_t n : {0ull, 1ull, 5ull})
    map_ntfs_record(img, mft + n * rsize, rsize, n, t, m);
  for (uint64_t n : users)
    map_ntfs_record(img, mft + n * rsize, rsize, n, t, m);
  auto rec = [&](uint64_t n) { return mft + n * rsize; };
  // The root folder's first index block: the cluster of the first run of its index allocation.
  for (uint64_t a = rec(5) + img.get(rec(5) + 20, 2), k = 0; k < 12 && a + 72 <= rec(5) + rsize; k++) {
    const uint64_t type = img.get(a, 4), len = img.get(a + 4, 4);
    if (type == 0xFFFFFFFF || len < 24)
      break;
    // The index allocation attribute, where a folder too big for its record keeps its index
    // blocks. Only the non-resident form has runs to follow.
    if (type == 0xA0 && img.b[a + 8] == 1) {
      const uint64_t run = a + img.get(a + 32, 2);
      // The first byte of a run gives the sizes of the two numbers behind it. In 21 08 34 12 the
      // length takes one byte (8 clusters) and the position two (0x1234). The first run's position
      // counts from 0, so it is the cluster itself.
      const unsigned lsize = img.b[run] & 0x0F, osize = img.b[run] >> 4;
      // A position size of 0 marks a sparse run with no place on the disk, and more than 8 bytes
      // would not fit in the 64 bits get() returns.
      if (lsize > 0 && lsize <= 8 && osize > 0 && osize <= 8) {
        const uint64_t indx = base + img.get(run + 1 + lsize, osize) * csize;
        if (img.has(indx, "INDX")) {
          const std::string who = t + "root folder's first index block";
          m.regions.push_back({who, indx, 4096});
          m.regions.push_back({who + " update sequence array", indx + img.get(indx + 4, 2), 2 * img.get(indx + 6, 2)});
          m.fields.push_back({who + " update sequence count", indx + 6, 2, 0});
          m.fields.push_back({who + " entries offset", indx + 24, 4, 0});
          m.fields.push_back({who + " entries size", indx + 28, 4, 0});
          m.fields.push_back({who + " allocated size", indx + 32, 4, 0});
          // The entries offset counts from byte 24 of the block, where it is stored itself: a
          // value of 40 puts the first entry at byte 64.
          const uint64_t entry = indx + 24 + img.get(indx + 24, 4);
          m.fields.push_back({who + " first entry length", entry + 8, 2, 0});
          m.fields.push_back({who + " first entry key length", entry + 10, 2, 0});
          m.fields.push_back({who + " first entry flags", entry + 12, 4, 0});
          // An entry starts with the reference of the file it names. With 5 written there, the
          // root folder lists itself as one of its children.
          m.rewrites.push_back({who + ": its first entry names the root itself", {{entry, le_bytes(5, 6)}}});
        }
      }
    }
    a += len;
  }
  // The record that tells where the MFT lies is replaced by an intact one of another kind, so its
  // own update sequence check still holds and only its meaning is wrong.
  m.rewrites.push_back(copy_of(img, t + "MFT record 5 (root) copied over record 0", rec(5), rec(0), rsize));
  m.rewrites.push_back(copy_of(img, t + "MFT record 0 copied over record 5 (root)", rec(0), rec(5), rsize));
  if (!users.empty()) {
    m.rewrites.push_back(copy_of(img, t + "MFT record 5 (root) copied over record " + std::to_string(users[0]), rec(5), rec(users[0]), rsize));
    m.rewrites.push_back(copy_of(img, t + "MFT record " + std::to_string(users.back()) + " copied over record 5 (root)", rec(users.back()), rec(5), rsize));
  }
  // Two records then claim the same name and the same clusters.
  if (users.size() > 1)
    m.rewrites.push_back(copy_of(img, t + "MFT record " + std::to_string(users[0]) + " copied over record " + std::to_string(users[1]), rec(users[0]), rec(users[1]), rsize));
}

// The file system of the volume at base, by its boot sector.
void map_volume(const image_bytes &img, uint64_t base, uint64_t disk_sectors, const std::string &tag, damage_map &m) {
  // The two names are tested first because an NTFS boot sector also passes the FAT test below. A
  // volume that matches none of the three adds nothing to the map.
  if (img.has(base + 3, "NTFS    "))
    map_ntfs(img, base, tag, m);
  else if (img.has(base + 3, "EXFAT   "))
    map_exfat(img, base, disk_sectors, tag, m);
  else if (img.get(base + 510, 2) == 0xAA55 && img.get(base + 11, 2) >= 512 && img.get(base + 13, 1) != 0)
    map_fat(img, base, disk_sectors, tag, m);
}

// A GPT header at lba and its entry array.
void map_gpt_header(const image_bytes &img, uint64_t lba, uint64_t disk_sectors, const std::string &t, damage_map &m) {
  const uint64_t h = lba * 512;
  // Also covers a header position outside the disk, for which has() is false.
  if (!img.has(h, "EFI PART"))
    return;
  const uint64_t array = img.get(h + 72, 8) * 512, entry_size = img.get(h + 84, 4);
  // Lets apply_one find the header again when a damage lands in it or at the start of its array.
  m.gpt.push_back({h, array});
  m.regions.push_back({t + "header", h, 92});
  m.fields.push_back({t + "header size", h + 12, 4, 0});
  m.fields.push_back({t + "own LBA", h + 24, 8, disk_sectors + 1});
  m.fields.push_back({t + "other header's LBA", h + 32, 8, disk_sectors + 1});
  m.fields.push_back({t + "first usable LBA", h + 40, 8, disk_sectors + 1});
  m.fields.push_back({t + "last usable LBA", h + 48, 8, disk_sectors + 1});
  m.fields.push_back({t + "entry array LBA", h + 72, 8, disk_sectors + 1});
  m.fields.push_back({t + "entry count", h + 80, 4, 0});
  m.fields.push_back({t + "entry size", h + 84, 4, 0});
  m.rewrites.push_back({t + "other header's LBA set to its own", {{h + 32, le_bytes(lba, 8)}}});
  // The header's own bytes are then read as partition entries.
  m.rewrites.push_back({t + "entry array set onto the header itself", {{h + 72, le_bytes(lba, 8)}}});
  // The two entry fields sit at 32 and 40, inside an entry of the usual 128 bytes.
  if (array + 512 <= img.b.size() && entry_size >= 128) {
    m.regions.push_back({t + "first entries", array, 512});
    m.fields.push_back({t + "entry 1 first LBA", array + 32, 8, disk_sectors + 1});
    m.fields.push_back({t + "entry 1 last LBA", array + 40, 8, disk_sectors + 1});
  }
}

// The partition table and the volumes it holds (the whole image when it has none).
damage_map map_image(const image_bytes &img) {
  damage_map m;
  const uint64_t disk_sectors = img.b.size() / 512;
  // Lengths around the first sector, half the disk, and the disk without its last byte or sector.
  // The image must be longer than 512 bytes, which the test asserts before mapping.
  m.truncations = {1, 511, 513, img.b.size() / 2, img.b.size() - 1, img.b.size() - 512};
  // A FAT boot sector ends with 0xAA55 too, so the signature alone does not make a partition
  // table. The first entry must also have a status byte of 0, a type and a start sector.
  const bool mbr = img.get(510, 2) == 0xAA55 && !img.has(3, "NTFS    ") && !img.has(3, "EXFAT   ") && img.b[0x1BE] == 0 &&
                   img.b[0x1BE + 4] != 0 && img.get(0x1BE + 8, 4) != 0;
  if (!mbr) {
    map_volume(img, 0, disk_sectors, "", m);
    return m;
  }
  m.regions.push_back({"MBR partition entries", 0x1BE, 64});
  for (int i = 0; i < 4; i++) {
    const uint64_t e = 0x1BE + 16 * (uint64_t)i;
    const uint8_t type = img.b[e + 4];
    const uint64_t start = img.get(e + 8, 4);
    if (type == 0)
      continue;
    const std::string t = "MBR entry " + std::to_string(i + 1) + " ";
    m.fields.push_back({t + "type", e + 4, 1, 0});
    m.fields.push_back({t + "first sector", e + 8, 4, disk_sectors + 1});
    m.fields.push_back({t + "sector count", e + 12, 4, disk_sectors + 1});
    if (type == 0xEE) {
      // The backup header is looked up where the primary one, in sector 1, says it is, not assumed
      // to be in the last sector.
      const uint64_t alt = img.get(512 + 32, 8);
      map_gpt_header(img, 1, disk_sectors, "primary GPT ", m);
      map_gpt_header(img, alt, disk_sectors, "backup GPT ", m);
      // The copy is intact, but its own LBA still says 1 and its backup link points at the sector
      // it now sits in.
      m.rewrites.push_back(copy_of(img, "primary GPT header copied over the backup header", 512, alt * 512, 512));
      // A usual backup is an array of 32 sectors with its header in the last one. Taking off 16
      // sectors removes the header and half of the array.
      m.truncations.push_back(img.b.size() - 16 * 512);
      for (uint64_t k = 0; k < 4; k++) {
        const uint64_t ent = img.get(512 + 72, 8) * 512 + k * img.get(512 + 84, 4);
        const uint64_t first = img.get(ent + 32, 8);
        if (first != 0 && first < disk_sectors)
          map_volume(img, first * 512, disk_sectors, "GPT partition " + std::to_string(k + 1) + " ", m);
      }
    } else if (type == 0x05 || type == 0x0F || type == 0x85) {
      // The chain of EBRs: entry 1 the logical partition (from this EBR), entry 2 the next EBR
      // (from the extended partition's start).
      uint64_t ebr = start;
      std::set<uint64_t> seen;
      // Logical partitions are numbered from 5. The set and the limit of 32 end the walk even if
      // the chain comes back on itself.
      for (int n = 5; n < 32 && ebr < disk_sectors && seen.insert(ebr).second; n++) {
        const uint64_t at = ebr * 512;
        if (img.get(at + 510, 2) != 0xAA55)
          break;
        const std::string et = "EBR of partition " + std::to_string(n) + " ";
        m.regions.push_back({et + "entries", at + 0x1BE, 32});
        m.fields.push_back({et + "logical first sector", at + 0x1BE + 8, 4, disk_sectors + 1});
        m.fields.push_back({et + "logical sector count", at + 0x1BE + 12, 4, disk_sectors + 1});
        m.fields.push_back({et + "link to the next EBR", at + 0x1CE + 8, 4, disk_sectors + 1});
        // Links count from the start of the extended partition: an EBR 4096 sectors into it gets
        // 4096 to point at itself. The type 0x05 and a count of 1 are written too, so that the
        // link is followed even in the last EBR, where the entry was empty.
        m.rewrites.push_back({et + "links to itself", {{at + 0x1CE, {0, 0, 0, 0, 0x05}}, {at + 0x1CE + 8, le_bytes(ebr - start, 4)}, {at + 0x1CE + 12, le_bytes(1, 4)}}});
        // 0 is the start of the extended partition, where the first EBR is.
        m.rewrites.push_back({et + "links back to the first EBR", {{at + 0x1CE, {0, 0, 0, 0, 0x05}}, {at + 0x1CE + 8, le_bytes(0, 4)}, {at + 0x1CE + 12, le_bytes(1, 4)}}});
        // The MBR carries a valid signature, so it passes for an EBR, but its positions were meant
        // to count from the start of the disk.
        m.rewrites.push_back(copy_of(img, "MBR copied over the " + et, 0, at, 512));
        if (img.b[at + 0x1BE + 4] != 0)
          map_volume(img, at + img.get(at + 0x1BE + 8, 4) * 512, disk_sectors, "partition " + std::to_string(n) + " ", m);
        // A link of 0 would lead back to the first EBR, so it counts as the end of the chain.
        const uint64_t next = img.get(at + 0x1CE + 8, 4);
        if (img.b[at + 0x1CE + 4] == 0 || next == 0)
          break;
        ebr = start + next;
      }
    } else if (start < disk_sectors) {
      map_volume(img, start * 512, disk_sectors, "partition " + std::to_string(i + 1) + " ", m);
    }
  }
  return m;
}

// ---- one damage, chosen by the seed ------------------------------------------------------------

struct damage {
  std::string text;        // what was done, enough to do it again
  uint64_t truncate_to = 0; // the image's new length (0: not truncated)
};

// A number from 0 to n - 1, or 0 without using the generator when n is 0. How the distribution
// maps the generator's output is left to the standard library, so a seed gives the same damage
// only with the same library.
uint64_t pick(std::mt19937 &rng, uint64_t n) { return n == 0 ? 0 : std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); }

// Damages img by one seeded mutation of what m lists.
damage apply_one(image_bytes &img, const damage_map &m, std::mt19937 &rng) {
  // The order and number of the draws are part of what a seed means: one more pick() changes all
  // the choices after it.
  std::ostringstream d;
  damage out;
  // A region to hit: mostly a structure, sometimes anywhere (an image without structures has only that).
  auto any_region = [&]() -> region {
    if (!m.regions.empty() && pick(rng, 8) != 0)
      return m.regions[pick(rng, m.regions.size())];
    const uint64_t sector = pick(rng, img.b.size() / 512);
    return {"sector " + std::to_string(sector), sector * 512, 512};
  };
  enum { FLIP, RUN, EDGE, REWRITE, TRUNCATE };
  // Repeats are weights. With fields and rewrites present there are 12 entries: 4 edge values, 3
  // rewrites, 2 flips, 2 runs and 1 truncation.
  std::vector<int> kinds = {FLIP, FLIP, RUN, RUN, TRUNCATE};
  if (!m.fields.empty())
    kinds.insert(kinds.end(), {EDGE, EDGE, EDGE, EDGE});
  if (!m.rewrites.empty())
    kinds.insert(kinds.end(), {REWRITE, REWRITE, REWRITE});
  const int kind = kinds[pick(rng, kinds.size())];
  // The header whose CRCs may be recomputed below. It stays null when no GPT was touched, and the
  // last one touched wins.
  const crc_guard *guard = nullptr;
  auto touches_gpt = [&](uint64_t off) {
    for (const crc_guard &g : m.gpt)
      if ((off >= g.header && off < g.header + 512) || (off >= g.array && off < g.array + 512))
        guard = &g;
  };
  switch (kind) {
  case FLIP: {
    const region r = any_region();
    const int flips = 1 + (int)pick(rng, 3);
    d << "bit flips in " << r.what << ":";
    for (int i = 0; i < flips; i++) {
      const uint64_t off = r.off + pick(rng, r.len);
      const int bit = (int)pick(rng, 8);
      // A region can lie behind an earlier truncation. The flip is then only printed, not made.
      if (off < img.b.size())
        img.b[off] ^= (uint8_t)(1u << bit);
      touches_gpt(off);
      d << " " << hex(off) << " bit " << bit << ";";
    }
    break;
  }
  case RUN: {
    const region r = any_region();
    // Clamped to the last byte, so that at least one byte is left to fill. This relies on the
    // image never being empty, which the truncation below takes care of.
    const uint64_t off = std::min<uint64_t>(r.off + pick(rng, r.len), img.b.size() - 1);
    const uint64_t len = std::min<uint64_t>(1 + pick(rng, 64), img.b.size() - off);
    const uint8_t fill = pick(rng, 2) ? 0xFF : 0x00;
    std::fill(img.b.begin() + (long)off, img.b.begin() + (long)(off + len), fill);
    touches_gpt(off);
    d << (fill ? "0xFF" : "zero") << " run in " << r.what << " at " << hex(off) << " length " << len;
    break;
  }
  case EDGE: {
    const field f = m.fields[pick(rng, m.fields.size())];
    // Shifting a 64-bit value by 64 is undefined, so the full width is a case of its own.
    const uint64_t max = f.width == 8 ? ~0ull : (1ull << (8 * f.width)) - 1;
    // For a 2-byte field that holds 512 these are 0, 1, 0xFFFF, 0xFFFE, 0x7FFF, 0x8000, 513 and
    // 1024: the limits of unsigned and signed reading, and the near misses of the present value.
    std::vector<uint64_t> values = {0, 1, max, max - 1, max >> 1, (max >> 1) + 1, img.get(f.off, f.width) + 1, img.get(f.off, f.width) * 2};
    if (f.past != 0)
      values.insert(values.end(), {f.past, f.past - 1, f.past + 1, f.past * 2});
    // Only values that change the field.
    for (uint64_t &v : values)
      v &= max;
    const uint64_t now = img.get(f.off, f.width);
    // Done after the masking, since a value can wrap onto the present one. The list cannot become
    // empty: it holds both 0 and 1, and at most one of them is the present value.
    values.erase(std::remove(values.begin(), values.end(), now), values.end());
    const uint64_t v = values[pick(rng, values.size())];
    // Printed before the write, while the old value can still be read.
    d << f.what << " (" << f.width << " bytes at " << hex(f.off) << ") " << hex(img.get(f.off, f.width)) << " -> " << hex(v);
    img.put(f.off, f.width, v);
    touches_gpt(f.off);
    break;
  }
  case REWRITE: {
    const rewrite &r = m.rewrites[pick(rng, m.rewrites.size())];
    d << r.what << ":";
    for (const auto &[off, bytes] : r.writes) {
      d << " " << bytes.size() << " bytes at " << hex(off);
      // Short writes are printed in full so they can be repeated by hand. Longer ones are copies,
      // whose text already names the source and the length.
      if (bytes.size() <= 16) {
        d << " =";
        for (uint8_t x : bytes)
          d << " " << std::hex << std::setw(2) << std::setfill('0') << (int)x << std::dec;
      }
      d << ";";
      for (size_t i = 0; i < bytes.size() && off + i < img.b.size(); i++)
        img.b[off + i] = bytes[i];
      touches_gpt(off);
    }
    break;
  }
  case TRUNCATE: {
    std::vector<uint64_t> cuts = m.truncations;
    cuts.push_back(1 + pick(rng, img.b.size() - 1));
    // The listed cuts were made for the whole image and may lie past the end of one already cut.
    // The clamp makes the new length at most one byte short of the present one, and never 0.
    out.truncate_to = std::max<uint64_t>(1, std::min<uint64_t>(cuts[pick(rng, cuts.size())], img.b.size() - 1));
    img.b.shrink(out.truncate_to);
    d << "image truncated to " << out.truncate_to << " bytes";
    break;
  }
  }
  // Half the time a damaged GPT header or array gets its CRCs made right again, so that it is
  // believed and its values reach the code that uses them.
  if (guard != nullptr && pick(rng, 2)) {
    const uint64_t h = guard->header;
    // Read after the damage, so the sums cover the count and size that the program will see.
    const uint64_t count = img.get(h + 80, 4), size = img.get(h + 84, 4);
    // The array's CRC is stored inside the header, so it has to be written before the header is
    // summed. The 1 MiB limit leaves out damaged counts that would sum far too much.
    if (guard->array + count * size <= img.b.size() && count * size <= (1u << 20))
      img.put(h + 88, 4, crc32_of(img.b.data() + guard->array, count * size));
    // 20 is where the CRC field ends. A damaged size outside 20 to 512 leaves the old CRC in
    // place.
    const uint64_t hsize = img.get(h + 12, 4);
    if (hsize >= 20 && hsize <= 512 && h + hsize <= img.b.size()) {
      // The header is summed with its own CRC field set to 0, as the format demands.
      img.put(h + 16, 4, 0);
      img.put(h + 16, 4, crc32_of(img.b.data() + h, hsize));
    }
    d << " (GPT header CRCs at " << hex(h) << " recomputed)";
  }
  out.text = d.str();
  return out;
}

// One damage, or (one time in four) two or three in a row.
damage apply_damage(image_bytes &img, const damage_map &m, std::mt19937 &rng) {
  damage all = apply_one(img, m, rng);
  const int more = pick(rng, 4) == 0 ? 1 + (int)pick(rng, 2) : 0;
  for (int i = 0; i < more; i++) {
    // The map still describes the undamaged image, so a later damage may aim at bytes that an
    // earlier truncation removed.
    const damage next = apply_one(img, m, rng);
    all.text += " + then " + next.text;
    if (next.truncate_to != 0)
      all.truncate_to = next.truncate_to;
  }
  return all;
}

// ---- the program as a child process, bounded ----------------------------------------------------

struct child_result {
  bool timed_out = false;
  // -1 when the fork failed, which does not count as a normal exit and so fails the test.
  int status = 0;      // as from wait4
  long max_rss_kib = 0;
  double seconds = 0;
  std::string err;
};

// Runs args[0] with the rest as its arguments and waits until it ends or the time limit is over.
// Its output goes to files and not pipes, so the child can never block on a full pipe while the
// parent only polls.
child_result run_bounded(const std::vector<std::string> &args, const std::string &out_file, const std::string &err_file) {
  child_result r;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  // The child gets a process group of its own, so that on a timeout the parent can kill it along
  // with whatever it started.
  if (pid == 0) {
    ::setpgid(0, 0);
    const int o = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    // 127 is neither of the accepted exit statuses, so a child that could not be set up or started
    // fails the test.
    if (o < 0 || e < 0 || in < 0)
      ::_exit(127);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    // No usage reports leave a test run.
    ::setenv("KOVRINTA_USAGE_SERVER", "", 1);
    std::vector<char *> argv;
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) {
    r.status = -1;
    return r;
  }
  struct rusage usage {};
  // wait4 has no timeout of its own, so it is asked every 20 ms without blocking. It also fills
  // usage, for this one child only.
  for (;;) {
    const pid_t w = ::wait4(pid, &r.status, WNOHANG, &usage);
    if (w == pid)
      break;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(TIME_LIMIT_S)) {
      // The group is killed first, then the child by its own number in case it had not yet made
      // its group. The blocking wait4 then collects it, so no zombie is left and the usage is
      // filled in.
      r.timed_out = true;
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::wait4(pid, &r.status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.max_rss_kib = usage.ru_maxrss;
  const std::vector<uint8_t> err = read_file_bytes(err_file);
  r.err.assign(err.begin(), err.end());
  return r;
}

// Every entry below dir (symbolic links listed, never followed), relative to dir.
std::vector<std::string> entries_below(const std::string &dir) {
  std::vector<std::string> v;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::none, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The mark is part of the returned text, and the test searches for it to reject links in the
    // export folder.
    std::string kind = it->is_symlink() ? " (symbolic link)" : "";
    v.push_back(fs::relative(it->path(), dir).string() + kind);
  }
  return v;
}

// ---- images made here: an MBR disk with an extended partition and a chain of EBRs -----------------

std::vector<uint8_t> sample(const std::string &relative) {
  return read_file_bytes(std::string(KOVRINTA_SOURCE_DIR) + "/tests/samples/" + relative);
}

// A 16 MiB disk: a primary FAT12 volume and an extended partition holding two logical FAT12
// volumes, each with a folder, a few files and one deleted file.
std::string built_ebr_disk(std::string *why) {
  // A missing tool gives an empty path and a reason, upon which the test is skipped and not
  // failed.
  for (const char *tool : {"mkfs.vfat", "mcopy", "mmd", "mdel", "sfdisk"})
    if (!have_program(tool)) {
      *why = std::string(tool) + " is not installed";
      return {};
    }
  const std::string dir = scratch_dir("corrupt-ebr");
  const std::string disk = dir + "/ebr.img";
  const std::string layout = dir + "/layout";
  // In sectors of 512: the primary volume ends at 8192, where the extended partition starts and
  // takes the rest of the disk. The logical volumes start 2048 sectors or more after the space
  // before them, which leaves room for their EBRs.
  write_file_bytes(layout, [] {
    const std::string t = "label: dos\nstart=2048, size=6144, type=6\nstart=8192, type=5\nstart=10240, size=8192, type=6\nstart=20480, size=8192, type=1\n";
    return std::vector<uint8_t>(t.begin(), t.end());
  }());
  std::string out;
  if (run_command("truncate -s 16M " + shq(disk) + " && PATH=\"$PATH:/sbin:/usr/sbin\" sfdisk -q " + shq(disk) + " < " + shq(layout) + " 2>&1", &out) != 0) {
    *why = "sfdisk failed: " + out;
    return {};
  }
  write_file_bytes(dir + "/note.txt", std::vector<uint8_t>(3000, 'k'));
  write_file_bytes(dir + "/small.png", sample("images/small.png"));
  write_file_bytes(dir + "/gone.txt", std::vector<uint8_t>(5000, 'g'));
  // Each volume is made apart and then written into place.
  std::vector<uint8_t> img = read_file_bytes(disk);
  // The first sectors and sizes must match the layout above, since the volumes are copied to these
  // places without reading the table.
  for (const auto &[first, count] : {std::pair<uint64_t, uint64_t>{2048, 6144}, {10240, 8192}, {20480, 8192}}) {
    const std::string vol = dir + "/vol.img";
    fs::remove(vol);
    const std::string v = shq(vol);
    // mkfs.vfat -C counts in blocks of 1024 bytes, hence count / 2: 6144 sectors are 3072 blocks.
    // -h stores the partition's start as the hidden sectors. The file is deleted last, so nothing
    // written later reuses its entry or clusters.
    const std::string cmd = "PATH=\"$PATH:/sbin:/usr/sbin\" mkfs.vfat -C -F 12 -h " + std::to_string(first) + " " + v + " " + std::to_string(count / 2) +
                            " >/dev/null && mmd -i " + v + " ::/DOCS ::/DOCS/OLD && mcopy -i " + v + " " + shq(dir + "/note.txt") + " ::/DOCS/note.txt && mcopy -i " +
                            v + " " + shq(dir + "/small.png") + " ::/small.png && mcopy -i " + v + " " + shq(dir + "/gone.txt") + " ::/DOCS/gone.txt && mdel -i " + v +
                            " ::/DOCS/gone.txt 2>&1";
    if (run_command(cmd, &out) != 0) {
      *why = "making a FAT volume failed: " + out;
      return {};
    }
    const std::vector<uint8_t> bytes = read_file_bytes(vol);
    // From sectors to bytes: the volume at sector 2048 goes to 1 MiB.
    std::copy(bytes.begin(), bytes.end(), img.begin() + (long)(first * 512));
  }
  write_file_bytes(disk, img);
  return disk;
}

// ---- the cases ------------------------------------------------------------------------------

struct fixture_case {
  // Also the source of the seeds: renaming an image gives it other damages.
  const char *name;
  int cases; // mutations of this image (large images get fewer)
};

const fixture_case FIXTURES[] = {
    {"built-ebr", 14}, {"fat12", 20}, {"fat16", 12}, {"fat32", 10}, {"exfat", 12},
    {"ntfs", 14},      {"formatted", 6}, {"gpt-disk", 8}, {"mbr-disk", 8}, {"raw-carve", 4},
};

// Counts the failed checks of the running test so far. The loop compares the count before and
// after a case, so that any failed check in between is noticed without testing each one.
int failures_so_far() {
  const testing::TestResult *r = testing::UnitTest::GetInstance()->current_test_info()->result();
  int n = 0;
  for (int i = 0; i < r->total_part_count(); i++)
    n += r->GetTestPartResult(i).failed();
  return n;
}

class CorruptImage : public testing::TestWithParam<fixture_case> {};

// GoogleTest finds this overload by the parameter's type and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const fixture_case &c, std::ostream *os) { *os << c.name; }

TEST_P(CorruptImage, RecoverEndsCleanlyWhateverTheDamage) {
  const fixture_case fc = GetParam();
  const std::string name = fc.name;
  std::string image_path;
  if (name == "built-ebr") {
    std::string why;
    image_path = built_ebr_disk(&why);
    if (image_path.empty())
      GTEST_SKIP() << why;
  } else {
    std::string why;
    image_path = fixture_image(name, &why);
    if (image_path.empty())
      GTEST_SKIP() << "fixture " << name << " skipped: " << why;
  }
  const image_bytes original{unshared_bytes(read_file_bytes(image_path))};
  // map_image reads some fixed offsets without a range check and subtracts 512 from the length.
  ASSERT_GT(original.b.size(), 4096u);
  const damage_map map = map_image(original);
  // The image was understood: its structures were found (raw-carve has none to find).
  if (name != "raw-carve") {
    // Guards against a test that passes for nothing: if the image were not recognised, the damages
    // would only hit random sectors.
    EXPECT_GE(map.regions.size(), 4u) << name;
    EXPECT_GE(map.fields.size(), 8u) << name;
    EXPECT_GE(map.rewrites.size(), 2u) << name;
  }
  if (name == "built-ebr") {
    // Each EBR adds three rewrites with this word, so four or more prove that the walk got past
    // the first one.
    EXPECT_GE(std::count_if(map.rewrites.begin(), map.rewrites.end(), [](const rewrite &r) { return r.what.find("EBR") != std::string::npos; }), 4);
  }

  uint32_t name_seed = 0;
  // A simple hash, wrapping in 32 bits, that gives each image its own run of consecutive seeds.
  for (char c : name)
    name_seed = name_seed * 131 + (uint8_t)c;
  const std::string work = scratch_dir("corrupt-" + name);
  // KOVRINTA_CORRUPT_CASES=N runs N seeds of every image instead (a longer hunt; it goes on past
  // a failure).
  const char *more = std::getenv("KOVRINTA_CORRUPT_CASES");
  // Anything that is not a positive number falls back to the usual count.
  const int cases = more != nullptr && std::atoi(more) > 0 ? std::atoi(more) : fc.cases;
  const int step = more != nullptr && std::atoi(more) > 0 ? 1 : SEED_STEP;
  // With a step of 3 and 14 cases, the runs are 0, 3, 6, 9 and 12.
  for (int i = 0; i < cases; i += step) {
    const uint32_t seed = name_seed + (uint32_t)i;
    // A new generator for each case, so one seed can be repeated without running those before it.
    std::mt19937 rng(seed);
    image_bytes img = original;
    const damage dmg = apply_damage(img, map, rng);
    const std::string where = name + " seed " + std::to_string(seed) + ": " + dmg.text;
    // Adds the seed and the damage to failures that do not print them themselves.
    SCOPED_TRACE(where);
    const int failures_before = failures_so_far();

    // The image alone in its folder; the export folder inside a fresh parent; the program's
    // output in a third place.
    const std::string case_dir = work + "/" + std::to_string(i);
    // Clears what an earlier run may have kept after a failure.
    fs::remove_all(case_dir);
    const std::string image_dir = case_dir + "/image", parent = case_dir + "/parent", logs = case_dir + "/logs";
    for (const std::string &d : {image_dir, parent + "/out", logs})
      fs::create_directories(d);
    const std::string target = image_dir + "/" + name + ".img";
    {
      // The inner scope closes the file, and so flushes it, before the program opens the image.
      std::ofstream f(target, std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char *>(img.b.data()), (std::streamsize)img.b.size());
      ASSERT_TRUE(f.good()) << "cannot write " << target;
    }

    const child_result r = run_bounded({KOVRINTA_CLI, "recover", target, "--out", parent + "/out", "--stage", "both", "--partition", "all", "--quiet"},
                                       logs + "/stdout", logs + "/stderr");
    const std::string err_tail = r.err.size() > 3000 ? r.err.substr(r.err.size() - 3000) : r.err;
    EXPECT_FALSE(r.timed_out) << where << ": still running after " << TIME_LIMIT_S << " s";
    // After a timeout the status shows the test's own SIGKILL, which would say nothing about the
    // program.
    if (!r.timed_out) {
      EXPECT_TRUE(WIFEXITED(r.status)) << where << ": ended by signal " << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0) << "\n" << err_tail;
      if (WIFEXITED(r.status)) {
        EXPECT_TRUE(WEXITSTATUS(r.status) == 0 || WEXITSTATUS(r.status) == 2) << where << ": exit status " << WEXITSTATUS(r.status) << "\n" << err_tail;
      }
    }
    // The reports are searched for in the text because the exit status need not show them:
    // UndefinedBehaviorSanitizer by default prints its "runtime error" and lets the program go on.
    EXPECT_EQ(r.err.find("ERROR: AddressSanitizer"), std::string::npos) << where << "\n" << err_tail;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << where << "\n" << err_tail;
    EXPECT_EQ(r.err.find("WARNING: ThreadSanitizer"), std::string::npos) << where << "\n" << err_tail;
    EXPECT_LT(r.max_rss_kib, MEMORY_LIMIT_KIB) << where << ": peak resident size " << r.max_rss_kib << " KiB";
    // The image as it was written: compared byte for byte (cheaper than hashing it twice), its
    // hashes shown when it changed.
    {
      const std::vector<uint8_t> after = read_file_bytes(target);
      // The sizes are compared first, so memcmp never reads past the shorter one.
      if (after.size() != img.b.size() || std::memcmp(after.data(), img.b.data(), after.size()) != 0)
        ADD_FAILURE() << where << ": the image was written to: sha256 " << sha256_bytes(img.b.data(), img.b.size()) << " before, "
                      << sha256_file(target) << " after";
    }
    // Nothing may appear beside the image either, such as a log or an index file.
    EXPECT_EQ(entries_below(image_dir), std::vector<std::string>{name + ".img"}) << where;
    std::vector<std::string> top;
    for (const auto &e : fs::directory_iterator(parent))
      top.push_back(e.path().filename().string());
    EXPECT_EQ(top, std::vector<std::string>{"out"}) << where;
    for (const std::string &e : entries_below(parent)) {
      // rfind with position 0 tests only for a prefix, so a name like "outside" does not pass.
      EXPECT_TRUE(e == "out" || e.rfind("out/", 0) == 0) << where << ": " << e << " is outside the export folder";
      EXPECT_EQ(e.find("(symbolic link)"), std::string::npos) << where << ": " << e;
    }
    if (std::getenv("KOVRINTA_CORRUPT_LIST") != nullptr)
      std::cerr << "[ damage    ] " << where << " (" << r.seconds << " s, " << r.max_rss_kib << " KiB, status " << r.status << ")\n";
    // Leaving the loop here, or going on to the next case, skips the clean-up at the end, so a
    // failed case keeps its image, logs and export for study.
    if (failures_so_far() > failures_before) {
      std::cerr << "[ damaged ] " << where << " (" << r.seconds << " s, " << r.max_rss_kib << " KiB)\n";
      if (more == nullptr)
        break; // one reproducible failure says enough; the next seeds wait for its fix
      continue;
    }
    fs::remove_all(case_dir);
  }
}

INSTANTIATE_TEST_SUITE_P(Images, CorruptImage, testing::ValuesIn(FIXTURES),
                         [](const testing::TestParamInfo<fixture_case> &p) {
                           std::string n = p.param.name;
                           // GoogleTest allows only letters, digits and underscores in these
                           // names: "built-ebr" becomes "built_ebr".
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

} // namespace
