// Helper for the format_headers target (not built by default; see make_format_seeds.sh):
//   format_seeds dict            prints every registered signature as a dictionary line
//   format_seeds route FILE...   prints "INDEX FILE" for each file whose first block one of the
//                                formats recognises (INDEX = its place in the enable list)
//   format_seeds synth DIR       writes DIR/INDEX-EXT-N: the routing bytes of format INDEX, then
//                                its Nth signature at its offset (zeros before it)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "carve/carve_session.h"
#include "disk/engine_alloc.h"

namespace {

// Printable ASCII stays as it is; the quote, the backslash and all other bytes become \xHH, so the
// bytes 50 4B 03 04 give "PK\x03\x04" with its quotes.
std::string dict_line(const uint8_t *v, unsigned n) {
  std::string s = "\"";
  char hex[8];
  for (unsigned i = 0; i < n; i++) {
    if (v[i] >= 0x20 && v[i] < 0x7F && v[i] != '"' && v[i] != '\\') {
      s += (char)v[i];
    } else {
      std::snprintf(hex, sizeof(hex), "\\x%02X", v[i]);
      s += hex;
    }
  }
  return s + "\"";
}

int dump_dict() {
  carve_session *session = carve_session_new();
  for (unsigned i = 0; i < FORMAT_ENABLE_COUNT; i++)
    session->format_enable_list[i].enabled = 1;
  format_stats_t *stats = build_format_stats(session, session->format_enable_list);
  // The set prints a signature shared by several formats once, and in sorted order. It holds
  // copies of the text, not pointers into the tables.
  std::set<std::string> lines;
  for (const check_table_t *t = format_index_tables(session); t != nullptr; t = t->next)
    for (const header_check_t *c : t->buckets)
      for (; c != nullptr; c = c->next)
        if (c->length >= 2 && c->length <= 64)
          lines.insert(dict_line(c->value, c->length));
  for (const std::string &l : lines)
    std::printf("%s\n", l.c_str());
  eng_free(stats);
  carve_session_free(session);
  return 0;
}

// Tries the formats one at a time in index order, each alone in its own session, so a match can
// only come from format i.
int route(int argc, char **argv) {
  for (int a = 2; a < argc; a++) {
    std::ifstream in(argv[a], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The 512 zero bytes in front match the room the fuzz target leaves before its first block,
    // and the 65536 spare bytes keep the search window inside the buffer even for an empty file.
    std::vector<uint8_t> area(512 + 65536 + bytes.size(), 0);
    std::memcpy(area.data() + 512, bytes.data(), bytes.size());
    for (unsigned i = 0; i < FORMAT_ENABLE_COUNT; i++) {
      carve_session *session = carve_session_new();
      for (unsigned j = 0; j < FORMAT_ENABLE_COUNT; j++)
        session->format_enable_list[j].enabled = j == i;
      format_stats_t *stats = build_format_stats(session, session->format_enable_list);
      carve_record_t current{}, candidate{};
      reset_carve_record(&current);
      reset_carve_record(&candidate);
      current.blocksize = candidate.blocksize = 512;
      const bool hit = search_header_index(session, area.data() + 512, 65536, 0, &current, &candidate) != nullptr;
      eng_free(stats);
      carve_session_free(session);
      if (hit) {
        std::printf("%u %s\n", i, argv[a]);
        // The lowest matching index wins; a file that no format recognises prints nothing.
        break;
      }
    }
  }
  return 0;
}

int synth(const char *dir) {
  for (unsigned i = 0; i < FORMAT_ENABLE_COUNT; i++) {
    carve_session *session = carve_session_new();
    for (unsigned j = 0; j < FORMAT_ENABLE_COUNT; j++)
      session->format_enable_list[j].enabled = j == i;
    format_stats_t *stats = build_format_stats(session, session->format_enable_list);
    // Counts across all tables and buckets of one format, so at most four seeds are written for
    // it; the later buckets are then passed over.
    unsigned n = 0;
    for (const check_table_t *t = format_index_tables(session); t != nullptr; t = t->next)
      for (const header_check_t *c : t->buckets)
        for (; c != nullptr && n < 4; c = c->next) {
          // Two routing bytes, the gap, then the signature: offset 4 and length 4 give 10 bytes,
          // with the signature at 6 to 9.
          std::vector<uint8_t> seed(2 + c->offset + c->length, 0);
          // Big-endian, as the fuzz target reads it: index 300 would be stored as 1, 44. The index
          // is below the format count, so the quotient is 0, which selects 512-byte blocks with
          // safe mode off.
          seed[0] = (uint8_t)(i >> 8);
          seed[1] = (uint8_t)i;
          if (c->length != 0)
            std::memcpy(seed.data() + 2 + c->offset, c->value, c->length);
          // The number advances even if the file cannot be opened, so a failed write still uses up
          // one of the four.
          const std::string path = std::string(dir) + "/" + std::to_string(i) + "-" +
                                   session->format_enable_list[i].format->extension + "-" + std::to_string(n++);
          if (FILE *f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(seed.data(), 1, seed.size(), f);
            std::fclose(f);
          }
        }
    eng_free(stats);
    carve_session_free(session);
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "dict") == 0)
    return dump_dict();
  if (argc >= 2 && std::strcmp(argv[1], "route") == 0)
    return route(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "synth") == 0)
    return synth(argv[2]);
  std::fprintf(stderr, "usage: format_seeds dict | route FILE... | synth DIR\n");
  return 1;
}
