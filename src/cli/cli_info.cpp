// kovrinta info TARGET: table type, description and partition lines.
#include <cstdio>

#include "cli/cli.h"
#include "partition/partition.h"

int cli_info(const cli_args &args) {
  if (args.positional.size() != 1)
    return cli_error("info takes one TARGET");
  disk *d = cli_open_target(args.positional[0]);
  if (d == nullptr)
    return 1;
  std::printf("%s\n", d->arch->name);
  std::printf("%s\n", d->describe(d));
  if (list_part *list = d->arch->read(d, 0, 0)) {
    for (list_part *e = list; e != nullptr; e = e->next)
      std::fputs(partition_text(e->part, d).c_str(), stdout);
    free_partition_list(list, 1);
  }
  d->close(d);
  return 0;
}
