// The carve session: everything a carving run keeps between its calls — the search space and its
// lock, the list of finished candidates, the header index, the used-space hooks, the user's custom
// signatures and the enable list. The scan job owns one per scan; a test or a fuzz target makes its
// own and frees it, so no run sees what another one left behind.
#pragma once

#include <string>

#include "carve/carve_pass.h"
#include "carve/format_config.h"
#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "carve/result_list.h"
#include "carve/search_space.h"

struct carve_session {
  // The ranges still to carve. Changed by the pass and the used-space removals under its lock; the
  // scan job's estimate reads it under the same lock.
  list_search_space search_space;
  // Finished candidates: the pass appends, the result collector and the export read (result_list.h).
  result_list_t result_list;
  // The header index of the current run (build_format_stats to free_format_index).
  format_index_t index;
  // The file systems' used-space removal; a kind without a hook carves its whole partition.
  carve_fs_hooks fs_hooks{};
  // The signatures of the signature file, newest first; kept until the next registration or the end
  // of the session (the index points at their bytes).
  custom_signature_t *custom_signatures = nullptr;
  // Where the config file and the signature file are looked for first ("" = only the current
  // directory). carve_session_new takes HOME.
  std::string home;
  // This session's copy of the catalogue (same order), flags set from the descriptors' defaults.
  format_enable_t format_enable_list[FORMAT_ENABLE_COUNT + 1];
};

// A new session: empty lists, no hooks, no custom signatures, home from HOME, the enable list at its
// defaults.
carve_session *carve_session_new();
// Frees everything the session holds (candidates, search space, index, custom signatures) and the
// session. No thread may still use it. Null does nothing.
void carve_session_free(carve_session *session);

// Inside build_format_stats: the session whose formats are registering; null elsewhere.
carve_session *registering_session();
// Inside search_header_index of a session that holds custom signatures (their check reads them):
// that session; null elsewhere.
const carve_session *searching_session();
