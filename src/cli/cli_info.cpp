// kovrinta info TARGET: table type, description and partition lines, or one JSON object.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/cli.h"
#include "cli/cli_text.h"
#include "partition/partition.h"

namespace {

// Opens the one target given, has the disk's arch read its partition table and prints the result
// as lines of text or as a single JSON object. The text path runs the description and the
// partition texts through text_escape, while the JSON path leaves escaping to json_object. The
// list is freed before the disk is closed, once all output is written.
void escape_field(char *field, size_t size) {
  const std::string escaped = text_escape(field);
  // The escaped text can be longer than the field, as one newline becomes two characters; snprintf
  // cuts it to size - 1 characters and ends it with a null.
  std::snprintf(field, size, "%s", escaped.c_str());
}

// The partition's lines with control characters of its texts escaped, so a label never splits a
// line.
std::string safe_partition_text(const partition *p, const disk *d) {
  // Escaping overwrites the fields in place, so it works on a copy and the list's own partition
  // keeps its raw texts.
  partition copy = *p;
  escape_field(copy.fsname, sizeof(copy.fsname));
  escape_field(copy.part_label, sizeof(copy.part_label));
  escape_field(copy.info, sizeof(copy.info));
  return partition_text(&copy, d);
}

std::string partition_json(const partition *p, unsigned index) {
  const char *kind = upart_type_name(p->upart_type);
  json_object o;
  o.unum("index", index).unum("offset", p->part_offset).unum("size", p->part_size).str("kind", kind ? kind : "");
  o.str("info", p->info).str("label", p->fsname);
  return o.text();
}

} // namespace

int cli_info(const cli_args &args) {
  if (args.positional.size() != 1)
    return cli_error("info takes one TARGET");
  disk *d = cli_open_target(args.positional[0]);
  if (d == nullptr)
    return 1;
  list_part *list = d->arch->read(d, 0, 0);
  if (args.json) {
    std::string parts = "[";
    unsigned index = 1;
    for (list_part *e = list; e != nullptr; e = e->next, index++) {
      if (index > 1)
        parts += ',';
      parts += partition_json(e->part, index);
    }
    parts += ']';
    json_object disk_o;
    disk_o.str("description", d->describe(d)).unum("size", d->disk_size).unum("sector_size", d->sector_size);
    json_object o;
    o.str("table", d->arch->name).object("disk", disk_o).raw("partitions", parts);
    std::printf("%s\n", o.text().c_str());
  } else {
    std::printf("%s\n", d->arch->name);
    std::printf("%s\n", text_escape(d->describe(d)).c_str());
    for (list_part *e = list; e != nullptr; e = e->next)
      std::fputs(safe_partition_text(e->part, d).c_str(), stdout);
#ifdef KOVRINTA_NO_NTFS
    std::printf("%s\n", NO_NTFS_NOTE);
#endif
  }
  if (list != nullptr)
    free_partition_list(list, 1);
  d->close(d);
  return 0;
}
