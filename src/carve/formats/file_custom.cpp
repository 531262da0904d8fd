// The user's own signatures from "quarrion.sig" (parsed and checked in carve/format_config.cpp).
#include "carve/format_config.h"
#include "carve/formats/format_list.h"

const format_descriptor_t format_custom = {"custom", "Own custom signatures", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                           register_custom_signatures};
