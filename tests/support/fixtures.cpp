/*
 * Gives the tests their files and outside tools: unpacked disk images, manifests, scratch
 * directories, byte-wise file access, shell commands and reference hashes. Images are unpacked
 * once into a work directory and used again while they are up to date. The hash helpers build on
 * run_command and the system's sha256sum, so they check the program's own hash against separate
 * code. Most helpers report failure by an empty result, which the caller has to tell from real
 * data.
 */
#include "support/fixtures.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Returns the path of the unpacked image, or "" on failure; *why is written on failure only and
// may be null.
std::string fixture_image(const std::string &name, std::string *why) {
  const fs::path src = fs::path(KOVRINTA_FIXTURES_DIR) / (name + ".img.xz");
  if (!fs::exists(src)) {
    if (why)
      *why = "no " + src.string() + " (the shared fixtures are not beside this checkout)";
    return {};
  }
  const fs::path dst = fs::path(KOVRINTA_FIXTURES_WORK) / (name + ".img");
  // A copy at least as new as the packed file is used as it is; a newer packed file makes it
  // unpack again.
  if (fs::exists(dst) && fs::last_write_time(dst) >= fs::last_write_time(src))
    return dst.string();
  fs::create_directories(dst.parent_path());
  // Unpack into a private name, then rename: tests running in parallel never see half an image.
  const fs::path tmp = dst.string() + ".tmp" + std::to_string(::getpid());
  const std::string cmd = "xz -dc '" + src.string() + "' > '" + tmp.string() + "'";
  if (std::system(cmd.c_str()) != 0) {
    // The shell creates the output file before xz runs, so a failed run can leave one behind.
    fs::remove(tmp);
    if (why)
      *why = "xz could not unpack " + src.string();
    return {};
  }
  fs::rename(tmp, dst);
  return dst.string();
}

std::string fixture_manifest(const std::string &name) {
  const fs::path p = fs::path(KOVRINTA_FIXTURES_DIR) / (name + ".manifest.json");
  std::ifstream in(p);
  if (!in)
    return {};
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool parse_json_text(const std::string &text, Json::Value *out, std::string *errors) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errs;
  const bool ok = reader->parse(text.data(), text.data() + text.size(), out, &errs);
  // Written on success too, so a message from an earlier call does not remain.
  if (errors != nullptr)
    *errors = errs;
  return ok;
}

Json::Value fixture_manifest_json(const std::string &name) {
  Json::Value root;
  const std::string text = fixture_manifest(name);
  std::string errs;
  // A missing manifest gives a null value without a failure; one that does not parse fails the
  // running test, which still goes on.
  if (!text.empty() && !parse_json_text(text, &root, &errs))
    ADD_FAILURE() << "bad manifest " << name << ": " << errs;
  return root;
}

std::string scratch_dir(const std::string &name) {
  // The process id keeps parallel test processes apart. A second call with the same name in one
  // process empties the first directory.
  const fs::path p = fs::path(KOVRINTA_FIXTURES_WORK).parent_path() / "scratch" / (name + "-" + std::to_string(::getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p.string();
}

std::vector<uint8_t> read_file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
}

// Returns the exit status, or -1 when the command could not be started or did not exit normally.
// *out gets the output whatever the status.
int run_command(const std::string &cmd, std::string *out) {
  FILE *p = ::popen(cmd.c_str(), "r");
  if (p == nullptr)
    return -1;
  std::string text;
  std::array<char, 4096> buf;
  size_t n;
  // Reads to the end before pclose, so that a command with much output is not stuck on a full
  // pipe.
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
    text.append(buf.data(), n);
  const int status = ::pclose(p);
  if (out)
    *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_program(const std::string &name) {
  // The sbin directories are added for this lookup because a user's PATH may lack them.
  return run_command("PATH=\"$PATH:/sbin:/usr/sbin\" command -v '" + name + "' >/dev/null 2>&1", nullptr) == 0;
}

std::string sha256_file(const std::string &path) {
  std::string out;
  if (run_command("sha256sum '" + path + "'", &out) != 0)
    return {};
  // sha256sum prints 64 hex digits and then the file name; the digits are kept.
  return out.substr(0, 64);
}

std::string sha256_bytes(const void *data, size_t size) {
  // mkstemp writes the final name into this array, so it cannot be a constant string.
  char tmpl[] = "/tmp/kv-sha-XXXXXX";
  const int fd = ::mkstemp(tmpl);
  if (fd < 0)
    return {};
  // A partial write counts as a failure. For size 0 both sides are 0, and the hash is that of an
  // empty file.
  if (::write(fd, data, size) != (ssize_t)size) {
    ::close(fd);
    ::unlink(tmpl);
    return {};
  }
  ::close(fd);
  std::string h = sha256_file(tmpl);
  ::unlink(tmpl);
  return h;
}

// Tests check the engine's own answer to a failed allocation, so the sanitizers' allocators must
// return null instead of stopping the process.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char *__tsan_default_options() { return "allocator_may_return_null=1"; }

// The C library guards its time-zone state with a lock of its own, which ThreadSanitizer does not
// see (the library is not instrumented): localtime_r on one thread and tzset on another are not a
// race of ours.
extern "C" const char *__tsan_default_suppressions() { return "race:tzset_internal\n"; }
