// The NTFS library's device over our disk object: every read the library makes lands on the disk
// at the partition's offset, through its alignment layer and read cache.
#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "disk/engine_log.h"
#include "fs/ntfs_private.h"

namespace {

ntfs_glue *glue_of(struct ntfs_device *dev) { return static_cast<ntfs_glue *>(dev->d_private); }

// The disk's pread and pwrite take an unsigned count: larger transfers go in pieces.
constexpr s64 IO_PIECE = 1 << 24;

s64 cached_read(ntfs_glue *g, uint8_t *buf, s64 count, s64 offset);

// Transfers count bytes at the partition-relative offset; returns the bytes moved before the first
// short transfer, or -1 when nothing could be moved. Nothing outside the partition is touched.
s64 transfer(ntfs_glue *g, void *buf, const void *wbuf, s64 count, s64 offset) {
  if (count < 0 || offset < 0) {
    errno = EINVAL;
    return -1;
  }
  const uint64_t size = g->part.part_size;
  if (size != 0) {
    if ((uint64_t)offset >= size)
      count = 0;
    else
      count = (s64)std::min<uint64_t>((uint64_t)count, size - (uint64_t)offset);
  }
  s64 done = 0;
  if (buf != nullptr && size != 0)
    done = cached_read(g, static_cast<uint8_t *>(buf), count, offset);
  else if (buf == nullptr)
    g->cache = ntfs_block_cache{}; // nothing read before a write is trusted after it
  while (done < count) {
    const unsigned piece = (unsigned)std::min(count - done, IO_PIECE);
    const uint64_t at = g->part.part_offset + (uint64_t)offset + (uint64_t)done;
    const int r = buf != nullptr ? g->d->pread(g->d, static_cast<uint8_t *>(buf) + done, piece, at)
                                 : g->d->pwrite(g->d, static_cast<const uint8_t *>(wbuf) + done, piece, at);
    if (r <= 0) {
      if (done == 0) {
        errno = EIO;
        return -1;
      }
      break;
    }
    done += r;
    if ((unsigned)r < piece)
      break;
  }
  return done;
}

// The cached block that holds partition offset `index * BLOCK_BYTES`, read on a miss; null when the
// block cannot be read whole (the request then goes to the disk as it is, so a bad sector costs only
// what it covers).
const ntfs_block_cache::block *cached_block(ntfs_glue *g, uint64_t index) {
  ntfs_block_cache &c = g->cache;
  c.clock++;
  auto it = c.where.find(index);
  if (it != c.where.end()) {
    ntfs_block_cache::block &b = c.blocks[it->second];
    b.last_use = c.clock;
    return &b;
  }
  // The block goes into a new slot, or into the least recently used one with its buffer.
  size_t slot = c.blocks.size();
  if (slot == ntfs_block_cache::MAX_BLOCKS) {
    slot = 0;
    for (size_t i = 1; i < c.blocks.size(); i++)
      if (c.blocks[i].last_use < c.blocks[slot].last_use)
        slot = i;
    c.where.erase(c.blocks[slot].index);
  } else {
    c.blocks.emplace_back();
  }
  ntfs_block_cache::block &b = c.blocks[slot];
  const uint64_t start = index * ntfs_block_cache::BLOCK_BYTES;
  const uint64_t length = std::min<uint64_t>(ntfs_block_cache::BLOCK_BYTES, g->part.part_size - start);
  if (b.bytes == nullptr)
    b.bytes.reset(new uint8_t[ntfs_block_cache::BLOCK_BYTES]);
  b.size = length;
  b.index = index;
  b.last_use = 0; // first to go when the read fails
  if (g->d->pread(g->d, b.bytes.get(), (unsigned)length, g->part.part_offset + start) != (int)length)
    return nullptr;
  b.last_use = c.clock;
  c.where[index] = slot;
  return &c.blocks[slot];
}

// A read of count bytes at the partition-relative offset, already cut to the partition, served from
// the block cache; returns the bytes read as transfer() does.
s64 cached_read(ntfs_glue *g, uint8_t *buf, s64 count, s64 offset) {
  s64 done = 0;
  while (done < count) {
    const uint64_t at = (uint64_t)offset + (uint64_t)done;
    const uint64_t index = at / ntfs_block_cache::BLOCK_BYTES;
    const ntfs_block_cache::block *b = cached_block(g, index);
    if (b == nullptr)
      break;
    const uint64_t inside = at - index * ntfs_block_cache::BLOCK_BYTES;
    const uint64_t n = std::min<uint64_t>((uint64_t)(count - done), b->size - inside);
    memcpy(buf + done, b->bytes.get() + inside, (size_t)n);
    done += (s64)n;
  }
  return done;
}

} // namespace

int ntfs_device_vellumar_io_open(struct ntfs_device *dev, int flags) {
  if (NDevOpen(dev)) {
    errno = EBUSY;
    return -1;
  }
  if ((flags & O_ACCMODE) != O_RDWR)
    NDevSetReadOnly(dev);
  NDevSetOpen(dev);
  return 0;
}

int ntfs_device_vellumar_io_close(struct ntfs_device *dev) {
  if (!NDevOpen(dev)) {
    errno = EBADF;
    return -1;
  }
  NDevClearOpen(dev);
  return 0;
}

s64 ntfs_device_vellumar_io_seek(struct ntfs_device *dev, s64 offset, int whence) {
  ntfs_glue *g = glue_of(dev);
  switch (whence) {
  case SEEK_SET:
    g->position = (uint64_t)offset;
    break;
  case SEEK_CUR:
    g->position += (uint64_t)offset;
    break;
  case SEEK_END:
    g->position = g->part.part_size + (uint64_t)offset;
    break;
  default:
    break;
  }
  return (s64)g->position;
}

s64 ntfs_device_vellumar_io_read(struct ntfs_device *dev, void *buf, s64 count) {
  ntfs_glue *g = glue_of(dev);
  if (transfer(g, buf, nullptr, count, (s64)g->position) != count)
    return 0;
  g->position += (uint64_t)count;
  return count;
}

s64 ntfs_device_vellumar_io_write(struct ntfs_device *dev, const void *buf, s64 count) {
  ntfs_glue *g = glue_of(dev);
  if (transfer(g, nullptr, buf, count, (s64)g->position) != count)
    return 0;
  g->position += (uint64_t)count;
  return count;
}

s64 ntfs_device_vellumar_io_pread(struct ntfs_device *dev, void *buf, s64 count, s64 offset) {
  return transfer(glue_of(dev), buf, nullptr, count, offset);
}

s64 ntfs_device_vellumar_io_pwrite(struct ntfs_device *dev, const void *buf, s64 count, s64 offset) {
  return transfer(glue_of(dev), nullptr, buf, count, offset);
}

int ntfs_device_vellumar_io_sync(struct ntfs_device *dev) {
  disk *d = glue_of(dev)->d;
  return d->flush != nullptr ? d->flush(d) : 0;
}

int ntfs_device_vellumar_io_stat(struct ntfs_device *, struct stat *) {
  log_msg(LOG_WARNING, "ntfs_device_vellumar_io_stat() unimplemented\n");
  errno = EOPNOTSUPP;
  return -1;
}

int ntfs_device_vellumar_io_ioctl(struct ntfs_device *, unsigned long, void *) {
  log_msg(LOG_WARNING, "ntfs_device_vellumar_io_ioctl() unimplemented\n");
  // ENOTTY: the library then treats the device as a plain file.
  errno = ENOTTY;
  return -1;
}

struct ntfs_device_operations ntfs_device_vellumar_io_ops = {
    ntfs_device_vellumar_io_open,  ntfs_device_vellumar_io_close, ntfs_device_vellumar_io_seek,
    ntfs_device_vellumar_io_read,  ntfs_device_vellumar_io_write, ntfs_device_vellumar_io_pread,
    ntfs_device_vellumar_io_pwrite, ntfs_device_vellumar_io_sync, ntfs_device_vellumar_io_stat,
    ntfs_device_vellumar_io_ioctl,
};
