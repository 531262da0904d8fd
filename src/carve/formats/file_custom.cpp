// The user's own signatures from "quarrion.sig" (parsed and checked in carve/format_config.cpp).
#include "carve/format_config.h"
#include "carve/formats/format_list.h"

const format_descriptor_t format_custom = {.extension = "custom",
                                           .description = "Own custom signatures",
                                           .register_checks = register_custom_signatures};
