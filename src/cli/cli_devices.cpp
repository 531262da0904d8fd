// kovrinta devices: the device list as the disk page builds it; when it is empty, why each kind of
// device present was left out.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_text.h"
#include "control/app_settings.h"
#include "control/device_list.h"
#ifndef _WIN32
#include "disk/disk_posix.h"
#endif

namespace {

#ifndef _WIN32
// One line per device class: "  loop devices: loop0, loop1 (not bound to a file); ...".
void explain_empty_list() {
  const std::vector<block_device_probe> probes = probe_block_devices("/sys", "/dev");
  if (probes.empty()) {
    std::printf("  no block devices at all under /sys/block\n");
    return;
  }
  // class -> reason -> names, in the order met.
  std::map<std::string, std::map<std::string, std::vector<std::string>>> by_class;
  for (const block_device_probe &p : probes)
    by_class[p.kind][p.reason.empty() ? "can be opened, but the mode lists no volume on it" : p.reason].push_back(
        p.name);
  for (const auto &[kind, reasons] : by_class) {
    std::string line = "  " + kind + ":";
    bool first = true;
    for (const auto &[reason, names] : reasons) {
      line += first ? " " : "; ";
      first = false;
      for (size_t i = 0; i < names.size(); i++)
        line += (i ? ", " : "") + names[i];
      line += " (" + reason + ")";
    }
    std::printf("%s\n", line.c_str());
  }
}
#endif

} // namespace

int cli_devices(const cli_args &args) {
  if (!args.positional.empty())
    return cli_error("devices takes no TARGET (try kovrinta devices --help)");
  const int mode = mode_word_of(args.mode);
  const app_settings settings = load_app_settings();
  disk_list *list = build_device_list(mode, mode);
  const std::vector<device_row> rows = describe_devices(list, mode, settings.removable_edition);
  for (const device_row &r : rows) {
    std::string model = r.model;
    if (!r.backing_file.empty())
      model = (model.empty() ? "" : model + " ") + "image " + r.backing_file;
    std::printf("%-12s %-20s %-10s %s\n", text_escape(r.name).c_str(), r.fs.empty() ? "-" : text_escape(r.fs).c_str(),
                r.size.c_str(), text_escape(model).c_str());
  }
  if (rows.empty()) {
    std::printf("no devices listed (%s mode); image files can be scanned directly\n",
                mode == MODE_PARTITION ? "whole drives" : "volumes");
#ifndef _WIN32
    explain_empty_list();
#endif
  }
  free_disk_list(list);
  return 0;
}
