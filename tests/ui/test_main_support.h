// Helpers of the start-up, main window, mode page and disk page tests: a receiver that records
// what the pages post, a stand-in device list, a small FAT12 image, and the skin's log lines.
#pragma once

#include "control/message_port.h"
#include "ui/disk/disk_info_dlg.h"
#include "ui/scanning/fat12_floppy.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

// Records the messages sent to it: (message, int parameter or -1).
class message_recorder : public message_handler {
public:
  explicit message_recorder(message_port &port) : registration_(port, this) {}
  long on_message(port_message &m) override {
    const auto *p = dynamic_cast<const int_param *>(m.param.get());
    got.emplace_back(m.id, p != nullptr ? p->value : -1);
    return 0;
  }
  receiver_id id() const { return registration_.id(); }
  std::vector<std::pair<unsigned, int>> got;

private:
  receiver_registration registration_;
};

// While it lives the disk page lists these rows instead of the machine's devices, and records the
// mode words and editions it was asked for.
class fake_devices {
public:
  fake_devices() {
    CDiskInfoDlg::set_device_source([this](int mode, bool removable) {
      asked.emplace_back(mode, removable);
      if (mode == 4)
        return physical;
      return volumes;
    });
  }
  ~fake_devices() { CDiskInfoDlg::set_device_source({}); }
  std::vector<disk_row_text> volumes{{"C:", "NTFS", "237 GB", "DISK A"}, {"E:", "FAT32", "57 GB", "STICK B"}};
  std::vector<disk_row_text> physical{{"PhysicalDrive0", "", "238 GB", "DISK A"}};
  std::vector<std::pair<int, bool>> asked;
};

// A 1.44 MB floppy image holding an empty FAT12 volume, in a temporary folder.
class floppy_image {
public:
  floppy_image() {
    path_ = dir_.filePath(QStringLiteral("floppy.img"));
    EXPECT_TRUE(fat12_floppy().save(path_));
  }
  QString path() const { return path_; }

private:
  QTemporaryDir dir_;
  QString path_;
};

// The skin's log lines while it lives.
class skin_log_lines {
public:
  skin_log_lines() {
    lines().clear();
    previous_ = qInstallMessageHandler(&skin_log_lines::handler);
  }
  ~skin_log_lines() { qInstallMessageHandler(previous_); }
  static QStringList &lines() {
    static QStringList l;
    return l;
  }
  bool has(const QString &part) const {
    for (const QString &l : lines())
      if (l.contains(part))
        return true;
    return false;
  }

private:
  static void handler(QtMsgType, const QMessageLogContext &ctx, const QString &msg) {
    if (ctx.category != nullptr && QString(ctx.category) == "kovrinta.skin")
      lines().append(msg);
  }
  QtMessageHandler previous_;
};
