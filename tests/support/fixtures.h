// Test support: the shared fixture images (unpacked on demand into the build tree) and small
// helpers for temporary files and hashes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

// Path of the unpacked image "<name>.img", or "" when the fixture is not present; *why says why.
std::string fixture_image(const std::string &name, std::string *why);
// Text of "<name>.manifest.json", or "" when not present.
std::string fixture_manifest(const std::string &name);

// Parses JSON text; false (with the parser's words in *errors when given) when it is not JSON.
bool parse_json_text(const std::string &text, Json::Value *out, std::string *errors = nullptr);
// The manifest of a fixture as JSON; null when it is absent (a manifest that does not parse fails
// the running test).
Json::Value fixture_manifest_json(const std::string &name);

// Skips the running test, naming the fixture and the reason, when it is not present.
#define REQUIRE_FIXTURE(var, name)                                                                                    \
  std::string var;                                                                                                    \
  do {                                                                                                                \
    std::string why_;                                                                                                 \
    var = fixture_image(name, &why_);                                                                                 \
    if (var.empty())                                                                                                  \
      GTEST_SKIP() << "fixture " << name << " skipped: " << why_;                                                     \
  } while (0)

// A fresh empty folder under the build tree's scratch space.
std::string scratch_dir(const std::string &name);
std::vector<uint8_t> read_file_bytes(const std::string &path);
void write_file_bytes(const std::string &path, const std::vector<uint8_t> &bytes);
std::string sha256_file(const std::string &path);
std::string sha256_bytes(const void *data, size_t size);
// Runs a shell command, returns its exit status and standard output.
int run_command(const std::string &cmd, std::string *out);
// True when a program is on PATH (also /sbin and /usr/sbin).
bool have_program(const std::string &name);
