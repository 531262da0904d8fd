/*
 * Checks how a configuration text switches a session's formats on and off, and how user-written
 * signatures get from a file into the session's search index. Both halves first feed text straight
 * to the parser, then load real files from a scratch home or current directory. For signatures,
 * parse collects what the parser reports, while custom_run builds an index for a session and
 * searches blocks with it. A session's home has to be set before its files are loaded, and the
 * session has to outlive its run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "carve/carve_session.h"
#include "carve/format_config.h"
#include "carve/formats/format_list.h"
#include "support/log_capture.h"
#include "disk/engine_alloc.h"
#include "support/fixtures.h"

namespace {

// Two descriptors share the extension ext, so one configuration line has to change both entries.
const format_descriptor_t ext_sb = {"ext", "superblock", 0, 0, 0, 1, nullptr};
const format_descriptor_t ext_fs = {"ext", "filesystem", 0, 0, 1, 0, nullptr};
const format_descriptor_t jpg = {"jpg", "picture", 0, 0, 1, 1, nullptr};

struct enable_list {
  format_enable_t e[4] = {{0, &ext_sb}, {0, &ext_fs}, {0, &jpg}, {0, nullptr}};
  std::vector<int> flags() const { return {e[0].enabled, e[1].enabled, e[2].enabled}; }
};

TEST(FormatConfig, Lines) {
  struct config_case {
    const char *text;
    std::vector<int> start, after;
  };
  // Names match exactly, with case, and a line without a comma changes nothing. enable and enabled
  // switch on; disable, no and off switch off, and the last line needs no line end. Lines apply in
  // order: in the last row ext goes to 1, jpg to 1, then ext back to 0, giving 0, 0, 1.
  const config_case cases[] = {
      {"ext,enable\n", {0, 0, 0}, {1, 1, 0}},
      {"EXT,enable\n", {0, 0, 0}, {0, 0, 0}},
      {"jpg\n", {0, 0, 1}, {0, 0, 1}},
      {"jpg,enabled\n", {0, 0, 0}, {0, 0, 1}},
      {"jpg,disable\r\n", {1, 1, 1}, {1, 1, 0}},
      {"jpg,no", {1, 1, 1}, {1, 1, 0}},
      {"jpgx,enable\nunknown,disable\n", {0, 0, 0}, {0, 0, 0}},
      {"ext,enable\njpg,enable\next,off\n", {0, 0, 0}, {0, 0, 1}},
  };
  for (const auto &c : cases) {
    enable_list l;
    for (int i = 0; i < 3; i++)
      l.e[i].enabled = c.start[i];
    apply_format_config(l.e, c.text, std::strlen(c.text));
    EXPECT_EQ(l.flags(), c.after) << c.text;
  }
}

// A scratch folder for a session's home, and an empty current directory (the second place looked
// at) for the test's duration.
struct home_dir {
  std::string dir, old_cwd;
  explicit home_dir(const std::string &name) : dir(scratch_dir(name)) {
    char cwd[4096];
    old_cwd = getcwd(cwd, sizeof(cwd)) ? cwd : ".";
    const std::string work = dir + "/cwd";
    std::string ignored;
    run_command("mkdir -p '" + work + "'", &ignored);
    EXPECT_EQ(chdir(work.c_str()), 0);
  }
  // The current directory belongs to the whole process, so without this it would carry over to
  // later tests.
  ~home_dir() { EXPECT_EQ(chdir(old_cwd.c_str()), 0); }
};

// A session that owns its carve session.
struct session_holder {
  carve_session *s = carve_session_new();
  explicit session_holder(const std::string &home) { s->home = home; }
  ~session_holder() { carve_session_free(s); }
  // A copy would hold the same pointer and free the session twice.
  session_holder(const session_holder &) = delete;
  session_holder &operator=(const session_holder &) = delete;
};

// The flags of the two "ext" entries and of jpg in a session's enable list.
const format_descriptor_t *const config_formats[] = {&format_ext2_sb, &format_ext2_fs, &format_jpg};
format_enable_t *entry_of(carve_session *s, const format_descriptor_t *f) {
  for (format_enable_t *e = s->format_enable_list; e->format != nullptr; e++)
    if (e->format == f)
      return e;
  ADD_FAILURE() << f->description << " is not in the enable list";
  return nullptr;
}
std::vector<int> config_flags(carve_session *s) {
  std::vector<int> out;
  for (const format_descriptor_t *f : config_formats)
    out.push_back(entry_of(s, f)->enabled);
  return out;
}

TEST(FormatConfig, LoadFromHomeThenCurrentDirectory) {
  home_dir home("cfg");
  session_holder session(home.dir);
  // Starting from 0 makes the results independent of the formats' defaults.
  for (const format_descriptor_t *f : config_formats)
    entry_of(session.s, f)->enabled = 0;
  {
    log_capture log(LOG_ALL_LEVELS);
    EXPECT_EQ(load_format_config(session.s), -1);
    EXPECT_EQ(config_flags(session.s), (std::vector<int>{0, 0, 0}));
  }
  write_file_bytes(home.dir + "/cwd/quarrion.cfg", {'j', 'p', 'g', ',', 'e', 'n', 'a', 'b', 'l', 'e', '\n'});
  EXPECT_EQ(load_format_config(session.s), 0);
  EXPECT_EQ(config_flags(session.s), (std::vector<int>{0, 0, 1}));
  // Both files exist now, and their opposite jpg settings tell them apart: jpg ends at 0, so the
  // home file was applied and the other one was not applied after it.
  const std::string text = "ext,enable\njpg,disable\n";
  write_file_bytes(home.dir + "/.quarrion.cfg", std::vector<uint8_t>(text.begin(), text.end()));
  {
    log_capture log(LOG_ALL_LEVELS);
    EXPECT_EQ(load_format_config(session.s), 0);
    EXPECT_EQ(config_flags(session.s), (std::vector<int>{1, 1, 0}));
    EXPECT_TRUE(log.has("Load parameters from " + home.dir + "/.quarrion.cfg\n"));
  }
  // A session without a home reads the current directory's file only.
  session.s->home.clear();
  EXPECT_EQ(load_format_config(session.s), 0);
  // jpg comes back to 1 from the current directory's file, while ext keeps the 1 of the previous
  // load: a load changes only the formats its file names.
  EXPECT_EQ(config_flags(session.s), (std::vector<int>{1, 1, 1}));
}

struct parsed {
  std::string extension;
  unsigned offset;
  std::vector<uint8_t> bytes;
  bool operator==(const parsed &o) const { return extension == o.extension && offset == o.offset && bytes == o.bytes; }
};
std::ostream &operator<<(std::ostream &os, const parsed &p) {
  os << p.extension << "@" << p.offset << ":";
  for (auto b : p.bytes)
    os << " " << std::hex << (int)b << std::dec;
  return os;
}

void collect(void *ctx, const char *ext, unsigned offset, const uint8_t *bytes, unsigned length) {
  // Copies the extension and the bytes, so the results do not depend on how long the parser keeps
  // its own.
  static_cast<std::vector<parsed> *>(ctx)->push_back({ext, offset, std::vector<uint8_t>(bytes, bytes + length)});
}

std::vector<parsed> parse(const std::string &text) {
  std::vector<parsed> out;
  parse_custom_signatures(text.data(), text.size(), collect, &out);
  return out;
}

TEST(SignatureFile, Items) {
  struct sig_case {
    const char *what;
    std::string text;
    std::vector<parsed> want;
  };
  // A line is an extension, an offset (decimal or hex, so 0x10 is 16) and items whose bytes are
  // joined in order. A line with no items is dropped and parsing goes on, but a syntax error or an
  // empty line ends it, keeping the lines before. An unknown escape such as \q yields the
  // character itself.
  const sig_case cases[] = {
      {"quoted, hex and character", "raw 0x10 \"AB\" 0x0102 'c'\n", {{"raw", 16, {0x41, 0x42, 0x01, 0x02, 0x63}}}},
      {"decimal offset, commas and CR", "abc 512 0xCAFE, \"x\",'y'\r\n", {{"abc", 512, {0xCA, 0xFE, 'x', 'y'}}}},
      {"escapes", "e 0 \"\\0\\b\\n\\r\\t\\q\\\"\" '\\n' '\\''\n",
       {{"e", 0, {0, '\b', '\n', '\r', '\t', 'q', '"', '\n', '\''}}}},
      {"comments and several lines", "# mine\nab 0X1f 0xAaBb\n#x 0 \"no\"\ncd 7 \"Z\"",
       {{"ab", 31, {0xAA, 0xBB}}, {"cd", 7, {'Z'}}}},
      {"line without bytes", "ab 5\ncd 1 'q'\n", {{"cd", 1, {'q'}}}},
      {"syntax error keeps what came before", "ab 0 'a'\ncd 0 zz\nef 0 'e'\n", {{"ab", 0, {'a'}}}},
      {"odd hex digits", "ab 0 0x123\n", {}},
      {"unterminated string", "ab 0 \"abc\n", {}},
      {"empty line runs into the next", "ab 0 'a'\n\ncd 0 'c'\n", {{"ab", 0, {'a'}}}},
      {"leading white space", " cd 0 'c'\n", {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(parse(c.text), c.want) << c.what;
}

TEST(SignatureFile, SyntaxErrorLogsTheRest) {
  log_capture log(LOG_ALL_LEVELS);
  parse("ab 0 'a'\ncd 0 zz\nef 0 'e'\n");
  // The message holds everything from the token that failed, zz, to the end of the text, then a
  // newline of its own; hence the two at the end.
  EXPECT_TRUE(log.has("Can't parse signature: zz\nef 0 'e'\n\n"));
}

std::vector<parsed> registered(const carve_session *session) {
  std::vector<parsed> out;
  for (const custom_signature_t *s = custom_signature_list(session); s; s = s->next)
    out.push_back({s->extension, s->offset, std::vector<uint8_t>(s->bytes, s->bytes + s->length)});
  return out;
}

// One run's index of the session with the custom format alone; freed with the holder's run.
struct custom_run {
  carve_session *session;
  format_stats_t *stats;
  explicit custom_run(carve_session *s) : session(s) {
    // With format_custom as the only entry, its statistics are stats[0], which extension_at relies
    // on.
    format_enable_t list[] = {{1, &format_custom}, {0, nullptr}};
    stats = build_format_stats(session, list);
  }
  // The index goes before the statistics, since a search through it hands out pointers into stats.
  // The session is left to its holder.
  ~custom_run() {
    free_format_index(session);
    eng_free(stats);
  }
  // size is how much of the block the search may look at, and can be less than the vector holds.
  const char *extension_at(const std::vector<uint8_t> &block, unsigned size) const {
    carve_record_t rec{};
    // A nonzero start value, so that the 0 expected below proves the reset.
    rec.size = 77;
    if (search_header_index(session, block.data(), size, 0, nullptr, &rec) == nullptr)
      return nullptr;
    EXPECT_EQ(rec.stats, &stats[0]);
    EXPECT_EQ(rec.size, 0u); // reset by the check
    return rec.extension;
  }
};

TEST(SignatureFile, RegisterFromHomeNewestFirstAndCheck) {
  home_dir home("sig");
  const std::string text = "aaa 0 \"MAGIC\"\nbbb 8 0x0102\n";
  write_file_bytes(home.dir + "/.quarrion.sig", std::vector<uint8_t>(text.begin(), text.end()));
  session_holder session(home.dir);
  {
    log_capture log(LOG_ALL_LEVELS);
    custom_run run(session.s);
    EXPECT_TRUE(log.has("Open signature file " + home.dir + "/.quarrion.sig\n"));
    EXPECT_TRUE(log.has("register a signature for aaa\nregister a signature for bbb\n"));
    EXPECT_TRUE(log.has("2 first-level signatures enabled\n"));
    EXPECT_EQ(registered(session.s), (std::vector<parsed>{{"bbb", 8, {1, 2}}, {"aaa", 0, {'M', 'A', 'G', 'I', 'C'}}}));

    std::vector<uint8_t> block(64, 0);
    EXPECT_EQ(run.extension_at(block, 64), nullptr);
    std::memcpy(block.data(), "MAGIC", 5);
    EXPECT_STREQ(run.extension_at(block, 64), "aaa");
    // Newest first: both match, bbb wins.
    block[8] = 1;
    block[9] = 2;
    EXPECT_STREQ(run.extension_at(block, 64), "bbb");
    // A signature past the end of the buffer never matches.
    EXPECT_STREQ(run.extension_at(block, 9), "aaa");
    // MAGIC needs 5 bytes, so a size of 4 rules it out too; at size 9 above, bbb would have needed
    // 8 + 2 = 10.
    EXPECT_EQ(run.extension_at(block, 4), nullptr);
    // Outside a search the check has no session to look in.
    carve_record_t rec{};
    EXPECT_EQ(header_check_custom(block.data(), 64, 0, nullptr, &rec), 0);
  }
  // Registering again (the next run) does not pile up copies.
  custom_run again(session.s);
  // The second build has read the same file again: still two signatures, not four.
  EXPECT_EQ(registered(session.s).size(), 2u);
}

TEST(SignatureFile, EachSessionHasItsOwnSignatures) {
  home_dir home_a("sig-a");
  home_dir home_b("sig-b");
  const std::string text_a = "aaa 0 \"AAAA\"\n", text_b = "bbb 0 \"BBBB\"\n";
  write_file_bytes(home_a.dir + "/.quarrion.sig", std::vector<uint8_t>(text_a.begin(), text_a.end()));
  write_file_bytes(home_b.dir + "/.quarrion.sig", std::vector<uint8_t>(text_b.begin(), text_b.end()));
  // Declared before the runs and so destroyed after them: a run's destructor still uses its
  // session.
  session_holder a(home_a.dir), b(home_b.dir);
  // Both indexes exist at once, so signatures kept in shared state would mix here.
  custom_run run_a(a.s), run_b(b.s);
  EXPECT_EQ(registered(a.s), (std::vector<parsed>{{"aaa", 0, {'A', 'A', 'A', 'A'}}}));
  EXPECT_EQ(registered(b.s), (std::vector<parsed>{{"bbb", 0, {'B', 'B', 'B', 'B'}}}));
  std::vector<uint8_t> block(64, 0);
  std::memcpy(block.data(), "BBBB", 4);
  EXPECT_EQ(run_a.extension_at(block, 64), nullptr);
  EXPECT_STREQ(run_b.extension_at(block, 64), "bbb");
}

TEST(SignatureFile, LargerThan100MiBIsIgnored) {
  home_dir home("sigbig");
  const std::string path = home.dir + "/.quarrion.sig";
  const std::string text = "aaa 0 \"MAGIC\"\n";
  write_file_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  // Grows the file with zero bytes to one byte over the limit (100 * 1024 * 1024 = 104857600); its
  // valid first line must then not be registered.
  ASSERT_EQ(truncate(path.c_str(), 104857601), 0);
  session_holder session(home.dir);
  {
    custom_run run(session.s);
    EXPECT_EQ(custom_signature_list(session.s), nullptr);
  }
  // At exactly the limit the file is read; the zero bytes after the first line add no signature
  // and do not undo aaa.
  ASSERT_EQ(truncate(path.c_str(), 104857600), 0);
  custom_run run(session.s);
  EXPECT_EQ(registered(session.s), (std::vector<parsed>{{"aaa", 0, {'M', 'A', 'G', 'I', 'C'}}}));
}

TEST(SignatureFile, RegistrationOutsideABuildIsIgnored) {
  log_capture log(LOG_ALL_LEVELS);
  format_stats_t stats{};
  // The call is given stats but no session, and no build is running that could supply one, so it
  // only logs.
  register_custom_signatures(&stats);
  EXPECT_TRUE(log.has("register_custom_signatures outside build_format_stats\n"));
}

} // namespace
