// Windows back end: physical drives, volumes and image files through the Win32 file API.
// Compiled on Windows only.
#ifdef _WIN32

#include <windows.h>
#include <winioctl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "disk/disk.h"
#include "disk/engine_alloc.h"
#include "disk/engine_log.h"

namespace {

// Hangs off backend_data: file_win32_open allocates it, and file_win32_close closes the handle and
// frees the block, so handle_of is valid only between those two calls.
struct win32_backend {
  HANDLE handle;
  int mode;
};

HANDLE handle_of(disk *d) { return static_cast<win32_backend *>(d->backend_data)->handle; }

// The system's text for an error number; the caller logs it and it is released afterwards.
std::string error_text(DWORD err) {
  LPSTR text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through this argument, hence the cast of &text. LocalFree must wait until the text is copied;
  // on failure text stays null and the result is empty.
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 err, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), (LPSTR)&text, 0, nullptr);
  std::string out = text ? text : "";
  if (text)
    LocalFree(text);
  return out;
}

struct chs_pos {
  unsigned long n;
  unsigned c, h, s;
};
// Turns a byte offset into a sector number and cylinder/head/sector for the log lines; zero
// geometry fields count as 1 so the divisions hold. With 512-byte sectors, 255 heads and 63
// sectors, offset 1048576 is sector 2048: 2048 / 63 = 32 gives cylinder 0, head 32, and 2048 % 63
// + 1 gives sector 33, as sectors count from 1.
chs_pos position_of(const disk *d, uint64_t offset) {
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  const uint32_t sectors = d->geometry.sectors ? d->geometry.sectors : 1;
  const uint32_t heads = d->geometry.heads ? d->geometry.heads : 1;
  const uint64_t n = offset / ss;
  return {(unsigned long)n, (unsigned)(n / sectors / heads), (unsigned)((n / sectors) % heads),
          (unsigned)(n % sectors + 1)};
}

bool seek_to(HANDLE h, uint64_t offset) {
  LONG high = (LONG)(offset >> 32);
  DWORD low = SetFilePointer(h, (LONG)(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
  // 0xFFFFFFFF is also a valid low half, as for offset 0x1FFFFFFFF, so the last error decides
  // whether the seek failed.
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

// Returns -1 when the seek fails, otherwise the bytes read. Seek and read are separate steps on
// one shared file position, so calls on the same disk must not overlap.
int file_win32_pread(disk *d, void *buffer, unsigned count, uint64_t offset) {
  HANDLE h = handle_of(d);
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  if (!seek_to(h, offset)) {
    // position_of makes no system call, so GetLastError below still belongs to the seek.
    const chs_pos p = position_of(d, offset);
    log_msg(LOG_ERROR, "file_win32_pread(%d,%u,buffer,%lu(%u/%u/%u)) seek err %s\n", (int)(intptr_t)h, count / ss, p.n,
            p.c, p.h, p.s, error_text(GetLastError()).c_str());
    return -1;
  }
  DWORD got = 0;
  if (!ReadFile(h, buffer, count, &got, nullptr))
    got = 0;
  if (got == count)
    return (int)count;
  // Reading at or past the end is an ordinary end of data: nothing is logged and the buffer stays
  // as it was.
  if (got == 0 && offset >= d->disk_size)
    return 0;
  const chs_pos p = position_of(d, offset);
  log_msg(LOG_ERROR, "file_win32_pread(%d,%u,buffer,%lu(%u/%u/%u)) read err: %s", (int)(intptr_t)h, count / ss, p.n,
          p.c, p.h, p.s, got == 0 ? "read after end of file\n" : "Partial read\n");
  // Clears what was not read, so stale bytes cannot pass for disk data: a request for 4096 bytes
  // that gets 1024 returns 1024 with bytes 1024 to 4095 zeroed. A failed read counts as 0 bytes
  // and clears the whole buffer.
  std::memset(static_cast<uint8_t *>(buffer) + got, 0, count - got);
  return (int)got;
}

// A failed seek gives -1 but a failed WriteFile gives 0, so success means a result equal to count,
// not merely one that is not negative.
int file_win32_pwrite(disk *d, const void *buffer, unsigned count, uint64_t offset) {
  HANDLE h = handle_of(d);
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  const chs_pos p = position_of(d, offset);
  if (!seek_to(h, offset)) {
    log_msg(LOG_ERROR, "file_win32_pwrite(%d,%u,buffer,%lu(%u/%u/%u)) seek err %s\n", (int)(intptr_t)h, count / ss,
            p.n, p.c, p.h, p.s, error_text(GetLastError()).c_str());
    return -1;
  }
  DWORD put = 0;
  if (!WriteFile(h, buffer, count, &put, nullptr))
    put = 0;
  // Set once a write has been attempted, even when no byte was written.
  d->written = 1;
  if (put < count)
    log_msg(LOG_ERROR, "file_win32_pwrite(%u,%u,buffer,%lu(%u/%u/%u)) write err\n", (unsigned)(uintptr_t)h,
            count / ss, p.n, p.c, p.h, p.s);
  return (int)put;
}

int file_win32_nopwrite(disk *d, const void *, unsigned count, uint64_t offset) {
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  const chs_pos p = position_of(d, offset);
  log_msg(LOG_WARNING, "file_win32_nopwrite(%d,%u,buffer,%lu(%u/%u/%u)) write refused\n", (int)(intptr_t)handle_of(d),
          count / ss, p.n, p.c, p.h, p.s);
  return -1;
}

// The recursive lock lets a thread that already holds d->lock flush without blocking itself. errno
// is set on both paths, so a value left by an earlier call cannot be mistaken for this result.
int file_win32_flush(disk *d) {
  std::lock_guard<std::recursive_mutex> guard(d->lock);
  if (FlushFileBuffers(handle_of(d))) {
    errno = 0;
    return 0;
  }
  errno = 22;
  return -1;
}

// Ends the life of d: the pointer is dead after this call. Also used by file_win32_open to undo an
// open whose size stays unknown.
void file_win32_close(disk *d) {
  win32_backend *b = static_cast<win32_backend *>(d->backend_data);
  if (b != nullptr) {
    CloseHandle(b->handle);
    eng_free(b);
  }
  d->backend_data = nullptr;
  disk_free(d);
}

// Returns 0 for a failure as well as for an empty file; disk_get_size_win32 takes either as a cue
// to try its next source.
uint64_t filewin32_getfilesize(HANDLE h, const char *path) {
  DWORD high = 0;
  DWORD low = GetFileSize(h, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
    log_msg(LOG_ERROR, "filewin32_getfilesize(%s) GetFileSize err %s\n", path, error_text(GetLastError()).c_str());
    return 0;
  }
  const uint64_t size = ((uint64_t)high << 32) | low;
  log_msg(LOG_VERBOSE, "filewin32_getfilesize(%s)=%llu\n", path, (unsigned long long)size);
  return size;
}

// Measures by seeking to the end, which moves the file position; that does no harm because raw
// reads and writes seek first.
uint64_t filewin32_setfilepointer(HANDLE h, const char *path) {
  LONG high = 0;
  DWORD low = SetFilePointer(h, 0, &high, FILE_END);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
    log_msg(LOG_ERROR, "filewin32_setfilepointer(%s) SetFilePointer err %s\n", path,
            error_text(GetLastError()).c_str());
    return 0;
  }
  // The halves are joined as unsigned values: high 1 and low 0 make 4294967296.
  const uint64_t size = ((uint64_t)(DWORD)high << 32) | low;
  log_msg(LOG_VERBOSE, "filewin32_setfilepointer(%s)=%llu\n", path, (unsigned long long)size);
  return size;
}

// Tries the sources in turn until one gives a nonzero size: length query, file size, volume
// capacity, drive geometry, seek to the end. A result of 0 means that all of them failed, and
// file_win32_open then rejects the disk.
uint64_t disk_get_size_win32(HANDLE h, const char *path) {
  DWORD returned = 0;
  GET_LENGTH_INFORMATION length{};
  if (DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof(length), &returned, nullptr)) {
    log_msg(LOG_INFO, "disk_get_size_win32 IOCTL_DISK_GET_LENGTH_INFO(%s)=%llu\n", path,
            (unsigned long long)length.Length.QuadPart);
    if (length.Length.QuadPart != 0)
      return (uint64_t)length.Length.QuadPart;
  }
  uint64_t size = filewin32_getfilesize(h, path);
  if (size != 0)
    return size;
  // Skips the four characters of the device prefix, so "\\.\C:" is asked about as "C:". The length
  // test keeps path + 4 inside the string and not empty.
  if (std::strlen(path) >= 5) {
    ULARGE_INTEGER total{};
    if (GetDiskFreeSpaceExA(path + 4, nullptr, &total, nullptr) && total.QuadPart != 0)
      return total.QuadPart;
  }
  DISK_GEOMETRY_EX geo{};
  if (DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geo, sizeof(geo), &returned, nullptr) &&
      geo.DiskSize.QuadPart != 0)
    return (uint64_t)geo.DiskSize.QuadPart;
  return filewin32_setfilepointer(h, path);
}

// Returns a new string that the caller owns, or null when the text is blank, so a field of spaces
// leaves no serial number or revision. " AB1 " becomes "AB1", or " AB1" with trailing_only.
char *trimmed_copy(const char *text, bool trailing_only) {
  std::string s(text);
  const char *ws = " \t\r\n";
  const size_t e = s.find_last_not_of(ws);
  if (e == std::string::npos)
    return nullptr;
  s.erase(e + 1);
  if (!trailing_only)
    s.erase(0, s.find_first_not_of(ws));
  return s.empty() ? nullptr : eng_strdup(s.c_str());
}

void query_device_texts(disk *d, HANDLE h) {
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  static char buffer[10240];
  // Cleared before each query and filled to one byte less than its size, so the last byte stays
  // zero and every string in it ends inside the buffer.
  std::memset(buffer, 0, sizeof(buffer));
  DWORD returned = 0;
  if (!DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), buffer, sizeof(buffer) - 1, &returned,
                       nullptr))
    return;
  const STORAGE_DEVICE_DESCRIPTOR *desc = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR *>(buffer);
  // Descriptor offsets count from the start of the buffer; 0 means the device gave no such text,
  // and an offset at or beyond the returned length points at nothing it filled in.
  auto at = [&](DWORD off) -> const char * { return (off == 0 || off >= returned) ? nullptr : buffer + off; };
  if (const char *s = at(desc->SerialNumberOffset))
    d->serial_no = trimmed_copy(s, false);
  if (const char *s = at(desc->ProductRevisionOffset))
    d->firmware_rev = trimmed_copy(s, false);
  // Vendor and product lose their trailing spaces and are joined by one: "ATA     " and "Disk X  "
  // give "ATA Disk X". Without a vendor the product stands alone.
  std::string model;
  if (const char *s = at(desc->VendorIdOffset)) {
    std::string v(s);
    v.erase(v.find_last_not_of(' ') == std::string::npos ? 0 : v.find_last_not_of(' ') + 1);
    model = v + " ";
  }
  if (const char *s = at(desc->ProductIdOffset)) {
    std::string p(s);
    p.erase(p.find_last_not_of(' ') == std::string::npos ? 0 : p.find_last_not_of(' ') + 1);
    model += p;
  }
  if (!model.empty())
    d->model = eng_strdup(model.c_str());
}

} // namespace

// Opens an existing path, fills in callbacks, sector size, geometry, size and device texts, and
// returns a disk to be released through its close callback. Returns null when the path cannot be
// opened or no size is found.
disk *file_win32_open(const char *path, int mode) {
  const DWORD access = (mode & DISK_ACCESS_WRITE) ? (FILE_READ_DATA | FILE_WRITE_DATA) : FILE_READ_DATA;
  HANDLE h = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return nullptr;
  disk *d = disk_new();
  win32_backend *b = static_cast<win32_backend *>(eng_alloc(sizeof(win32_backend)));
  b->handle = h;
  b->mode = mode;
  d->backend_data = b;
  d->device = eng_strdup(path);
  d->access_mode = mode;
  d->describe = disk_describe;
  d->describe_short = disk_describe_short;
  d->raw_pread = file_win32_pread;
  d->raw_pwrite = file_win32_pwrite;
  d->pread = disk_aligned_pread;
  // Only pwrite is swapped for a read-only disk. raw_pwrite remains the real writer, but the
  // handle then lacks FILE_WRITE_DATA and Windows rejects the write.
  d->pwrite = (mode & DISK_ACCESS_WRITE) ? disk_aligned_pwrite : file_win32_nopwrite;
  d->flush = file_win32_flush;
  d->close = file_win32_close;

  DWORD returned = 0;
  DISK_GEOMETRY_EX geo_ex{};
  DISK_GEOMETRY geo{};
  const bool have_ex =
      DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geo_ex, sizeof(geo_ex), &returned, nullptr);
  const bool have_geo =
      DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geo, sizeof(geo), &returned, nullptr);
  // A reported size counts only from 1 to 0x1000000 bytes; otherwise the older query is tried,
  // then the read probe. sector_size_from_device marks sizes the device itself reported.
  if (have_ex && geo_ex.Geometry.BytesPerSector != 0 && geo_ex.Geometry.BytesPerSector <= 0x1000000) {
    d->sector_size = geo_ex.Geometry.BytesPerSector;
    d->sector_size_from_device = 1;
  } else if (have_geo && geo.BytesPerSector != 0 && geo.BytesPerSector <= 0x1000000) {
    d->sector_size = geo.BytesPerSector;
    d->sector_size_from_device = 1;
  } else {
    // Raw devices accept only whole-sector reads, so the first size that reads in full is taken:
    // with 4096-byte sectors, 512, 1024 and 2048 fail and 4096 succeeds. If none works, 512 is
    // assumed.
    static char probe[4096];
    for (DWORD size = 512; size <= 4096 && d->sector_size == 0; size *= 2) {
      DWORD got = 0;
      if (ReadFile(h, probe, size, &got, nullptr) && got == size)
        d->sector_size = size;
    }
    if (d->sector_size == 0)
      d->sector_size = 512;
  }
  // sectors == 0 means geometry still unset, so an extended answer with no sectors per track falls
  // through to the older one, and then to one head and one sector.
  if (d->geometry.sectors == 0 && have_ex) {
    d->geometry.cylinders = (uint32_t)geo_ex.Geometry.Cylinders.QuadPart;
    d->geometry.heads = geo_ex.Geometry.TracksPerCylinder;
    d->geometry.sectors = geo_ex.Geometry.SectorsPerTrack;
  }
  if (d->geometry.sectors == 0 && have_geo) {
    d->geometry.cylinders = (uint32_t)geo.Cylinders.QuadPart;
    d->geometry.heads = geo.TracksPerCylinder;
    d->geometry.sectors = geo.SectorsPerTrack;
  }
  if (d->geometry.sectors == 0) {
    d->geometry.cylinders = 0;
    d->geometry.heads = 1;
    d->geometry.sectors = 1;
  }
  d->geometry.bytes_per_sector = d->sector_size;
  d->real_size = disk_get_size_win32(h, path);
  query_device_texts(d, h);
  fix_geometry(d);
  // By now backend_data and the callbacks are set, so file_win32_close can release the handle, the
  // backend and d together.
  if (d->real_size == 0) {
    log_msg(LOG_WARNING, "Warning: can't get size for %s\n", path);
    file_win32_close(d);
    return nullptr;
  }
  return d;
}

disk *disk_open_path(const char *path, int access_mode) { return file_win32_open(path, access_mode); }

// Physical drives win when both bits are set; with neither, the list is null. A number or letter
// that does not open hands null to add_disk and the loop goes on, so gaps in the numbering do not
// hide later drives.
disk_list *list_disks(int access_mode, int cache_mode) {
  disk_list *list = nullptr;
  char path[32];
  if (cache_mode & DISK_LIST_PHYSICAL) {
    for (unsigned i = 0; i < 16; i++) {
      std::snprintf(path, sizeof(path), "\\\\.\\PhysicalDrive%u", i);
      list = add_disk(list, file_win32_open(path, access_mode));
    }
  } else if (cache_mode & DISK_LIST_VOLUMES) {
    for (char letter = 'C'; letter <= 'Z'; letter++) {
      std::snprintf(path, sizeof(path), "\\\\.\\%c:", letter);
      list = add_disk(list, file_win32_open(path, access_mode));
    }
  }
  return list;
}

#endif // _WIN32
