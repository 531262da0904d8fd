// File categories from FileType.xml.
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "control/file_types.h"
#include "support/fixtures.h"

namespace {

const char *const sample_xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<AnyRootName>
  <Graphics><Ext><e>jpg</e><e>PNG</e><e></e><x>gif</x></Ext></Graphics>
  <Document><Ext><e>txt</e></Ext></Document>
  <Compress><Ext><e>zip</e><e>txt</e></Ext></Compress>
  <Email><Ext><e>pst</e></Ext></Email>
  <Audio><Ext><e>mp3</e></Ext></Audio>
  <Video><Ext><e>mp4</e></Ext></Video>
  <Office><Ext><e>docx</e></Ext></Office>
  <Other><Ext><e>exe</e></Ext></Other>
  <Unknown><Ext><e>iso</e></Ext></Unknown>
</AnyRootName>
)";

std::string write_sample(const std::string &name, const std::string &text) {
  const std::string dir = scratch_dir(name);
  write_file_bytes(dir + "/FileType.xml", std::vector<uint8_t>(text.begin(), text.end()));
  return dir + "/FileType.xml";
}

} // namespace

TEST(FileTypes, CategoriesAreReadInOrderAndTheLaterOneWins) {
  std::map<std::string, int> m;
  ASSERT_TRUE(parse_file_types(sample_xml, m));
  const std::map<std::string, int> expected = {{"jpg", 1}, {"PNG", 1}, {"gif", 1}, {"txt", 3}, {"zip", 3},
                                               {"pst", 4}, {"mp3", 5}, {"mp4", 6}, {"docx", 7}, {"exe", 0}};
  EXPECT_EQ(m, expected); // an element without text adds nothing; unknown categories are not read
  EXPECT_FALSE(parse_file_types("<not xml", m));
}

TEST(FileTypes, LookupsByExtensionAndByName) {
  file_types_use_path(write_sample("filetypes", sample_xml));
  struct {
    const char *text;
    bool by_name;
    int number;
  } const cases[] = {
      {"jpg", false, 1},       {"JPG", false, 0}, // carved extensions are taken as written
      {"PNG", false, 1},       {"photo.JPG", true, 1},  // file names are lower-cased
      {"a.b.Mp4", true, 6},    {"README", true, 0},    {"archive.", true, 0},
      {"report.docx", true, 7}, {"unknown", false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.by_name ? file_category_by_name(c.text) : file_category(c.text), c.number);
  }
  EXPECT_STREQ(category_folder_name(1), "图像");
  EXPECT_STREQ(category_folder_name(2), "文本");
  EXPECT_STREQ(category_folder_name(3), "压缩");
  EXPECT_STREQ(category_folder_name(4), "邮件");
  EXPECT_STREQ(category_folder_name(5), "音频");
  EXPECT_STREQ(category_folder_name(6), "视频");
  EXPECT_STREQ(category_folder_name(7), "OFFICE文档");
  EXPECT_STREQ(category_folder_name(0), "其它");
  EXPECT_STREQ(category_folder_name(9), "其它");
  EXPECT_STREQ(category_folder_name(-1), "其它");
  EXPECT_TRUE(category_previewable(1) && category_previewable(2) && !category_previewable(7));
}

TEST(FileTypes, AMissingFileIsReadOnceItAppears) {
  const std::string dir = scratch_dir("filetypes-late");
  const std::string path = dir + "/FileType.xml";
  file_types_use_path(path);
  EXPECT_EQ(file_category("jpg"), 0);
  EXPECT_EQ(file_types_count(), 0u);
  write_file_bytes(path, std::vector<uint8_t>(sample_xml, sample_xml + std::strlen(sample_xml)));
  EXPECT_EQ(file_category("jpg"), 1); // an empty map is read again at the next lookup
}

TEST(FileTypes, TheShippedFileCoversTheCommonKinds) {
  file_types_use_path(std::string(KOVRINTA_SOURCE_DIR) + "/data/FileType.xml");
  ASSERT_GT(file_types_count(), 50u);
  const std::map<std::string, int> expected = {
      {"jpg", 1}, {"png", 1}, {"gif", 1}, {"bmp", 1}, {"tif", 1}, {"txt", 2}, {"html", 2}, {"zip", 3}, {"7z", 3},
      {"rar", 3}, {"gz", 3},  {"pst", 4}, {"eml", 4}, {"mp3", 5}, {"wav", 5}, {"flac", 5}, {"mp4", 6}, {"avi", 6},
      {"mov", 6}, {"mkv", 6}, {"doc", 7}, {"docx", 7}, {"xls", 7}, {"xlsx", 7}, {"pptx", 7}, {"pdf", 7}};
  for (const auto &[ext, number] : expected) {
    SCOPED_TRACE(ext);
    EXPECT_EQ(file_category(ext), number);
  }
  file_types_use_path("");
}

TEST(FileTypes, CategoryListsKeepTheFileOrderAndRepeats) {
  const std::string xml = "<r><Video><Ext><e>mp4</e><e>avi</e></Ext></Video>"
                          "<Graphics><Ext><e>png</e><e>jpg</e><e>png</e></Ext><Ext><e>gif</e></Ext></Graphics>"
                          "<Graphics><Ext><e>bmp</e></Ext></Graphics><Office/><Other><Ext><e>avi</e></Ext></Other></r>";
  std::vector<file_type_category> lists;
  ASSERT_TRUE(parse_file_type_categories(xml, lists));
  // Read order of the categories, not the file's; each category element is one entry.
  const std::vector<std::pair<int, std::vector<std::string>>> expected = {
      {1, {"png", "jpg", "png", "gif"}}, {1, {"bmp"}}, {6, {"mp4", "avi"}}, {7, {}}, {0, {"avi"}}};
  ASSERT_EQ(lists.size(), expected.size());
  for (size_t i = 0; i < lists.size(); i++) {
    EXPECT_EQ(lists[i].number, expected[i].first) << i;
    EXPECT_EQ(lists[i].extensions, expected[i].second) << i;
  }
  EXPECT_FALSE(parse_file_type_categories("<r><Graphics>", lists));

  file_types_use_path(write_sample("filetypes-lists", xml));
  EXPECT_EQ(file_type_categories().size(), expected.size());
  EXPECT_EQ(file_category("avi"), 0); // the later category wins in the lookups
  file_types_use_path(scratch_dir("filetypes-lists-none") + "/FileType.xml");
  EXPECT_TRUE(file_type_categories().empty());
}

TEST(FileTypes, TheReaderStopsAtTheEndOfTheText) {
  // A file cut short (or damaged) in the middle of a character of a value, a text, a comment or a
  // name is not XML. The text ends at its first zero byte: what follows one (here the rest of a
  // valid file) must not be read, even when the character before the zero announces more bytes.
  const std::string hanzi = "\xE6\x96\x87"; // one three-byte character
  const std::pair<std::string, std::string> cases[] = {
      {"<r><Office name=\"OFFICE", "\"/></r>"},
      {"<r><Office><Ext><e>txt", "</e></Ext></Office></r>"},
      {"<r><!-- ", " --></r>"},
      {"<r><x", "/></r>"},
  };
  for (const auto &[head, rest] : cases)
    for (size_t kept = 1; kept < hanzi.size(); kept++) {
      // The zero, then filler up to where the whole character would have ended, then the rest.
      const std::string cut = head + hanzi.substr(0, kept);
      for (const std::string &text : {cut, cut + '\0' + std::string(hanzi.size() - kept - 1, 'y') + rest}) {
        std::map<std::string, int> m;
        std::vector<file_type_category> lists;
        EXPECT_FALSE(parse_file_types(text, m)) << head << " " << kept << " " << text.size();
        EXPECT_FALSE(parse_file_type_categories(text, lists)) << head << " " << kept << " " << text.size();
      }
    }
}
