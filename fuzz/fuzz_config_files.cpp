// The carver's two text files: the format switches of the config file and the user's signature
// file. The first byte chooses which parser reads the rest.
#include <cstddef>
#include <cstdint>

#include "carve/carve_session.h"
#include "carve/format_config.h"

namespace {

void count_signature(void *context, const char *extension, unsigned offset, const uint8_t *bytes, unsigned length) {
  // Touch every byte handed out, so a length beyond the buffer is caught here.
  unsigned sum = offset;
  for (unsigned i = 0; i < length; i++)
    sum += bytes[i];
  for (const char *p = extension; p != nullptr && *p != '\0'; p++)
    sum += (unsigned char)*p;
  *static_cast<unsigned *>(context) += sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const char *text = reinterpret_cast<const char *>(data + 1);
  if (data[0] & 1) {
    unsigned sum = 0;
    parse_custom_signatures(text, size - 1, count_signature, &sum);
  } else {
    carve_session *session = carve_session_new();
    apply_format_config(session->format_enable_list, text, size - 1);
    carve_session_free(session);
  }
  return 0;
}
