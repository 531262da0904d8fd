// File categories read from FileType.xml with TinyXML.
#include "control/file_types.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <mutex>

#include <tinyxml.h>

#include "control/platform.h"

namespace {

struct category_def {
  const char *element;
  int number;
};

// Read order of the categories.
const category_def categories[] = {
    {"Graphics", CATEGORY_GRAPHICS}, {"Document", CATEGORY_DOCUMENT}, {"Compress", CATEGORY_COMPRESS},
    {"Email", CATEGORY_EMAIL},       {"Audio", CATEGORY_AUDIO},       {"Video", CATEGORY_VIDEO},
    {"Office", CATEGORY_OFFICE},     {"Other", CATEGORY_OTHER},
};

// Guards the three variables below. The public lookups lock it and then call load_if_empty; since
// std::mutex is not recursive, load_if_empty and load_file must not lock it again. The parse
// functions touch none of this state and need no lock.
std::mutex types_lock;
std::map<std::string, int> types;
std::vector<file_type_category> type_lists;
std::string fixed_path;

// Reads the file into types and type_lists; called with types_lock held.
bool load_file(const std::string &path) {
  FILE *f = os_fopen(path, "rb");
  if (f == nullptr)
    return false;
  std::string text;
  char buf[8192];
  size_t n;
  // Bounds the memory a huge file can take: reading ends once text holds 16u << 20 = 16777216
  // bytes, and what was gathered by then is still parsed.
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0 && text.size() < (16u << 20))
    text.append(buf, n);
  std::fclose(f);
  // Parsing goes into a local list, so a file that fails to parse leaves types and type_lists as
  // they were.
  std::vector<file_type_category> lists;
  if (!parse_file_type_categories(text, lists))
    return false;
  types.clear();
  // A later category overwrites an earlier one: an extension under both Graphics and Other ends as
  // 0, because Other is read last.
  for (const file_type_category &c : lists)
    for (const std::string &ext : c.extensions)
      types[ext] = c.number;
  type_lists = std::move(lists);
  return true;
}

// Called with types_lock held.
void load_if_empty() {
  // An empty map is the only sign of "not loaded", so a file without extensions is read again at
  // the next lookup.
  if (!types.empty())
    return;
  type_lists.clear();
  if (!fixed_path.empty()) {
    // With a fixed path there is no fall-back to the search: if this load fails, the map stays
    // empty and lookups give CATEGORY_OTHER.
    load_file(fixed_path);
    return;
  }
  if (load_file(FILE_TYPES_NAME) && !types.empty())
    return;
  // A file that parsed but listed no extension may have left empty categories in type_lists; they
  // must not survive if the second load fails.
  types.clear();
  type_lists.clear();
  const std::string dir = program_directory();
  if (!dir.empty())
    load_file(dir + "/" + FILE_TYPES_NAME);
}

} // namespace

const char *category_folder_name(int number) {
  switch (number) {
  case CATEGORY_GRAPHICS: return "图像";
  case CATEGORY_DOCUMENT: return "文本";
  case CATEGORY_COMPRESS: return "压缩";
  case CATEGORY_EMAIL: return "邮件";
  case CATEGORY_AUDIO: return "音频";
  case CATEGORY_VIDEO: return "视频";
  case CATEGORY_OFFICE: return "OFFICE文档";
  default: return "其它";
  }
}

const char *category_element_name(int number) {
  for (const category_def &c : categories)
    if (c.number == number)
      return c.element;
  return nullptr;
}

// Adds to map without clearing it: entries already there stay unless the text lists the same
// extension. On failure map is untouched.
bool parse_file_types(const std::string &xml, std::map<std::string, int> &map) {
  std::vector<file_type_category> lists;
  if (!parse_file_type_categories(xml, lists))
    return false;
  for (const file_type_category &c : lists)
    for (const std::string &ext : c.extensions)
      map[ext] = c.number;
  return true;
}

bool parse_file_type_categories(const std::string &xml, std::vector<file_type_category> &out) {
  out.clear();
  // The text ends at its first zero byte. The XML reader steps over a multi-byte character by the
  // length its lead byte announces, so a character cut by that end (a damaged or truncated file)
  // would carry it past the end: it gets zeros to land on.
  std::string text(xml.c_str());
  text.append(4, '\0');
  TiXmlDocument doc;
  doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (doc.Error())
    return false;
  const TiXmlElement *root = doc.RootElement();
  if (root == nullptr)
    return false;
  for (const category_def &c : categories) {
    // The table drives the order, not the document: Video written before Audio still comes out
    // after it. A repeated element gets an entry of its own.
    for (const TiXmlElement *cat = root->FirstChildElement(c.element); cat != nullptr;
         cat = cat->NextSiblingElement(c.element)) {
      // Added before its extensions are read, so a category without any still appears in out.
      file_type_category &list = out.emplace_back();
      list.number = c.number;
      for (const TiXmlElement *ext = cat->FirstChildElement("Ext"); ext != nullptr;
           ext = ext->NextSiblingElement("Ext")) {
        for (const TiXmlElement *e = ext->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
          const char *text = e->GetText();
          if (text != nullptr && *text != '\0')
            list.extensions.emplace_back(text);
        }
      }
    }
  }
  return true;
}

void file_types_use_path(const std::string &path) {
  std::lock_guard<std::mutex> g(types_lock);
  fixed_path = path;
  types.clear();
  type_lists.clear();
}

size_t file_types_count() {
  std::lock_guard<std::mutex> g(types_lock);
  load_if_empty();
  return types.size();
}

int file_category(const std::string &extension) {
  std::lock_guard<std::mutex> g(types_lock);
  load_if_empty();
  const auto it = types.find(extension);
  return it == types.end() ? CATEGORY_OTHER : it->second;
}

int file_category_by_name(const std::string &name) {
  // Only the last dot counts: "a.tar.GZ" looks up "gz". "name." looks up an empty extension, which
  // parsing never stores, so it gives CATEGORY_OTHER.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos)
    return file_category(std::string());
  std::string ext = name.substr(dot + 1);
  // The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values,
  // which is undefined behaviour.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return (char)std::tolower(ch); });
  return file_category(ext);
}

std::vector<file_type_category> file_type_categories() {
  std::lock_guard<std::mutex> g(types_lock);
  load_if_empty();
  // The copy is made while the lock is still held, so a later reload cannot change the caller's
  // list.
  return type_lists;
}
