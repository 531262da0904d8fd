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
#include "ui/scanning/fat12_floppy.h"
#include "ui/scanning/scanning_dlg.h"
#include "ui/skin/qt_port.h"
#include "ui/skin/render_manager.h"

namespace {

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
  fat12_floppy f;
  fat12_floppy::dir photos = f.make_dir(f.root(), "PHOTOS");
  fat12_floppy::dir docs = f.make_dir(f.root(), "DOCS");
  fat12_floppy::dir year = f.make_dir(docs, "2024");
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
