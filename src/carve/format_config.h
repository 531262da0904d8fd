// The two optional text files of the carver: "quarrion.cfg" switches formats of the enable list on
// or off; "quarrion.sig" holds the user's own signatures, registered by the "custom" format. Both
// are looked for in the session's home folder first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "carve/format_registry.h"

struct carve_session;

// Applies the config file (the session's home + "/.quarrion.cfg", else "quarrion.cfg" in the
// current directory) to the session's enable list. 0, or -1 when no config file was found (nothing
// changed).
int load_format_config(carve_session *session);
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

// The "custom" format's registration: reads the session's home + "/.quarrion.sig" (else
// "quarrion.sig" in the current directory) for the session being built (registering_session()),
// keeps its signatures in the session's custom list in place of the earlier ones and registers one
// header check each.
void register_custom_signatures(format_stats_t *stats);
// The session's custom signatures, newest first; null when none.
const custom_signature_t *custom_signature_list(const carve_session *session);
// Frees the session's custom signatures.
void free_custom_signatures(carve_session *session);
// The header check of the custom signatures: the newest signature of the searched session
// (searching_session()) found in the buffer gives the extension.
int header_check_custom(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                        const carve_record_t *current, carve_record_t *new_record);
