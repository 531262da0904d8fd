/*
 * Keeps at most one decoder per thread in a thread-local slot. A zero ticket replaces the decoder;
 * any other must match both the slot's ticket and its ops, or null comes back.
 */
#include "carve/candidate_decoder.h"

namespace {

struct decoder_slot {
  const candidate_decoder_ops *ops = nullptr;
  void *state = nullptr;
  uint64_t ticket = 0;
  // clear() leaves this counter alone, so a replaced decoder's ticket does not match a later one.
  uint64_t last_ticket = 0;

  void clear() {
    if (state != nullptr)
      ops->destroy(state);
    state = nullptr;
    ops = nullptr;
    ticket = 0;
  }
  ~decoder_slot() { clear(); }
};

thread_local decoder_slot slot;

} // namespace

void *candidate_decoder(uint64_t *ticket, const candidate_decoder_ops *ops) {
  if (*ticket != 0)
    return slot.ticket == *ticket && slot.ops == ops ? slot.state : nullptr;
  slot.clear();
  void *state = ops->create();
  // A ticket is handed out even when create failed, so the caller does not try again.
  *ticket = ++slot.last_ticket;
  if (state == nullptr)
    return nullptr;
  slot.ops = ops;
  slot.state = state;
  slot.ticket = *ticket;
  return state;
}

void candidate_decoder_release(uint64_t ticket) {
  if (ticket != 0 && slot.ticket == ticket)
    slot.clear();
}
