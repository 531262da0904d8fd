/*
 * Puts engine blocks and C++ objects on the one C heap, with a shared answer to running out of
 * memory. The eng_ functions and plain operator new pass a null result to eng_out_of_memory, so
 * they return a usable block or not at all. Sizes of 0 become 1, because C may answer a zero-byte
 * request with null, which would look like exhaustion.
 */
#include "disk/engine_alloc.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "disk/engine_log.h"

// _Exit runs no destructors or exit handlers, so the log has to be closed here first.
void eng_out_of_memory(size_t size) {
  log_msg(LOG_CRITICAL, "\nCan't allocate %lu bytes of memory.\n", (unsigned long)size);
  log_close();
  std::_Exit(1);
}

void *eng_alloc(size_t size) {
  void *p = std::calloc(1, size == 0 ? 1 : size);
  if (p == nullptr)
    eng_out_of_memory(size);
  return p;
}

void *eng_realloc(void *ptr, size_t size) {
  void *p = std::realloc(ptr, size == 0 ? 1 : size);
  if (p == nullptr)
    eng_out_of_memory(size);
  return p;
}

char *eng_strdup(const char *text) {
  if (text == nullptr)
    return nullptr;
  size_t n = std::strlen(text) + 1;
  char *p = static_cast<char *>(eng_alloc(n));
  std::memcpy(p, text, n);
  return p;
}

void eng_free(void *ptr) { std::free(ptr); }

// operator new takes the same road: a failed allocation ends the process with the size in the log.
// (The aligned forms keep the runtime's own implementation.)
void *operator new(size_t size) {
  void *p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr)
    eng_out_of_memory(size);
  return p;
}
void *operator new[](size_t size) { return ::operator new(size); }
// The nothrow forms return null to the caller instead of ending the process.
void *operator new(size_t size, const std::nothrow_t &) noexcept { return std::malloc(size == 0 ? 1 : size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
