// Candidates as files: their names, their bytes read back for the preview, the export writer, and
// the summary lines that close a carving pass.
#pragma once

#include <cstdint>
#include <string>

#include "carve/carve_pass.h"
#include "carve/result_list.h"

// Largest candidate the preview reads.
constexpr uint64_t PREVIEW_MAX = 52428800;

// Names a new candidate after its partition sector: "%07u.%s" with its extension, else "f%07u".
void name_candidate(const carve_params_t *params, carve_record_t *record);
// Length used by the preview and the export: expected_size when known, else size.
uint64_t candidate_length(const carve_result_t *record);
// Disk offset of the candidate's header block.
inline uint64_t candidate_start(const carve_result_t *record) { return record->start; }

// The candidate's bytes in a new buffer (caller frees with eng_free); null when its length is 0 or
// above PREVIEW_MAX. *length gets the length.
uint8_t *read_candidate(const carve_params_t *params, const carve_result_t *record, uint64_t *length);
// Writes the candidate to export_dir/subdir/name, creating missing folders. 0, or -1.
// A write or close that fails removes the partial file and gives -1.
int export_candidate(const carve_params_t *params, const char *subdir, const carve_result_t *record);
// Writes the candidate to a new file at path (its folder must exist; a file already there is never
// replaced). 0, or -1 with *error the errno of the failed create, write or close (0 when the
// candidate is empty); a partial file is removed.
int export_candidate_to(const carve_params_t *params, const std::string &path, const carve_result_t *record,
                        int *error);

// "Elapsed time %uh%02um%02us\n" for the seconds since start_time.
void log_elapsed_time(int64_t start_time);
// Counts the sectors left in the search space and its tagged runs (each adds one to its format's
// unrecovered counter) and logs the summary line.
void write_search_space_summary(const list_search_space *list, unsigned sector_size);
