// A decoder whose state outlives one block. The end of a compressed stream (gzip, bzip2, xz, ...)
// is found only by decoding it, block by block, as the carving pass hands the candidate's blocks to
// its data check. Carve records are plain and copied, so they cannot own such a state: each carving
// thread keeps one decoder, for the candidate it is carving now, and the record holds the ticket
// that names it. Starting a decoder for a new candidate frees the previous one, so a thread never
// holds more than one, whatever happens to the candidates it abandoned.
#pragma once

#include <cstdint>

struct candidate_decoder_ops {
  void *(*create)();            // null when out of memory
  void (*destroy)(void *state); // frees what create made
};

// With *ticket == 0: frees the thread's current decoder, creates a new one with ops and stores its
// ticket (never 0) in *ticket. With another ticket: the thread's decoder when it is still the one
// of that ticket and of the same ops. Null when create failed or when the decoder of *ticket was
// replaced or released; the caller then stops decoding.
void *candidate_decoder(uint64_t *ticket, const candidate_decoder_ops *ops);

// Frees the thread's decoder if ticket names it (a data check calls this when it reaches the end of
// the stream or gives up). A ticket of 0 or of a replaced decoder does nothing.
void candidate_decoder_release(uint64_t ticket);
