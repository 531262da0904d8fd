// The small text files the program reads: the carver's config file (format switches), the user's
// signature file, the installation record with the settings after it (config.ini), and the
// settings file beside it (kovrinta.ini). The first byte chooses the reader (modulo 4) of the rest;
// every reader here works on the bytes in memory, so nothing is written.
#include <cstddef>
#include <cstdint>
#include <string>

#include "carve/carve_session.h"
#include "carve/format_config.h"
#include "control/app_settings.h"
#include "report/usage_settings.h"

namespace {

constexpr size_t INPUT_MAX = 128 * 1024;

void count_signature(void *context, const char *extension, unsigned offset, const uint8_t *bytes, unsigned length) {
  // Touch every byte handed out, so a length beyond the buffer is caught here.
  unsigned sum = offset;
  for (unsigned i = 0; i < length; i++)
    sum += bytes[i];
  for (const char *p = extension; p != nullptr && *p != '\0'; p++)
    sum += (unsigned char)*p;
  *static_cast<unsigned *>(context) += sum;
}

// config.ini: the 40-byte record, then "key=value" lines (the reader keeps at most 64 KiB).
void read_install_file(const uint8_t *bytes, size_t size) {
  install_settings codes;
  install_settings_defaults(&codes);
  install_settings_parse(bytes, size, &codes);
  const app_settings s = settings_from_codes(codes);
  std::string all(reinterpret_cast<const char *>(bytes), size < 65536 ? size : 65536);
  const std::string text = all.size() > INSTALL_RECORD_SIZE ? all.substr(INSTALL_RECORD_SIZE) : std::string();
  size_t sink = s.title_text.size() + (size_t)oem_codepage_from_text(text);
  volatile size_t kept = sink;
  (void)kept;
}

// kovrinta.ini: the usage server address and the two links of the main window.
void read_settings_file(const uint8_t *bytes, size_t size) {
  const std::string text(reinterpret_cast<const char *>(bytes), size);
  const std::string server = usage_server_from_text(text);
  size_t sink = server.size() + (usage_server_valid(server) ? 1 : 0);
  sink += settings_value_from_text(text, TUTORIAL_URL_KEY).size();
  sink += settings_value_from_text(text, SUPPORT_URL_KEY).size();
  volatile size_t kept = sink;
  (void)kept;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > INPUT_MAX)
    return 0;
  const char *text = reinterpret_cast<const char *>(data + 1);
  switch (data[0] % 4) {
  case 0: {
    carve_session *session = carve_session_new();
    apply_format_config(session->format_enable_list, text, size - 1);
    carve_session_free(session);
    break;
  }
  case 1: {
    unsigned sum = 0;
    parse_custom_signatures(text, size - 1, count_signature, &sum);
    break;
  }
  case 2:
    read_install_file(data + 1, size - 1);
    break;
  default:
    read_settings_file(data + 1, size - 1);
    break;
  }
  return 0;
}
