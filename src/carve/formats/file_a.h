// The ar handler's answer to the handlers of formats found inside ar archives.
#pragma once

#include "carve/format_registry.h"

// True while an ar archive is being carved and one of its members' data starts at the block now
// searched (current->size bytes into the archive): what starts there is that member, not a file.
bool ar_member_starts_here(const carve_record_t *current);
