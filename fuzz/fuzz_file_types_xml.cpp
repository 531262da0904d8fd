// The reader of the file-category file on arbitrary text: both the extension map and the list of
// categories are built from the same input, and every string they hand back is walked.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "control/file_types.h"

namespace {

constexpr size_t INPUT_MAX = 256 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > INPUT_MAX)
    return 0;
  const std::string text(reinterpret_cast<const char *>(data), size);
  size_t sink = 0;

  std::map<std::string, int> map;
  if (parse_file_types(text, map))
    for (const auto &[extension, number] : map) {
      sink += extension.size() + (size_t)number;
      sink += std::string(category_folder_name(number)).size();
    }

  std::vector<file_type_category> categories;
  if (parse_file_type_categories(text, categories))
    for (const file_type_category &c : categories) {
      const char *element = category_element_name(c.number);
      sink += element != nullptr ? std::string(element).size() : 0;
      for (const std::string &e : c.extensions)
        sink += e.size();
    }
  volatile size_t kept = sink;
  (void)kept;
  return 0;
}
