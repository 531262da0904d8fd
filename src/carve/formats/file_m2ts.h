// MPEG transport packets, shared by the transport-stream members ("ts", "m2ts"): 188-byte packets
// that begin with the sync byte 47, or 192-byte ones with a 4-byte time stamp before it.
#pragma once

#include <cstdint>

#include "carve/format_registry.h"

// Whether count packets of step bytes, their sync byte at sync, follow each other from buffer[0]
// within buffer_size bytes, each with its sync byte and an adaptation field control other than the
// reserved 00.
bool transport_packets_at(const uint8_t *buffer, unsigned buffer_size, unsigned step, unsigned sync,
                          unsigned count);

// The packet walk: state.value[0] the packet length, state.value[1] where its sync byte is;
// expected_size the next packet, where the file ends when that packet is not one (needs blocks of
// at least sync + 4 bytes).
int data_check_transport_packets(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record);
