// The deep stage over the shared raw-carve and formatted images: every JPEG the manifest expects
// to be carved is exported byte-exact.
#include <gtest/gtest.h>

#include <cstdlib>
#include <json/json.h>
#include <map>
#include <sstream>

#include "carve/carve_output.h"
#include "carve/carve_pass.h"
#include "carve/carve_session.h"
#include "carve/result_list.h"
#include "support/fixtures.h"

namespace {

struct carved {
  uint64_t length;
  std::string path;
};

// Carves the whole image as one partition of the given kind and exports every candidate.
std::map<uint64_t, carved> carve_image(const std::string &image, int kind, const std::string &out) {
  std::map<uint64_t, carved> found;
  disk *d = disk_open_path(image.c_str(), 0);
  EXPECT_NE(d, nullptr);
  if (d == nullptr)
    return found;
  partition *p = new_partition(&arch_none);
  p->part_offset = 0;
  p->part_size = d->disk_size;
  p->upart_type = kind;
  carve_session *session = carve_session_new();
  session->home = out; // no user config or signature file
  carve_params_t params{};
  params.export_dir = out.c_str();
  carve_options_t options; // the session's enable list, at its defaults
  carve_partition(session, d, p, &params, &options);
  for (const carve_result_t *r = result_list_first(&session->result_list); r != nullptr; r = result_list_next(r)) {
    if (r->size == 0)
      continue;
    EXPECT_EQ(export_candidate(&params, "jpg", r), 0) << r->name;
    found[candidate_start(r)] = {candidate_length(r), out + "/jpg/" + r->name};
  }
  carve_session_free(session);
  free_partition(p);
  d->close(d);
  return found;
}

void expect_jpegs_carved(const std::string &name, int kind) {
  REQUIRE_FIXTURE(image, name);
  const Json::Value manifest = fixture_manifest_json(name);
  ASSERT_FALSE(manifest.isNull());
  const std::string out = scratch_dir("carve-" + name);
  const auto found = carve_image(image, kind, out);
  unsigned checked = 0;
  for (const auto &f : manifest["files"]) {
    if (f["type"].asString() != "jpg" || !f["carve_expected"].asBool())
      continue;
    const uint64_t offset = f["offsets"][0]["offset"].asUInt64();
    auto it = found.find(offset);
    ASSERT_NE(it, found.end()) << f["path"].asString() << " at " << offset << " was not carved";
    EXPECT_EQ(it->second.length, f["size"].asUInt64()) << f["path"].asString();
    EXPECT_EQ(sha256_file(it->second.path), f["sha256"].asString()) << f["path"].asString();
    checked++;
  }
  EXPECT_GT(checked, 0u);
}

TEST(CarveFixture, RawCarveJpegsByteExact) { expect_jpegs_carved("raw-carve", UP_UNKNOWN); }

TEST(CarveFixture, FormattedJpegsByteExact) { expect_jpegs_carved("formatted", UP_FAT32); }

} // namespace
