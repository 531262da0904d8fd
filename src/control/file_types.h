// File categories from "FileType.xml": which extensions are pictures, text, archives, mail, audio,
// video and office documents. The catalogue files carved results under the category's folder name;
// categories 1 (pictures) and 2 (text) are the kinds the preview shows.
//
// The file's first element is the root (its name is not checked). Its children Graphics, Document,
// Compress, Email, Audio, Video, Office and Other each hold an element "Ext" whose child elements
// carry one extension each as their text. Categories are read in that order, so an extension listed
// twice gets the later category.
#pragma once

#include <map>
#include <string>
#include <vector>

constexpr const char *FILE_TYPES_NAME = "FileType.xml";

enum file_category_number : int {
  CATEGORY_OTHER = 0,
  CATEGORY_GRAPHICS = 1,
  CATEGORY_DOCUMENT = 2,
  CATEGORY_COMPRESS = 3,
  CATEGORY_EMAIL = 4,
  CATEGORY_AUDIO = 5,
  CATEGORY_VIDEO = 6,
  CATEGORY_OFFICE = 7,
};

// Folder name of a category number: "图像", "文本", "压缩", "邮件", "音频", "视频", "OFFICE文档";
// "其它" for 0 and any number outside 1 to 7.
const char *category_folder_name(int number);
// The XML element that lists a category ("Graphics" ... "Other"); null for numbers outside 0 to 7.
const char *category_element_name(int number);
// True for the kinds the preview shows (1 and 2).
inline bool category_previewable(int number) { return number == CATEGORY_GRAPHICS || number == CATEGORY_DOCUMENT; }

// Number of an extension exactly as written (no case change): carved results.
int file_category(const std::string &extension);
// Number of a file name: the text after its last "." lower-cased; a name without "." gives 0.
int file_category_by_name(const std::string &name);

// Parses the text of a FileType.xml into map (extension -> number). False when it is not XML.
bool parse_file_types(const std::string &xml, std::map<std::string, int> &map);

// One category as the file lists it: its number and its extensions in the file's order (an
// extension written twice appears twice).
struct file_type_category {
  int number = CATEGORY_OTHER;
  std::vector<std::string> extensions;
};
// Parses the text of a FileType.xml into its categories, in read order (Graphics ... Office, Other),
// one entry per category element found. False when it is not XML.
bool parse_file_type_categories(const std::string &xml, std::vector<file_type_category> &out);
// The categories of the file the lookups read (empty when it lists nothing).
std::vector<file_type_category> file_type_categories();

// Where the lookups read the file: "FileType.xml" in the current directory, else beside the
// running program. While the map is empty, every lookup tries again.
// file_types_use_path fixes the file (an empty path restores the search) and empties the map.
void file_types_use_path(const std::string &path);
// Number of extensions loaded (loads when empty).
size_t file_types_count();
