// The two optional text files of the carver: "quarrion.cfg" switches formats of the enable list on
// or off; "quarrion.sig" holds the user's own signatures, registered by the "custom" format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "carve/format_registry.h"

// Applies the config file (HOME + "/.quarrion.cfg", else "quarrion.cfg") to the enable list.
// 0, or -1 when no config file was found (nothing changed).
int load_format_config(format_enable_t *list);
// Applies config text (the lines of a config file) to the enable list.
void apply_format_config(format_enable_t *list, const char *text, size_t length);

// One signature of the custom signature file; the list is newest first.
struct custom_signature_t {
  custom_signature_t *next;
  char *extension;
  uint8_t *bytes;
  unsigned length;
  unsigned offset;
};

// Parses signature-file text; calls add for every line that yielded at least one byte, in file
// order. Stops at the first syntax error with "Can't parse signature: %s\n". Returns the number of
// signatures passed to add.
using custom_signature_sink = void (*)(void *context, const char *extension, unsigned offset, const uint8_t *bytes,
                                       unsigned length);
unsigned parse_custom_signatures(const char *text, size_t length, custom_signature_sink add, void *context);

// The "custom" format's registration: reads HOME + "/.quarrion.sig" (else "quarrion.sig"), keeps its
// signatures in the custom list and registers one header check each.
void register_custom_signatures(format_stats_t *stats);
// Newest custom signature first; null when none.
const custom_signature_t *custom_signature_list();
// The header check of the custom signatures.
int header_check_custom(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                        const carve_record_t *current, carve_record_t *new_record);
