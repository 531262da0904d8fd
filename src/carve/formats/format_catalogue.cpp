// Descriptors of the formats whose handlers are not written yet: their settings are final, they
// register no header check. Moving one into its own file_<name>.cpp gives it its checks.
#include "carve/formats/format_list.h"

const format_descriptor_t format_ab = {.extension = "ab", .description = "Android backup / AddressBook"};
const format_descriptor_t format_gho = {.extension = "gho", .description = "Symantec Ghost image"};
