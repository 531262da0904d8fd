// kovrinta scan --save-session / --resume: an interrupted scan is saved and continued to the same
// files as a scan that ran through; session files that cannot be used end the command with status 1
// and one line on stderr.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace {

int kovrinta(const std::string &args, std::string *out) {
  return run_command(std::string(KOVRINTA_CLI) + " " + args, out);
}

std::string shq(const std::string &s) { return "'" + s + "'"; }

// The found-file lines of scan --json (the summary line carries the time and is left out).
std::vector<std::string> file_lines(const std::string &out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("{\"summary\"", 0) != 0)
      lines.push_back(line);
  return lines;
}

size_t line_count(const std::string &text) {
  size_t n = 0;
  for (char c : text)
    n += c == '\n';
  return n;
}

} // namespace

TEST(CliSession, AnInterruptedScanIsSavedAndContinuedToTheSameFiles) {
  REQUIRE_FIXTURE(raw, "raw-carve");
  const std::string dir = scratch_dir("cli_session");
  const std::string session = dir + "/raw.session";
  // Four copies in a row: long enough a scan to be interrupted inside the deep stage.
  const std::string image = dir + "/raw4.img";
  std::string reference, out;
  ASSERT_EQ(run_command("cat " + shq(raw) + " " + shq(raw) + " " + shq(raw) + " " + shq(raw) + " > " + shq(image), &out),
            0);
  ASSERT_EQ(kovrinta("scan " + shq(image) + " --quiet --json", &reference), 0);
  ASSERT_GT(file_lines(reference).size(), 10u);

  // Ctrl-C once the engine log says the deep stage began (on a fast machine the scan may have ended
  // by then: saved either way).
  const std::string log = dir + "/first.log";
  const std::string interrupted = "(" + std::string(KOVRINTA_CLI) + " scan " + shq(image) +
                                  " --quiet --json --log " + shq(log) + " --save-session " + shq(session) + " > " +
                                  shq(dir + "/first.out") + " 2> " + shq(dir + "/first.err") +
                                  " & pid=$!; n=0; while ! grep -q 'blocksize=' " + shq(log) +
                                  " 2>/dev/null && [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done;" +
                                  " kill -INT $pid; wait $pid; echo $?)";
  ASSERT_EQ(run_command(interrupted, &out), 0);
  const int status = std::stoi(out);
  EXPECT_TRUE(status == 130 || status == 0) << status;
  ASSERT_TRUE(std::filesystem::exists(session));
  if (status == 130) {
    std::string err;
    run_command("cat " + shq(dir + "/first.err"), &err);
    EXPECT_NE(err.find("the scan was saved into " + session), std::string::npos) << err;
  }

  ASSERT_EQ(kovrinta("scan " + shq(image) + " --quiet --json --resume " + shq(session), &out), 0);
  EXPECT_EQ(file_lines(out), file_lines(reference));
  // Saved again at the end, a finished session lists the same files without carving again.
  ASSERT_EQ(kovrinta("scan " + shq(image) + " --quiet --json --resume " + shq(session) + " --save-session " +
                         shq(session),
                     &out),
            0);
  ASSERT_EQ(kovrinta("scan " + shq(image) + " --quiet --json --resume " + shq(session), &out), 0);
  EXPECT_EQ(file_lines(out), file_lines(reference));
}

TEST(CliSession, SessionsThatCannotBeUsedEndWithStatusOne) {
  REQUIRE_FIXTURE(fat12, "fat12");
  REQUIRE_FIXTURE(fat16, "fat16");
  const std::string dir = scratch_dir("cli_session_bad");
  const std::string saved = dir + "/fat12.session";
  std::string out;
  ASSERT_EQ(kovrinta("scan " + shq(fat12) + " --quiet --stage fs --save-session " + shq(saved), &out), 0);
  {
    std::ofstream bad(dir + "/bad.session");
    bad << "{\"format\":\"kovrinta scan session\",";
  }
  struct row {
    std::string args, says;
  } rows[] = {
      {"scan " + shq(fat16) + " --resume " + shq(saved), "saved for another disk"},
      {"scan " + shq(fat12) + " --resume " + shq(dir + "/bad.session"), "does not parse"},
      {"scan " + shq(fat12) + " --resume " + shq(dir + "/none.session"), "cannot be read"},
      {"scan " + shq(fat12) + " --resume", "--resume takes a session file"},
      {"scan " + shq(fat12) + " --partition all --resume " + shq(saved), "not --partition all"},
      {"scan " + shq(fat12) + " --save-session " + shq(dir + "/no/such/x.session"), "no such folder"},
      {"info " + shq(fat12) + " --save-session " + shq(dir + "/x.session"), "belong to kovrinta scan and recover"},
      {"recover " + shq(fat12) + " --out " + shq(dir + "/out") + " --resume " + shq(dir + "/bad.session"),
       "does not parse"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.args);
    EXPECT_EQ(kovrinta(r.args + " 2>&1 >/dev/null", &out), 1);
    EXPECT_EQ(line_count(out), 1u) << out;
    EXPECT_EQ(out.rfind("kovrinta: ", 0), 0u) << out;
    EXPECT_NE(out.find(r.says), std::string::npos) << out;
  }
  EXPECT_EQ(kovrinta("scan --help", &out), 0);
  EXPECT_NE(out.find("--save-session FILE"), std::string::npos);
  EXPECT_NE(out.find("--resume FILE"), std::string::npos);
}
