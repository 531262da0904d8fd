// The carve session record: what a new one holds, that it shares nothing with another one or with
// the catalogue, and that freeing it gives back everything it holds (checked by the leak sanitizer).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "carve/carve_session.h"
#include "disk/engine_alloc.h"
#include "support/fixtures.h"

namespace {

// HOME set to value (or unset for null) for the test's duration.
struct home_env {
  // Kept apart from had so that an unset HOME and an empty one can be told apart when it is put
  // back.
  std::string saved;
  bool had;
  explicit home_env(const char *value) {
    const char *h = std::getenv("HOME");
    had = h != nullptr;
    saved = had ? h : "";
    if (value != nullptr)
      setenv("HOME", value, 1);
    else
      unsetenv("HOME");
  }
  // Runs even when a fatal assertion leaves the test early, so later tests in the process see the
  // HOME they started with.
  ~home_env() {
    if (had)
      setenv("HOME", saved.c_str(), 1);
    else
      unsetenv("HOME");
  }
};

// Used for its address alone: a non-null value for fs_hooks.fat that must not turn up in another
// session.
unsigned no_removal(list_search_space *, disk *, const partition *) { return 0; }

TEST(CarveSession, NewSessionIsEmptyWithDefaultsAndHome) {
  struct home_case {
    const char *env;
    std::string home;
  };
  // The second row unsets HOME; the session's home is then the empty string.
  const home_case cases[] = {{"/home/someone", "/home/someone"}, {nullptr, ""}};
  for (const home_case &c : cases) {
    home_env env(c.env);
    carve_session *s = carve_session_new();
    EXPECT_EQ(s->home, c.home);
    EXPECT_EQ(s->search_space.head, nullptr);
    EXPECT_EQ(s->result_list.head, nullptr);
    EXPECT_EQ(s->index.index_head, nullptr);
    EXPECT_EQ(s->index.pending_head, nullptr);
    EXPECT_EQ(s->fs_hooks.fat, nullptr);
    EXPECT_EQ(s->fs_hooks.exfat, nullptr);
    EXPECT_EQ(s->fs_hooks.ntfs, nullptr);
    EXPECT_EQ(s->custom_signatures, nullptr);
    // The entry after the last format has a null format, which ends loops such as the one in
    // SettingsStayInTheirSession.
    EXPECT_EQ(s->format_enable_list[FORMAT_ENABLE_COUNT].format, nullptr);
    for (unsigned i = 0; i < FORMAT_ENABLE_COUNT; i++) {
      const format_descriptor_t *f = format_enable_list[i].format;
      ASSERT_EQ(s->format_enable_list[i].format, f) << i;
      EXPECT_EQ((unsigned)s->format_enable_list[i].enabled, f->enabled_by_default) << f->extension;
    }
    carve_session_free(s);
  }
}

TEST(CarveSession, SettingsStayInTheirSession) {
  carve_session *a = carve_session_new();
  // Flips each flag whatever its default, so if b took its flags from a, the comparisons below
  // would fail.
  for (format_enable_t *e = a->format_enable_list; e->format != nullptr; e++)
    e->enabled = !e->enabled;
  a->fs_hooks.fat = no_removal;
  a->home = "/elsewhere";
  // Created after a was changed, so settings of a that reached the defaults would show here.
  carve_session *b = carve_session_new();
  for (unsigned i = 0; i < FORMAT_ENABLE_COUNT; i++)
    EXPECT_EQ((unsigned)b->format_enable_list[i].enabled, format_enable_list[i].format->enabled_by_default) << i;
  EXPECT_EQ(b->fs_hooks.fat, nullptr);
  EXPECT_NE(b->home, "/elsewhere");
  carve_session_free(a);
  carve_session_free(b);
}

TEST(CarveSession, FreeGivesBackEverythingItHolds) {
  const std::string home = scratch_dir("session-free");
  const std::string sig = "aaa 0 \"MAGIC\"\nbbb 8 0x0102\n";
  write_file_bytes(home + "/.quarrion.sig", std::vector<uint8_t>(sig.begin(), sig.end()));
  carve_session *s = carve_session_new();
  // Must come before build_format_stats, which loads .quarrion.sig from the session's home.
  s->home = home;
  // format_custom brings in the signature file; the null format ends the list.
  format_enable_t list[] = {{1, &format_custom}, {1, &format_jpg}, {0, nullptr}};
  format_stats_t *stats = build_format_stats(s, list);
  ASSERT_NE(s->custom_signatures, nullptr);
  ASSERT_NE(s->index.index_head, nullptr);
  search_space_add_untagged(&s->search_space, 0, 4095);
  search_space_add_untagged(&s->search_space, 8192, 16383);
  carve_record_t r{};
  reset_carve_record(&r);
  r.size = 512;
  result_list_append(&s->result_list, &r);
  result_list_append(&s->result_list, &r);
  // The stats array belongs to the caller and is released apart from the session.
  eng_free(stats);
  carve_session_free(s); // the index, the signatures, the runs and the candidates
  carve_session_free(nullptr);
}

} // namespace
