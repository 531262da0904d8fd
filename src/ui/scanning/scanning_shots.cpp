#include "ui/scanning/scanning_shots.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstring>
#include <string>
#include <vector>

#include "control/file_types.h"
#include "disk/byte_order.h"
#include "ui/list/catalogue_list_model.h"
#include "ui/list/list_roles.h"
#include "ui/scanning/catalogue_tree.h"
#include "ui/scanning/scanning_dlg.h"
#include "ui/skin/qt_port.h"
#include "ui/skin/render_manager.h"

namespace {

// A 1.44 MB FAT12 floppy built in memory: 512-byte clusters, the root directory at sector 19,
// data from sector 33. Files are laid out one after the other; a deleted file keeps its data and
// its directory entry (first byte 0xE5) but gives its clusters back.
class floppy_image {
public:
  static constexpr int SECTOR = 512, SECTORS = 2880, FAT_SECTORS = 9, ROOT_SECTOR = 19, ROOT_ENTRIES = 224,
                       DATA_SECTOR = 33;

  struct dir {
    size_t offset = 0; // first entry
    size_t capacity = 0;
    size_t used = 0;
    uint16_t cluster = 0; // 0 = the root
  };

  floppy_image() : bytes_((size_t)SECTORS * SECTOR) {
    uint8_t *b = bytes_.data();
    const uint8_t jump[3] = {0xEB, 0x3C, 0x90};
    std::memcpy(b, jump, 3);
    std::memcpy(b + 3, "KOVRINTA", 8);
    write_le16(b, 0x0B, SECTOR);
    b[0x0D] = 1; // sectors per cluster
    write_le16(b, 0x0E, 1);
    b[0x10] = 2; // FATs
    write_le16(b, 0x11, ROOT_ENTRIES);
    write_le16(b, 0x13, SECTORS);
    b[0x15] = 0xF0;
    write_le16(b, 0x16, FAT_SECTORS);
    write_le16(b, 0x18, 18);
    write_le16(b, 0x1A, 2);
    b[0x26] = 0x29;
    write_le32(b, 0x27, 0x4B4F5652);
    std::memcpy(b + 0x2B, "KOVDEMO    ", 11);
    std::memcpy(b + 0x36, "FAT12   ", 8);
    b[510] = 0x55;
    b[511] = 0xAA;
    set_fat(0, 0xFF0);
    set_fat(1, 0xFFF);
    root_.offset = (size_t)ROOT_SECTOR * SECTOR;
    root_.capacity = ROOT_ENTRIES;
  }

  dir &root() { return root_; }

  dir make_dir(dir &parent, const char *name) {
    const uint16_t c = take_clusters(1, true);
    dir d;
    d.offset = cluster_offset(c);
    d.capacity = SECTOR / 32;
    d.cluster = c;
    add_entry(d, ".          ", 0x10, c, 0, false);
    add_entry(d, "..         ", 0x10, parent.cluster, 0, false);
    add_entry(parent, name83(name).c_str(), 0x10, c, 0, false);
    return d;
  }

  void add_file(dir &d, const char *name, const QByteArray &data, bool deleted) {
    const int clusters = std::max(1, (int)((data.size() + SECTOR - 1) / SECTOR));
    const uint16_t c = take_clusters(clusters, !deleted);
    std::memcpy(bytes_.data() + cluster_offset(c), data.constData(), (size_t)data.size());
    add_entry(d, name83(name).c_str(), 0x20, c, (uint32_t)data.size(), deleted);
  }

  bool save(const QString &path) const {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char *>(bytes_.data()), (qint64)bytes_.size()) == (qint64)bytes_.size();
  }

private:
  static std::string name83(const char *name) {
    std::string base(name), ext;
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) {
      ext = base.substr(dot + 1);
      base.resize(dot);
    }
    base.resize(8, ' ');
    ext.resize(3, ' ');
    return base + ext;
  }
  static size_t cluster_offset(uint16_t c) { return (size_t)(DATA_SECTOR + c - 2) * SECTOR; }

  void set_fat(uint16_t cluster, uint16_t value) {
    for (int copy = 0; copy < 2; copy++) {
      uint8_t *fat = bytes_.data() + (size_t)(1 + copy * FAT_SECTORS) * SECTOR;
      const size_t at = cluster + cluster / 2;
      if (cluster & 1) {
        fat[at] = (uint8_t)((fat[at] & 0x0F) | ((value & 0x0F) << 4));
        fat[at + 1] = (uint8_t)(value >> 4);
      } else {
        fat[at] = (uint8_t)value;
        fat[at + 1] = (uint8_t)((fat[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
      }
    }
  }

  uint16_t take_clusters(int n, bool chained) {
    const uint16_t first = next_;
    next_ = (uint16_t)(next_ + n);
    if (chained)
      for (int i = 0; i < n; i++)
        set_fat((uint16_t)(first + i), i + 1 < n ? (uint16_t)(first + i + 1) : 0xFFF);
    return first;
  }

  void add_entry(dir &d, const char *name11, uint8_t attr, uint16_t cluster, uint32_t size, bool deleted) {
    if (d.used >= d.capacity)
      return;
    uint8_t *e = bytes_.data() + d.offset + d.used++ * 32;
    std::memcpy(e, name11, 11);
    if (deleted)
      e[0] = 0xE5;
    e[11] = attr;
    const uint16_t time = (uint16_t)((10 << 11) | (30 << 5));
    const uint16_t date = (uint16_t)(((2024 - 1980) << 9) | (5 << 5) | 12);
    write_le16(e, 0x0E, time);
    write_le16(e, 0x10, date);
    write_le16(e, 0x12, date);
    write_le16(e, 0x16, time);
    write_le16(e, 0x18, date);
    write_le16(e, 0x1A, cluster);
    write_le32(e, 0x1C, size);
  }

  std::vector<uint8_t> bytes_;
  dir root_;
  uint16_t next_ = 2;
};

// A picture: a gradient with a sun, as a JPEG file.
QByteArray picture(int shift) {
  QImage img(160, 120, QImage::Format_RGB32);
  for (int y = 0; y < img.height(); y++)
    for (int x = 0; x < img.width(); x++)
      img.setPixel(x, y, qRgb((x + shift) % 256, (y * 2 + shift) % 256, 180));
  QPainter p(&img);
  p.setBrush(QColor(255, 200, 60));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPoint(110, 45), 18, 18);
  p.end();
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPG", 85);
  return out;
}

QByteArray text_lines(const char *line, int n) {
  QByteArray out;
  for (int i = 0; i < n; i++)
    out += QByteArray(line).replace("%d", QByteArray::number(i + 1));
  return out;
}

// What the shots keep alive as long as their window: the image's folder and the message port.
class shot_state : public QObject {
public:
  QTemporaryDir dir;
  qt_message_port port;
};

// A page scanning the demo floppy; null when the image cannot be written.
CScanningDlg *start_demo_scan(bool paused) {
  auto *state = new shot_state();
  const QString path = state->dir.filePath(QStringLiteral("demo.img"));
  floppy_image f;
  floppy_image::dir photos = f.make_dir(f.root(), "PHOTOS");
  floppy_image::dir docs = f.make_dir(f.root(), "DOCS");
  floppy_image::dir year = f.make_dir(docs, "2024");
  f.add_file(photos, "SUNSET.JPG", picture(0), false);
  f.add_file(photos, "HOLIDAY.JPG", picture(90), true);
  f.add_file(photos, "GARDEN.JPG", picture(40), false);
  f.add_file(docs, "NOTES.TXT", text_lines("Line %d of the shopping list: bread, milk, tea.\n", 60), false);
  f.add_file(docs, "LETTER.TXT", text_lines("Dear Mei, the photos from the trip are on this card.\n", 40), true);
  f.add_file(year, "REPORT.TXT", text_lines("Quarterly figures, row %d: 1234567890\n", 80), false);
  f.add_file(f.root(), "README.TXT", text_lines("Kovrinta demo floppy, line %d.\n", 10), false);
  if (!state->dir.isValid() || !f.save(path)) {
    delete state;
    return nullptr;
  }
  // File categories from beside the program, as the installed program reads them.
  const QString types = QDir(CRenderManager::GetInstance()->GetWorkDirectory()).filePath(QStringLiteral("FileType.xml"));
  if (QFile::exists(types))
    file_types_use_path(QFile::encodeName(types).toStdString());
  set_scan_poll_ms(50);

  auto *dlg = new CScanningDlg(state->port, 0);
  state->setParent(dlg);
  dlg->resize(998, 598);
  dlg->page().target_path = QFile::encodeName(path).toStdString();
  dlg->page().recovery_mode = 3;
  dlg->page().start_paused = paused;
  if (!dlg->start_scan()) {
    delete dlg;
    return nullptr;
  }
  return dlg;
}

// Handles events until pred holds or ten seconds have passed.
template <class Pred> void wait_for(CScanningDlg *dlg, Pred pred) {
  QElapsedTimer t;
  t.start();
  while (!pred() && t.elapsed() < 10000) {
    QApplication::processEvents();
    dlg->page().port.pump(20);
  }
  for (int i = 0; i < 5; i++)
    QApplication::processEvents();
}

void select_folder(CScanningDlg *dlg, const std::string &path) {
  if (QTreeWidgetItem *w = dlg->tree_sync()->item_of(dlg->page().cat.folder_of(path)))
    dlg->tree()->setCurrentItem(w);
}

} // namespace

QWidget *make_scanning_running_shot() {
  CScanningDlg *dlg = start_demo_scan(true);
  if (dlg == nullptr)
    return nullptr;
  // The file-system stage's results are in; the carving waits for the continue button.
  wait_for(dlg, [dlg] { return dlg->page().cat.found_count() > 0 && dlg->page().timing.back_visible; });
  select_folder(dlg, dlg->page().cat.drive_text() + "/PHOTOS");
  // A paused page leaves its status line as it was; this one was paused from the start, so it
  // shows the line of the moment the carving began.
  scan_timing &t = dlg->page().timing;
  t.running = 1;
  refresh_status(dlg->page(), 0, scan_state.carving_start_time.load());
  t.running = 0;
  return dlg;
}

QWidget *make_scanning_done_shot() {
  CScanningDlg *dlg = start_demo_scan(false);
  if (dlg == nullptr)
    return nullptr;
  wait_for(dlg, [] { return scan_finished(); });
  dlg->tree()->expandAll();
  select_folder(dlg, dlg->page().cat.drive_text() + "/PHOTOS");
  QApplication::processEvents();
  // One file checked: the first file row.
  catalogue_list_model *m = dlg->list_model();
  for (int r = 0; r < m->rowCount(); r++)
    if (!m->row_ref(r).is_folder) {
      m->setData(m->index(r, 0), 1, check_role);
      break;
    }
  return dlg;
}
