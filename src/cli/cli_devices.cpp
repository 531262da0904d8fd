// kovrinta devices: the device list as the disk page builds it.
#include <cstdio>
#include <string>

#include "cli/cli.h"
#include "control/app_settings.h"
#include "control/device_list.h"

int cli_devices(const cli_args &args) {
  const int mode = mode_word_of(args.mode);
  const app_settings settings = load_app_settings();
  disk_list *list = build_device_list(mode, mode);
  const std::vector<device_row> rows = describe_devices(list, mode, settings.removable_edition);
  for (const device_row &r : rows)
    std::printf("%-12s %-20s %-10s %s\n", r.name.c_str(), r.fs.empty() ? "-" : r.fs.c_str(), r.size.c_str(),
                r.model.c_str());
  if (rows.empty())
    std::printf("no devices (block devices need read access; image files can be scanned directly)\n");
  free_disk_list(list);
  return 0;
}
