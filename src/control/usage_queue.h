// Usage events of the scan and the export, sent one after the other in the order they happened.
//
// The jobs never wait for the network: an event is queued and returns at once. One sender thread
// takes the events in order and sends each with send_usage_event (waiting for its requests), so
// the usage server receives them in the order of the job's milestones.
#pragma once

#include <string>

// Queues one event (action, uicode, dlgid, text). Dropped at once when reporting is off.
void queue_usage_event(int action, int uicode, int dlgid, const std::string &text);
// Waits until every queued event has been sent or timeout_ms has passed; true when none is left.
bool usage_queue_wait_idle(unsigned timeout_ms);
// Events queued and not yet sent.
unsigned usage_queue_pending();
