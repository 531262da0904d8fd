// Session files: a scan stopped halfway, saved and continued ends with what an uninterrupted scan
// finds; a file that is damaged, edited or meant for another disk is refused with its reason; the
// check marks come back; a saved session is found again for its device.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include "carve/result_list.h"
#include "control/scan_session_file.h"
#include "scan_harness.h"
#include "support/fixtures.h"

namespace {

using candidate_row = std::tuple<std::string, std::string, uint64_t, uint64_t, uint64_t>;

// Every candidate of the scan's result list: name, extension, offset, size, expected size.
std::vector<candidate_row> candidates() {
  // Comparing two scans means comparing these vectors, so the rows keep the order of the result
  // list. A missing extension becomes an empty text, since a std::string cannot be built from a
  // null pointer.
  std::vector<candidate_row> rows;
  // Without a scan session there is no list to walk. The caller gets no rows, so a size check
  // fails instead of the test crashing.
  if (scan_session == nullptr)
    return rows;
  for (const carve_result_t *r = result_list_first(&scan_session->result_list); r != nullptr; r = result_list_next(r))
    rows.emplace_back(r->name, r->extension != nullptr ? r->extension : "", r->start, r->size, r->expected_size);
  return rows;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string text_of(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream closes when the function returns, so the next reader
// sees the whole text.
void write_text(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A small session as a stopped scan of a 1 MiB disk leaves it.
scan_session_data sample_session(const disk_identity &id) {
  // The numbers depend on each other: resume_offset is 512 + 4096 * 100 = 410112, on the block
  // grid that starts at 512, and the first run of the search space starts right there. Run ends
  // are inclusive, so the last run ends at 1048575, the last byte of the disk. The table of bad
  // files breaks these relations one at a time; a change here must keep them intact or those rows
  // fail for the wrong reason.
  scan_session_data d;
  d.identity = id;
  d.partition_number = 2;
  d.recovery_mode = MODE_FORMATTED;
  d.stages = STAGE_BOTH;
  d.pass_state = PASS_STOPPED;
  d.blocksize = 4096;
  d.grid_offset = 512;
  d.resume_offset = 512 + 4096 * 100;
  d.file_nbr = 3;
  d.search_space = {{512 + 4096 * 100, 512 + 4096 * 120 - 1}, {512 + 4096 * 130, 1048575}};
  // The second result has no extension, no expected size and no time, so the empty values go
  // through the save as well as the filled ones.
  d.results = {{"0000001.jpg", "jpg", 512, 8192, 7000, 1700000000, 1, 4096},
               {"f0000017", "", 512 + 4096 * 4, 4096, 0, 0, 0, 4096}};
  d.checked_fs = {{"disk.img/DCIM", "IMG_0001.JPG"}};
  d.checked_deep = {{"disk.img 深度扫描结果/图像/jpg", "0000001.jpg"}};
  return d;
}

// The size of 1048576 bytes is the limit that the offsets, sizes and runs of the sample are
// checked against; the rows for values past the end are written for exactly this number.
disk_identity sample_identity() { return {"/dev/sdz", 1048576, "0123456789abcdef"}; }

bool same(const scan_session_data &a, const scan_session_data &b) {
  // Turns the results into tuples so that one == compares all eight fields of every candidate, and
  // their order too. A field added to saved_candidate has to be added here, or a loss of it in the
  // file goes unnoticed.
  auto rows = [](const scan_session_data &d) {
    std::vector<std::tuple<std::string, std::string, uint64_t, uint64_t, uint64_t, int64_t, int, uint32_t>> v;
    for (const saved_candidate &c : d.results)
      v.emplace_back(c.name, c.extension, c.offset, c.size, c.expected_size, c.mtime, c.file_check, c.blocksize);
    return v;
  };
  return a.identity == b.identity && a.partition_number == b.partition_number && a.recovery_mode == b.recovery_mode &&
         a.stages == b.stages && a.pass_state == b.pass_state && a.blocksize == b.blocksize &&
         a.grid_offset == b.grid_offset && a.resume_offset == b.resume_offset && a.file_nbr == b.file_nbr &&
         a.search_space == b.search_space && rows(a) == rows(b) && a.checked_fs == b.checked_fs &&
         a.checked_deep == b.checked_deep;
}

} // namespace

// The point of it all: a deep scan stopped at several places (inside a large file, inside a small
// one, at the middle of the disk), saved and continued finds exactly the candidates of a scan that
// ran through: same names, offsets, sizes, in the same order.
TEST(ScanSession, AScanStoppedHalfwayAndContinuedFindsWhatAnUninterruptedScanFinds) {
  REQUIRE_FIXTURE(image, "raw-carve");
  const std::string dir = scratch_dir("session_resume");
  std::vector<candidate_row> reference;
  int reference_found = 0;
  {
    // The reference scan has its own block, so its harness is gone before the next one starts.
    // What is needed later, the rows and the found count, is copied out first.
    scan_harness h(image, STAGE_DEEP);
    ASSERT_EQ(start_scan(h.page), 0);
    ASSERT_TRUE(h.until_finished());
    reference = candidates();
    reference_found = h.page.cat.found_count();
    EXPECT_EQ(scan_session->pass_state, PASS_DONE);
  }
  ASSERT_GT(reference.size(), 10u);

  // Inside a large picture, inside a small document, inside an archive, and just past the header
  // of the middle candidate (half of the results found).
  const uint64_t stops[] = {3000000, 9850000, 14200000, std::get<2>(reference[reference.size() / 2]) + 1000};
  for (uint64_t stop : stops) {
    SCOPED_TRACE("stopped at " + std::to_string(stop));
    const std::string file = dir + "/stopped_" + std::to_string(stop) + ".session";
    {
      scan_harness h(image, STAGE_DEEP);
      // The scan ends on its own near this offset, so until_finished returns here too; the pass
      // state tells a stopped scan from a completed one.
      h.page.stop_at = stop;
      ASSERT_EQ(start_scan(h.page), 0);
      ASSERT_TRUE(h.until_finished());
      ASSERT_EQ(scan_session->pass_state, PASS_STOPPED);
      // Only an upper bound: a resume offset further on would make the continued scan skip bytes
      // that nobody has looked at. With blocks of 4096 bytes, a stop at 3000000 allows at most
      // 3004096.
      EXPECT_LE(scan_session->resume_offset, stop + scan_params.blocksize); // no gaps on this disk
      const size_t part = candidates().size();
      // Some but not all candidates must be there already. With none or all of them the comparison
      // below would say nothing about joining two halves.
      EXPECT_GT(part, 0u);
      EXPECT_LT(part, reference.size());
      ASSERT_EQ(save_scan_session(h.page, file), 0);
    }
    scan_harness h(image, STAGE_FS); // the saved stages replace the page's
    // Stages and mode are set differently from the saved ones on purpose. Otherwise the two checks
    // after start_scan would pass even if the file's values were ignored.
    h.page.recovery_mode = MODE_DELETED;
    h.page.resume_file = file;
    ASSERT_EQ(start_scan(h.page), 0) << h.page.resume_error;
    EXPECT_EQ(h.page.stages, STAGE_DEEP);
    EXPECT_EQ(h.page.recovery_mode, MODE_FORMATTED);
    ASSERT_TRUE(h.until_finished());
    EXPECT_EQ(scan_session->pass_state, PASS_DONE);
    // Equality of the whole vectors also catches a candidate found once before the stop and again
    // after it, which would show up as an extra row.
    EXPECT_EQ(candidates(), reference);
    EXPECT_EQ(h.page.cat.found_count(), reference_found);
  }
}

TEST(ScanSession, SavingNeedsAScanWhoseThreadsHaveEnded) {
  const std::string file = scratch_dir("session_none") + "/none.session";
  message_queue port;
  scan_page page(port);
  // A page on which no scan was started has nothing to save: the call fails and leaves no file
  // behind.
  EXPECT_EQ(save_scan_session(page, file), -1);
  EXPECT_FALSE(std::filesystem::exists(file));

  REQUIRE_FIXTURE(image, "fat12");
  scan_harness h(image);
  h.page.start_paused = true; // the carving waits: the scan still runs
  ASSERT_EQ(start_scan(h.page), 0);
  EXPECT_EQ(save_scan_session(h.page, file), -1);
  EXPECT_FALSE(std::filesystem::exists(file));
  // Waiting for the file-system results makes sure the save below has something to hold, although
  // the carving never got going.
  ASSERT_TRUE(h.until_fs_results());
  // Saved from on_threads_stopped: after the threads, before the results go.
  int saved = -2, failed_save = -2;
  size_t held = 0;
  // Both return values start at -2, which is neither success nor failure of a save. If the
  // callback were never called, the checks after the stop would fail instead of passing by chance.
  // The candidates are counted in here as well, because after the stop the results are gone.
  h.page.on_threads_stopped = [&] {
    held = candidates().size() + (size_t)filed_fs_entries();
    saved = save_scan_session(h.page, file);
    failed_save = save_scan_session(h.page, file + ".d/missing/x.session");
  };
  ASSERT_EQ(h.stop(), 0);
  EXPECT_EQ(saved, 0);
  EXPECT_GT(held, 0u);
  EXPECT_EQ(failed_save, -1); // a folder that is not there: nothing written
  EXPECT_TRUE(std::filesystem::exists(file));
  // A successful save must not leave a temporary file, named with this process's number, next to
  // the session.
  EXPECT_FALSE(std::filesystem::exists(file + ".tmp" + std::to_string(::getpid())));
}

TEST(ScanSession, TextRoundTrip) {
  const scan_session_data d = sample_session(sample_identity());
  scan_session_data back;
  std::string why;
  ASSERT_EQ(session_from_text(session_text(d), sample_identity(), back, why), 0) << why;
  EXPECT_TRUE(same(d, back));
  // A finished carving keeps no search space.
  scan_session_data done = d;
  // The runs of the sample are still in this copy; only the state changes. They have to be dropped
  // between writing and reading for the next check to hold.
  done.pass_state = PASS_DONE;
  ASSERT_EQ(session_from_text(session_text(done), sample_identity(), back, why), 0) << why;
  EXPECT_TRUE(back.search_space.empty());
  // The same output object is read into twice. Two results, not four, show that reading replaces
  // the earlier contents instead of adding to them.
  EXPECT_EQ(back.results.size(), 2u);
}

// The results are written apart from the rest of the document: the text must still be what the
// document as one tree gives, for none, one and many results, with texts that look like its keys.
TEST(ScanSession, TextIsTheWholeDocumentsText) {
  // Covers the empty list, a single element without a comma, a few with commas, and a long list.
  for (size_t n : {0, 1, 3, 200}) {
    scan_session_data d = sample_session(sample_identity());
    // The path now differs from the one in sample_identity, and reading below still succeeds: a
    // device may come back under another name, while another size or head hash is refused.
    d.identity.path = "/dev/\"results\":[]";
    d.checked_deep.emplace("\"results\":[]", "0000001.jpg");
    d.results.clear();
    // The remainders mix the cases: even rows have quotes and non-ASCII bytes in the name, every
    // third row has no extension, and the file check runs through 0, 1 and 2. The times start at
    // -5, so negative ones are covered. Even the last offset, 512 * 199 = 101888, lies well within
    // the disk.
    for (size_t i = 0; i < n; i++)
      d.results.push_back({std::to_string(i) + (i % 2 ? ".jpg" : "\"results\":[].\xe5\x9b\xbe"), i % 3 ? "jpg" : "",
                           512 * i, 4096, i, (int64_t)i - 5, (int)(i % 3), 4096});
    const std::string text = session_text(d);
    Json::Value doc;
    std::string errors;
    Json::CharReaderBuilder rb;
    std::unique_ptr<Json::CharReader> reader(rb.newCharReader());
    ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &doc, &errors)) << errors;
    Json::StreamWriterBuilder wb;
    wb["indentation"] = "";
    wb["emitUTF8"] = true;
    // JsonCpp writes the keys of an object in sorted order, so this also fixes where the
    // separately written results must stand among the other keys.
    EXPECT_EQ(Json::writeString(wb, doc) + "\n", text) << n;
    EXPECT_EQ(doc["results"].size(), n);
    scan_session_data back;
    std::string why;
    ASSERT_EQ(session_from_text(text, sample_identity(), back, why), 0) << why; // the checksum holds
    EXPECT_TRUE(same(d, back)) << n;
  }
}

TEST(ScanSession, RestoredResultsHoldEverySavedField) {
  scan_session_data d = sample_session(sample_identity());
  // A result at the limits that must still be accepted: the name is exactly SESSION_NAME_MAX long
  // (the n's plus the four characters of ".zip"), and the data starts at 1048064 and ends with the
  // last byte of the disk. The time is negative.
  d.results.push_back({std::string(SESSION_NAME_MAX - 4, 'n') + ".zip", "zip", 1048576 - 512, 512, 300, -5, 2, 512});
  scan_session_data back;
  std::string why;
  ASSERT_EQ(session_from_text(session_text(d), sample_identity(), back, why), 0) << why;
  carve_session *session = carve_session_new();
  restore_carve_session(back, session);
  std::vector<saved_candidate> restored;
  for (const carve_result_t *r = result_list_first(&session->result_list); r != nullptr; r = result_list_next(r)) {
    // The texts are copied into strings here, because the records they come from are released with
    // the session after the loop.
    restored.push_back({r->name, r->extension != nullptr ? r->extension : "", r->start, r->size, r->expected_size,
                        r->mtime, r->file_check, r->blocksize});
    EXPECT_TRUE(r->extension == nullptr || r->extension[0] != '\0'); // no extension is none at all
  }
  carve_session_free(session);
  // Everything but the results is copied from d, so this comparison can only fail on a restored
  // result.
  scan_session_data again = d;
  again.results = restored;
  EXPECT_TRUE(same(d, again));
  ASSERT_EQ(restored.size(), 3u);
  EXPECT_EQ(restored[2].name.size(), SESSION_NAME_MAX);
}

// Damaged, edited and foreign files: refused with their reason, nothing of them kept.
TEST(ScanSession, BadFilesAreRefusedWithTheirReason) {
  const disk_identity id = sample_identity();
  const std::string good = session_text(sample_session(id));
  using edit_data = std::function<void(scan_session_data &)>;
  // The text is made by a function that runs inside the loop, so a failure while building it is
  // reported under the row's name.
  struct row {
    const char *what;
    std::function<std::string()> text;
    const char *reason;
  };
  // Changes the data and then writes it anew, so the checksum fits. The refusal must therefore
  // come from the check of the field itself, not from the checksum.
  auto edited = [&](edit_data e) {
    return [e, id] {
      scan_session_data d = sample_session(id);
      e(d);
      return session_text(d);
    };
  };
  // Changes the finished text and leaves the old checksum in it. The rows for format and version
  // still expect their own reason, so those two are checked before the checksum. A text that is
  // not found fails the row at once, so a renamed key does not go unnoticed.
  auto replaced = [&](std::string from, std::string to) {
    return [=] {
      std::string t = good;
      const size_t at = t.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
  };
  // Many rows sit right at a limit. Offset 4096 is off the grid because 4096 - 512 = 3584 is no
  // multiple of 4096. A grid offset equal to the block size is already too large. A run ending at
  // 1048576 is one byte too long, as ends are inclusive, and for the same reason a run starting
  // where the one before ends overlaps it by one byte. A name that is too long gives "bad name",
  // one with forbidden contents "bad result name".
  const row rows[] = {
      {"empty", [] { return std::string(); }, "does not parse"},
      {"cut short", [&] { return good.substr(0, good.size() / 2); }, "does not parse"},
      {"not JSON", [] { return std::string("hello"); }, "does not parse"},
      {"a JSON array", [] { return std::string("[1,2]"); }, "not a session file"},
      {"another format", replaced("kovrinta scan session", "kovrinta scan sessions"), "not a session file"},
      {"newer version", replaced("\"version\":1", "\"version\":2"), "unsupported version"},
      {"edited without its checksum", replaced("\"file_nbr\":3", "\"file_nbr\":4"), "checksum mismatch"},
      {"another disk's size", edited([](scan_session_data &d) { d.identity.size = 2097152; }), "another disk"},
      {"another disk's head", edited([](scan_session_data &d) { d.identity.head_hash = "0000000000000000"; }),
       "another disk"},
      {"resume past the end", edited([](scan_session_data &d) { d.resume_offset = 1048576 + 4096; }),
       "bad resume_offset"},
      {"resume off the grid", edited([](scan_session_data &d) { d.resume_offset = 4096; }), "bad resume_offset"},
      {"block size 0", edited([](scan_session_data &d) { d.blocksize = 0; }), "bad blocksize"},
      {"grid beyond the block", edited([](scan_session_data &d) { d.grid_offset = 4096; }), "bad blocksize"},
      {"run past the end", edited([](scan_session_data &d) { d.search_space.back().second = 1048576; }),
       "bad search_space"},
      {"runs out of order", edited([](scan_session_data &d) { std::swap(d.search_space[0], d.search_space[1]); }),
       "bad search_space"},
      {"overlapping runs", edited([](scan_session_data &d) { d.search_space[1].first = d.search_space[0].second; }),
       "bad search_space"},
      {"carving state", edited([](scan_session_data &d) { d.pass_state = 7; }), "bad state"},
      {"mode", edited([](scan_session_data &d) { d.recovery_mode = 2; }), "bad mode"},
      {"stages", edited([](scan_session_data &d) { d.stages = 4; }), "bad stages"},
      {"partition 0", edited([](scan_session_data &d) { d.partition_number = 0; }), "bad partition"},
      {"result past the end", edited([](scan_session_data &d) { d.results[0].offset = 1048576; }), "bad offset"},
      {"result larger than the disk", edited([](scan_session_data &d) { d.results[0].size = 1048577; }), "bad size"},
      {"name with a folder", edited([](scan_session_data &d) { d.results[0].name = "../../etc/passwd"; }),
       "bad result name"},
      {"name ..", edited([](scan_session_data &d) { d.results[0].name = ".."; }), "bad result name"},
      {"name with a control character", edited([](scan_session_data &d) { d.results[0].name = "a\nb"; }),
       "bad result name"},
      {"name too long", edited([](scan_session_data &d) { d.results[0].name = std::string(300, 'a'); }), "bad name"},
      {"extension with a slash", edited([](scan_session_data &d) { d.results[0].extension = "j/g"; }),
       "bad result extension"},
      {"too many extensions",
       edited([](scan_session_data &d) {
         // Runs to SESSION_MAX_EXTENSIONS inclusive and uses a new extension each time, so the
         // limit is passed even without the sample's own "jpg".
         for (size_t i = 0; i <= SESSION_MAX_EXTENSIONS; i++)
           d.results.push_back({"f" + std::to_string(i), "e" + std::to_string(i), 512, 512, 0, 0, 0, 512});
       }),
       "too many extensions"},
      {"check mark path too long",
       edited([](scan_session_data &d) { d.checked_fs.emplace(std::string(5000, 'x'), "a"); }), "bad check mark"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    scan_session_data out;
    // One empty result is put in beforehand. A reader that clears the output or fills it before
    // its last check would change the count.
    out.results.push_back({});
    std::string why;
    EXPECT_EQ(session_from_text(r.text(), id, out, why), -1);
    EXPECT_NE(why.find(r.reason), std::string::npos) << why;
    EXPECT_EQ(out.results.size(), 1u); // untouched
  }
}

// start_scan refuses a session it cannot use: no thread starts, the reason names the file.
TEST(ScanSession, StartScanRefusesASessionItCannotUse) {
  REQUIRE_FIXTURE(fat12, "fat12");
  REQUIRE_FIXTURE(fat16, "fat16");
  const std::string dir = scratch_dir("session_refused");
  const std::string saved = dir + "/fat12.session";
  {
    // The file-system stage alone is enough here, since only a valid file that belongs to this
    // disk is needed.
    scan_harness h(fat12, STAGE_FS);
    ASSERT_EQ(start_scan(h.page), 0);
    ASSERT_TRUE(h.until_finished());
    ASSERT_EQ(save_scan_session(h.page, saved), 0);
  }
  const std::string cut = dir + "/cut.session";
  // Forty characters end inside the JSON document, so the file can be read but not parsed.
  write_text(cut, text_of(saved).substr(0, 40));
  struct row {
    std::string image, file, reason;
  } rows[] = {
      {fat16, saved, "saved for another disk"},
      {fat12, cut, "does not parse"},
      {fat12, dir + "/missing.session", "cannot be read"},
      {fat12, dir, "not a regular file"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.file);
    scan_harness h(r.image);
    h.page.resume_file = r.file;
    EXPECT_EQ(start_scan(h.page), -1);
    EXPECT_FALSE(scan_threads_running());
    // rfind with position 0 looks only at the start of the text, so the message has to begin with
    // the file's name.
    EXPECT_EQ(h.page.resume_error.rfind("session file " + r.file + ": ", 0), 0u) << h.page.resume_error;
    EXPECT_NE(h.page.resume_error.find(r.reason), std::string::npos) << h.page.resume_error;
  }
}

// Check marks of both stages come back on the files they were on; the file-system results are
// listed again, the finished carving is not run again.
TEST(ScanSession, CheckMarksComeBack) {
  REQUIRE_FIXTURE(image, "fat12");
  const std::string file = scratch_dir("session_checks") + "/fat12.session";
  std::vector<std::string> fs_checked, deep_checked;
  // Flattens the marks of both stages to "folder/name" texts. The entries and records belong to
  // one scan and its page, so pointers could not be compared with those of the continued scan.
  auto checked_names = [](const scan_page &p, std::vector<std::string> &fs, std::vector<std::string> &deep) {
    fs.clear();
    deep.clear();
    for (const auto &[folder, entries] : p.cat.fs_checked())
      for (const file_entry *e : entries)
        fs.push_back(folder + "/" + entry_base_name(e->name));
    for (const auto &[folder, records] : p.cat.deep_checked())
      for (const carve_result_t *r : records)
        deep.push_back(folder + "/" + r->name);
  };
  {
    scan_harness h(image);
    ASSERT_EQ(start_scan(h.page), 0);
    ASSERT_TRUE(h.until_finished());
    bool one_deep = false;
    int fs_seen = 0;
    // Marks the file-system entries seen first, third, fifth and so on, so unmarked ones lie
    // between them and a restore that marks everything fails. For the carved files std::exchange
    // returns false once and true from then on, so only the first is marked.
    h.page.cat.check_entries([&](const std::string &, const file_entry *) { return fs_seen++ % 2 == 0; },
                             [&](const std::string &, const carve_result_t *) { return !std::exchange(one_deep, true); });
    checked_names(h.page, fs_checked, deep_checked);
    ASSERT_GT(fs_checked.size(), 1u);
    ASSERT_EQ(deep_checked.size(), 1u);
    ASSERT_EQ(save_scan_session(h.page, file), 0);
  }
  scan_harness h(image);
  h.page.resume_file = file;
  ASSERT_EQ(start_scan(h.page), 0) << h.page.resume_error;
  ASSERT_TRUE(h.until_finished());
  // The end of the scan is not enough to compare: marks still waiting in the two pending lists
  // would be missing from the checked ones.
  ASSERT_TRUE(h.until([&] { return h.page.pending_fs_checks.empty() && h.page.pending_deep_checks.empty(); }));
  std::vector<std::string> fs_again, deep_again;
  checked_names(h.page, fs_again, deep_again);
  EXPECT_EQ(fs_again, fs_checked);
  EXPECT_EQ(deep_again, deep_checked);
  // The counters are kept apart from the lists of marks, so both have to agree after the restore.
  EXPECT_EQ(h.page.cat.checked_fs_count() + h.page.cat.checked_deep_count(),
            (int)(fs_checked.size() + deep_checked.size()));
  // The list shows the restored marks, though no folder of the tree is checked.
  auto rows_checked = [&](const std::string &folder) {
    // The list shows the rows of the selected folder, so each call moves the selection before
    // counting.
    h.page.cat.select_item(h.page.cat.item_of(folder));
    size_t n = 0;
    for (const auto &row : h.page.cat.list().rows)
      n += row.checked ? 1 : 0;
    return n;
  };
  for (const auto &[folder, entries] : h.page.cat.fs_checked())
    EXPECT_EQ(rows_checked(folder), entries.size()) << folder;
  for (const auto &[folder, records] : h.page.cat.deep_checked())
    EXPECT_EQ(rows_checked(folder), records.size()) << folder;
}

TEST(ScanSession, ASavedSessionIsFoundForItsDeviceOnly) {
  REQUIRE_FIXTURE(fat12, "fat12");
  REQUIRE_FIXTURE(fat16, "fat16");
  const std::string dir = scratch_dir("session_index");
  set_session_index_dir(dir);
  message_queue port;
  scan_page for12(port), for16(port);
  // Only the target path is set: the lookup has to work for a page on which no scan was started.
  for12.target_path = fat12;
  for16.target_path = fat16;
  EXPECT_EQ(saved_session_for(for12), "");
  const std::string older = dir + "/older.session", newer = dir + "/newer.session";
  // Both sessions are of the same disk and differ in when they were saved; the order of this loop
  // makes the second the later one.
  for (const std::string &file : {older, newer}) {
    scan_harness h(fat12, STAGE_FS);
    ASSERT_EQ(start_scan(h.page), 0);
    ASSERT_TRUE(h.until_finished());
    ASSERT_EQ(save_scan_session(h.page, file), 0);
  }
  // With two sessions for one disk, the one saved last is offered.
  EXPECT_EQ(saved_session_for(for12), newer);
  EXPECT_EQ(saved_session_for(for16), "");
  // A session file that went or was damaged is passed over.
  std::filesystem::remove(newer);
  // The older session is still known after the newer file is gone, so a later save does not push
  // out the earlier one.
  EXPECT_EQ(saved_session_for(for12), older);
  // The file still exists and is valid JSON, so it is passed over for its contents, not because it
  // is missing.
  write_text(older, "{}");
  EXPECT_EQ(saved_session_for(for12), "");
  // The index folder is not tied to a page and would stay set after this test, so it is put back
  // for those that follow.
  set_session_index_dir("");
}
