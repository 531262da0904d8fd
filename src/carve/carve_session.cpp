// The carve session record.
#include "carve/carve_session.h"

#include <cstdlib>

// Sets up and tears down a session; copying the enable list keeps one session's switches apart
// from the shared catalogue and from other sessions.
carve_session *carve_session_new() {
  auto *session = new carve_session;
  const char *home = std::getenv("HOME");
  if (home != nullptr)
    session->home = home;
  // The bound is inclusive so that the terminator, which stops the loop in format_enable_reset, is
  // copied too.
  for (unsigned i = 0; i <= FORMAT_ENABLE_COUNT; i++)
    session->format_enable_list[i] = format_enable_list[i];
  format_enable_reset(session->format_enable_list);
  return session;
}

void carve_session_free(carve_session *session) {
  if (session == nullptr)
    return;
  result_list_free(&session->result_list);
  search_space_free(&session->search_space);
  free_format_index(session);
  free_custom_signatures(session);
  delete session;
}
