// Output paths built from names read off a disk.
//
// File and folder names on a scanned volume are outside input: a long name may hold "/", "\",
// "..", control characters or nothing at all. Everything the export writes goes through these
// helpers, so nothing is created outside the export folder and two different names never end up as
// the same output file.
#pragma once

#include <string>
#include <string_view>

// Longest component the helpers produce, in bytes (the limit of common host file systems).
constexpr size_t EXPORT_COMPONENT_MAX = 255;

// One name from the disk as one safe path component. The mapping is one-to-one, so different names
// give different components:
// - "/", "\", control characters (below 0x20, and 0x7F) and, on Windows hosts, the characters
//   the host refuses (:*?"<>|) become "%XX" (two upper-case hex digits); a "%" that is followed by
//   two hex digits becomes "%25", so an escape never collides with a name that already looks like one;
// - "." becomes "%2E", ".." becomes "%2E%2E", an empty name becomes "%00";
// - on Windows hosts a trailing dot or space and the reserved device names (CON, NUL, COM1 ...) are
//   escaped as well;
// - a component longer than EXPORT_COMPONENT_MAX bytes is cut at a character boundary and gets
//   "~" and a hash of the whole name, keeping its extension.
std::string export_safe_component(std::string_view name);

// root + "/" + every "/"-separated component of relative made safe; empty components are dropped.
// The result always lies below root (a relative of nothing, or only separators, gives root).
std::string export_join(std::string_view root, std::string_view relative);
