// Engine allocations: zero-filled and never checked by callers. When memory runs out the process
// logs "Can't allocate ..." with the size, closes the log sink and exits with code 1.
#pragma once

#include <cstddef>

void *eng_alloc(size_t size);
void *eng_realloc(void *ptr, size_t size); // new bytes are not zeroed
char *eng_strdup(const char *text);
void eng_free(void *ptr);
[[noreturn]] void eng_out_of_memory(size_t size);
