// The carve session: everything a carving run keeps between its calls — the search space and its
// lock, the list of finished candidates, the header index, the used-space hooks, the user's custom
// signatures and the enable list. The scan job owns one per scan; a test or a fuzz target makes its
// own and frees it, so no run sees what another one left behind.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "carve/carve_pass.h"
#include "carve/format_config.h"
#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "carve/result_list.h"
#include "carve/search_space.h"

// How far the last carving pass of a session came.
enum carve_pass_state : int {
  PASS_NOT_RUN = 0,  // none ran, or it was stopped before its loop (nothing to continue)
  PASS_STOPPED = 1,  // stopped inside its loop: the search space and resume_offset are kept
  PASS_DONE = 2,     // it walked the whole search space
};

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
  // See carve_pass: the state the last pass left, the block a stopped pass continues from, the
  // ranges it still had to search (inclusive, ascending), and whether the next pass continues a
  // stopped one instead of starting afresh.
  int pass_state = PASS_NOT_RUN;
  uint64_t resume_offset = 0;
  std::vector<std::pair<uint64_t, uint64_t>> stopped_space;
  bool resuming = false;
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
