#include "ui/scanning/scanning_dlg.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QTreeWidget>
#include <algorithm>
#include <ctime>

#include "control/scan_session_file.h"
#include "control/usage_queue.h"
#include "ui/export/export_dlgs.h"
#include "ui/list/catalogue_list_model.h"
#include "ui/list/list_ctrl_ex.h"
#include "ui/preview/preview_dlg.h"
#include "ui/scanning/catalogue_tree.h"
#include "ui/skin/render_manager.h"
#include "ui/skin/skin_controls.h"
#include "ui/skin/skin_message.h"

const char *const CScanningDlg::HINT_TEXT = "找到需要恢复的文件进行勾选，然后点击“恢复”按钮进行恢复";
const char *const CScanningDlg::RESUME_QUESTION = "发现该设备保存的扫描进度，是否继续上次的扫描？";
const char *const CScanningDlg::START_FAILED_TEXT = "无法打开所选的设备，扫描没有开始。";
const char *const CScanningDlg::SAVE_DONE_TEXT = "保存进度成功！";
const char *const CScanningDlg::SAVE_FAILED_TEXT = "保存进度失败，请换一个文件夹再试。";
const char *const CScanningDlg::SAVE_STOP_QUESTION = "保存进度需要停止当前扫描，是否停止并保存？";
const char *const CScanningDlg::RESUME_FAILED_TEXT = "无法继续上次的扫描，保存的扫描进度不能使用：";

namespace {

QString qtext(const char *s) { return QString::fromUtf8(s); }
QString qtext(const std::string &s) { return QString::fromStdString(s); }

// Colours of the page.
constexpr COLORREF BAND_COLOUR = RGB(248, 248, 248);
constexpr COLORREF LINE_COLOUR = RGB(214, 229, 245);
constexpr COLORREF HINT_COLOUR = RGB(255, 0, 0);
constexpr int BAND_HEIGHT = 45;
constexpr int TOP_LINE_Y = 62;
constexpr int SPLIT_X = 292;

// Usage event of the back button (action, uicode, dlgid).
constexpr int BACK_ACTION = 4;

struct list_column {
  const char *title;
  int width;
};
constexpr list_column LIST_COLUMNS[] = {
    {"名称", 240}, {"修改日期", 130}, {"大小", 94}, {"路径", 210}, {"双击预览", 80},
};
constexpr double HEADER_HEIGHT_FACTOR = 1.2;
constexpr int LIST_FONT_PIXELS = 14;

// A name made safe as one component of a file name on any system the program runs on.
QString file_name_part(const QString &s) {
  QString out;
  for (const QChar c : s) {
    if (c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c))
      out += u'_';
    else
      out += c;
  }
  out = out.trimmed();
  while (out.startsWith(u'.'))
    out.remove(0, 1);
  return out;
}

} // namespace

CScanningDlg::CScanningDlg(message_port &port, receiver_id main_window, QWidget *parent)
    : CSkinDialog(TEMPLATE, QStringLiteral("Kovrinta_Resource/scan/Scanning.xml"), parent),
      page_(std::make_unique<scan_page>(port)), main_window_(main_window) {
  CRenderManager::GetInstance()->SetDefaultFont(QStringLiteral("微软雅黑"), 12, 0, 0, 0);
  build_from_layout();
  if (parent != nullptr)
    make_page();

  if (QProgressBar *bar = progress_bar()) {
    bar->setRange(0, 100);
    bar->setValue(0);
  }
  if (CSkinButton *back = button(IDC_BACK))
    back->hide();
  if (QLabel *hint = hint_label()) {
    QPalette pal = hint->palette();
    pal.setColor(QPalette::WindowText, qcolor(HINT_COLOUR));
    hint->setPalette(pal);
    hint->setAutoFillBackground(false);
    hint->setAttribute(Qt::WA_TranslucentBackground);
    hint->setText(qtext(HINT_TEXT));
  }
  if (QLabel *status = status_label()) {
    QPalette pal = status->palette();
    pal.setColor(QPalette::Window, Qt::white);
    status->setPalette(pal);
    status->setAutoFillBackground(true);
    status->clear();
  }

  // The file list over the catalogue.
  list_model_ = new catalogue_list_model(page_->cat, this);
  fanout_.add(list_model_);
  if (CListCtrlEx *l = list()) {
    int col = 0;
    for (const list_column &c : LIST_COLUMNS)
      l->InsertColumn(col++, qtext(c.title), c.width);
    l->header_ctrl()->set_height_factor(HEADER_HEIGHT_FACTOR);
    l->set_row_height(25);
    l->set_source_model(list_model_);
    // Its rows a little smaller than the page's text, so that the columns hold their texts and
    // the ten spaces before a name still clear the check box and the icon.
    QFont rows_font = l->font();
    rows_font.setPixelSize(LIST_FONT_PIXELS);
    l->setFont(rows_font);
    connect(l, &CListCtrlEx::rowDoubleClicked, this, &CScanningDlg::open_row);
  }
  // The folder tree over the catalogue.
  if (QTreeWidget *t = tree()) {
    tree_sync_ = new catalogue_tree(page_->cat, t, this);
    fanout_.add(tree_sync_);
    connect(tree_sync_, &catalogue_tree::folder_selected, this, &CScanningDlg::folder_selected);
    connect(tree_sync_, &catalogue_tree::check_clicked, this, &CScanningDlg::tree_check_clicked);
    connect(tree_sync_, &catalogue_tree::marks_changed, this, &CScanningDlg::show_hint);
  }
  page_->cat.set_observer(&fanout_);

  const struct {
    int id;
    void (CScanningDlg::*handler)();
  } buttons[] = {
      {IDC_PAUSE, &CScanningDlg::pause_clicked},
      {IDC_BACK, &CScanningDlg::back_clicked},
      {IDC_RECOVER, &CScanningDlg::recover_clicked},
      {IDC_SAVE, &CScanningDlg::save_clicked},
  };
  for (const auto &b : buttons)
    if (CSkinButton *w = button(b.id))
      connect(w, &QPushButton::clicked, this, b.handler);

  preview_ = new CPreView(this);
  preview_->make_page();
  preview_->hide();

  page_->on_status = [this] { show_status(); };
  page_->on_results = [this] { show_results(); };
  page_->on_stopped = [this] { scan_stopped(); };
  layout_controls(width(), height());
}

CScanningDlg::~CScanningDlg() {
  // The page stops its scan and discards the results as it goes: nothing of ours may hear of it.
  page_->on_status = nullptr;
  page_->on_results = nullptr;
  page_->on_threads_stopped = nullptr;
  page_->on_stopped = nullptr;
  page_->cat.set_observer(nullptr);
  page_.reset();
}

// ---- controls ----

QTreeWidget *CScanningDlg::tree() const { return control_as<QTreeWidget>(IDC_TREE); }
CListCtrlEx *CScanningDlg::list() const { return control_as<CListCtrlEx>(IDC_LIST); }
QProgressBar *CScanningDlg::progress_bar() const { return control_as<QProgressBar>(IDC_PROGRESS); }
QLabel *CScanningDlg::status_label() const { return control_as<QLabel>(IDC_STATUS); }
QLabel *CScanningDlg::hint_label() const { return control_as<QLabel>(IDC_HINT); }
CSkinButton *CScanningDlg::button(int id) const { return control_as<CSkinButton>(id); }

// ---- layout and drawing ----

void CScanningDlg::resizeEvent(QResizeEvent *event) {
  CSkinDialog::resizeEvent(event);
  layout_controls(event->size().width(), event->size().height());
}

void CScanningDlg::layout_controls(int cx, int cy) {
  setUpdatesEnabled(false);
  auto place = [this](int id, int x, int y, int w, int h) {
    if (QWidget *c = control(id))
      c->setGeometry(x, y, w < 0 ? c->width() : w, h < 0 ? c->height() : h);
  };
  place(IDC_PROGRESS, 65, 7, cx - 200, 17);
  place(IDC_STATUS, 70, 35, 722, 18);
  place(IDC_RECOVER, cx - 140, cy - 46, -1, -1);
  place(IDC_BACK, cx - 275, cy - 46, -1, -1);
  place(IDC_PAUSE, cx - 80, 3, -1, -1);
  place(IDC_SAVE, cx - 80, 32, -1, -1);
  place(IDC_TREE, 5, 70, 287, cy - 115);
  place(IDC_LIST, 293, 65, cx - 294, cy - 110);
  // The hint is 342 pixels wide, or as wide as its longest text in the page's font, so that it
  // is never cut (it stays left of the back button).
  int hint_w = 342;
  if (QLabel *hint = hint_label()) {
    const QFontMetrics fm(hint->font());
    hint_w = std::max(hint_w, fm.horizontalAdvance(qtext(HINT_TEXT)) + 8);
    hint_w = std::min(hint_w, std::max(342, cx - 275 - 20 - 8));
  }
  place(IDC_HINT, 20, cy - 30, hint_w, 20);
  place_preview();
  setUpdatesEnabled(true);
  update();
}

void CScanningDlg::place_preview() {
  if (preview_ == nullptr)
    return;
  // Its place, unless the page is too narrow or too low to hold it there: then it moves in, so
  // that all of it can be seen.
  int x = PREVIEW_X, y = PREVIEW_Y;
  if (x + PREVIEW_W > width())
    x = std::max(0, width() - PREVIEW_W);
  if (y + PREVIEW_H > height())
    y = std::max(0, height() - PREVIEW_H);
  preview_->setGeometry(x, y, PREVIEW_W, PREVIEW_H);
}

void CScanningDlg::paint_background(QPainter &painter, int width, int height) {
  CRenderManager *rm = CRenderManager::GetInstance();
  rm->DrawColor(painter, QRect(0, height - BAND_HEIGHT, width, BAND_HEIGHT), BAND_COLOUR);
  rm->DrawLine(painter, QRect(QPoint(0, TOP_LINE_Y), QPoint(width - 1, TOP_LINE_Y)), 1, LINE_COLOUR);
  rm->DrawLine(painter, QRect(QPoint(SPLIT_X, TOP_LINE_Y), QPoint(SPLIT_X, height - BAND_HEIGHT)), 1, LINE_COLOUR);
}

// ---- what the scan reports ----

void CScanningDlg::show_status() {
  const scan_timing &t = page_->timing;
  if (QProgressBar *bar = progress_bar())
    bar->setValue(std::clamp(t.bar, 0, 100));
  if (QLabel *status = status_label())
    status->setText(qtext(t.status_text));
  if (CSkinButton *pause = button(IDC_PAUSE))
    pause->setText(qtext(t.pause_button_text));
  // The back button comes with the end of the file-system stage, or when the scan found no
  // partition to go on with (it would otherwise offer no way back).
  const bool no_partition = scan_state.worker_result.load() == SCAN_NO_PARTITION;
  if (CSkinButton *back = button(IDC_BACK))
    back->setVisible(t.back_visible || no_partition);
}

void CScanningDlg::show_results() {
  if (tree_sync_ != nullptr)
    tree_sync_->apply_expansion();
  // The last results can come after the finished text was made: the text then counts them too.
  if (scan_state.scan_stage.load() == 2 && page_->timing.bar >= 100 && page_->timing.running == 1 &&
      page_->timing.shown_count != page_->cat.found_count())
    refresh_status(*page_, 10000, (int64_t)std::time(nullptr));
}

void CScanningDlg::scan_stopped() {
  reset_controls();
  if (save_pending_) {
    save_pending_ = false;
    page_->on_threads_stopped = nullptr;
    report_saved(save_result_);
    save_result_ = false;
  }
  if (back_pending_) {
    back_pending_ = false;
    post_message(page_->port, main_window_, WM_SCAN_BACK);
  }
}

void CScanningDlg::reset_controls() {
  if (QProgressBar *bar = progress_bar())
    bar->setValue(0);
  if (CSkinButton *pause = button(IDC_PAUSE)) {
    pause->setText(QStringLiteral("暂停扫描"));
    pause->show();
  }
  if (CSkinButton *save = button(IDC_SAVE))
    save->show();
  if (CSkinButton *back = button(IDC_BACK))
    back->hide();
  if (QLabel *status = status_label())
    status->clear();
  if (QLabel *hint = hint_label())
    hint->setText(qtext(HINT_TEXT));
  if (preview_ != nullptr)
    preview_->hide();
  update();
}

// ---- starting ----

bool CScanningDlg::start_scan() {
  if (scan_threads_running() || scan_stop_pending()) {
    skin_message_box(this, qtext(START_FAILED_TEXT), qtext(APP_TITLE), SKIN_MB_OK | SKIN_MB_ICONERROR);
    return false;
  }
  // The file types chosen on the disk page go to the catalogue; the page keeps no copy.
  page_->cat.set_type_filter(type_filter, type_filter_changed != 0);
  type_filter.clear();
  type_filter_changed = 0;

  page_->resume_file.clear();
  const std::string saved = saved_session_for(*page_);
  if (!saved.empty() && skin_message_box(this, qtext(RESUME_QUESTION), qtext(APP_TITLE),
                                         SKIN_MB_YESNO | SKIN_MB_ICONQUESTION) == SKIN_IDYES)
    page_->resume_file = saved;

  back_pending_ = false;
  reset_controls();
  if (::start_scan(*page_) != 0) {
    // A saved scan that cannot be continued says why; otherwise the device did not open.
    const QString text = page_->resume_error.empty()
                             ? qtext(START_FAILED_TEXT)
                             : qtext(RESUME_FAILED_TEXT) + u'\n' + qtext(page_->resume_error);
    skin_message_box(this, text, qtext(APP_TITLE), SKIN_MB_OK | SKIN_MB_ICONERROR);
    // Nothing runs: the back button is the way to choose again.
    if (CSkinButton *back = button(IDC_BACK))
      back->show();
    return false;
  }
  show_status();
  return true;
}

// ---- buttons ----

void CScanningDlg::pause_clicked() { toggle_pause(*page_); }

void CScanningDlg::back_clicked() {
  if (!scan_stop_pending()) {
    bool stop = true;
    if (stop_scan_asks())
      stop = skin_message_box(this, qtext(STOP_QUESTION), qtext(APP_TITLE), SKIN_MB_OKCANCEL | SKIN_MB_ICONQUESTION) ==
             SKIN_IDOK;
    if (stop) {
      // The page is left once the scan's threads have ended and its results are gone.
      back_pending_ = true;
      request_stop_scan(*page_);
    }
  }
  queue_usage_event(BACK_ACTION, TEMPLATE, IDC_BACK, "");
}

void CScanningDlg::recover_clicked() { start_recover(this, *page_); }

QString CScanningDlg::session_file_in(const QString &folder) const {
  QString device = file_name_part(qtext(page_->cat.drive_text()));
  if (device.isEmpty())
    device = QStringLiteral("扫描进度");
  const QString when = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  return QDir(folder).filePath(device + u' ' + when + QStringLiteral(".kvsession"));
}

void CScanningDlg::save_clicked() {
  if (save_pending_ || scan_stop_pending())
    return;
  // A running scan is saved from the moment its threads have ended: the user agrees to stop it.
  if (scan_threads_running() &&
      skin_message_box(this, qtext(SAVE_STOP_QUESTION), qtext(APP_TITLE), SKIN_MB_OKCANCEL | SKIN_MB_ICONQUESTION) !=
          SKIN_IDOK)
    return;
  const QString folder = choose_session_folder
                             ? choose_session_folder(this)
                             : QFileDialog::getExistingDirectory(this, QStringLiteral("选择保存扫描进度的文件夹"));
  if (folder.isEmpty())
    return;
  if (scan_stop_pending())
    return; // the scan was stopped meanwhile: its results are going
  const std::string name = QFile::encodeName(session_file_in(folder)).toStdString();
  if (!scan_threads_running()) {
    report_saved(save_scan_session(*page_, name) == 0);
    return;
  }
  // A folder that cannot take the file is refused before the scan is stopped for nothing.
  const QFileInfo target(folder);
  if (!target.isDir() || !target.isWritable()) {
    report_saved(false);
    return;
  }
  // The save runs once the stop has ended the threads, before the results are discarded; the
  // page is then left as the back button leaves it. Nothing here waits for the threads.
  save_pending_ = true;
  back_pending_ = true;
  page_->on_threads_stopped = [this, name] { save_result_ = save_scan_session(*page_, name) == 0; };
  request_stop_scan(*page_);
}

void CScanningDlg::report_saved(bool saved) {
  skin_message_box(this, qtext(saved ? SAVE_DONE_TEXT : SAVE_FAILED_TEXT), qtext(APP_TITLE),
                   SKIN_MB_OK | (saved ? SKIN_MB_ICONINFORMATION : SKIN_MB_ICONERROR));
}

// ---- tree and list ----

void CScanningDlg::folder_selected(folder_id id) {
  tree_item *item = page_->cat.item_of(page_->cat.folder_path(id));
  if (item == nullptr)
    return;
  if (page_->cat.tree().selected == item && list_model_->shown_folder() == id)
    return;
  list_model_->select(item);
}

void CScanningDlg::tree_check_clicked(folder_id) {
  // The catalogue selected the clicked folder without telling anyone: the list and the tree
  // follow it.
  list_model_->follow_selection();
  if (tree_sync_ != nullptr)
    tree_sync_->follow_selection();
}

void CScanningDlg::show_hint(bool emptied) {
  if (QLabel *hint = hint_label())
    hint->setText(qtext(emptied ? HINT_TEXT : page_->cat.hint_text().c_str()));
}

void CScanningDlg::refresh_list_marks() {
  catalogue &cat = page_->cat;
  cat.show_folder();
  list_model_->show_selected();
  const tree_item *sel = cat.tree().selected;
  if (sel != nullptr) {
    // A freshly made list shows the folder's mark on every file: the rows whose mark differs from
    // the checked lists are toggled, all of them, so that the list the catalogue makes again from
    // its rows after each toggle ends as the checked lists were.
    std::vector<int> differ;
    const std::vector<file_row> &rows = cat.list().rows;
    for (size_t r = (size_t)std::max(0, cat.folder_row_count()); r < rows.size(); r++)
      if (rows[r].checked != cat.file_checked({sel->id, rows[r].id}))
        differ.push_back((int)r);
    for (int r : differ)
      cat.click_row_check(r);
  }
  show_hint();
}

void CScanningDlg::open_row(int row) {
  const list_row_ref ref = list_model_->row_ref(row);
  if (ref.folder == 0 || page_->cat.folder(ref.folder) == nullptr)
    return;
  if (ref.is_folder) {
    // The sub-folder becomes the selected folder, and the list shows it.
    folder_selected(ref.folder);
    if (tree_sync_ != nullptr)
      tree_sync_->follow_selection();
    return;
  }
  place_preview();
  preview_->preview_file(*page_, file_ref{ref.folder, ref.index});
  preview_->show();
  preview_->raise();
}
