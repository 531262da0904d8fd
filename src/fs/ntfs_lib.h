// The NTFS library's headers, for the NTFS sources only.
//
// The headers are C without extern "C" and lean on system headers that the library's own build
// includes first (its config.h is not installed, and HAVE_CONFIG_H must stay undefined). support.h
// defines min and max as macros; they are removed so the standard library keeps working.
#pragma once

#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

extern "C" {
#include <ntfs-3g/types.h>
#include <ntfs-3g/layout.h>
#include <ntfs-3g/device.h>
#include <ntfs-3g/volume.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/mft.h>
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/runlist.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/mst.h>
#include <ntfs-3g/bitmap.h>
#include <ntfs-3g/unistr.h>
#include <ntfs-3g/logging.h>
}

#undef min
#undef max
