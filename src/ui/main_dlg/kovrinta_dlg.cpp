// The main window.
#include "ui/main_dlg/kovrinta_dlg.h"

#include "control/usage_queue.h"
#include "report/usage_event.h"
#include "ui/app/label_style.h"
#include "ui/disk/disk_info_dlg.h"
#include "ui/front/front_dlg.h"
#include "ui/main_dlg/welcome_dlg.h"
#include "ui/scanning/scanning_dlg.h"
#include "ui/skin/render_manager.h"
#include "ui/skin/skin_controls.h"
#include "ui/skin/skin_log.h"
#include "ui/skin/skin_message.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace {

constexpr int UICODE_MAIN = 102;
// The quit event holds the window at most this long when the usage server does not answer.
constexpr unsigned QUIT_EVENT_WAIT_MS = 5000;
// Height of the band that a double click maximizes or restores.
constexpr int TOGGLE_BAND = 80;
// Where the pages begin.
constexpr int PAGE_TOP = 63;

} // namespace

bool link_address_allowed(const QUrl &url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

// Builds the window in a fixed order: the layout first, so that the control lookups below can find
// their widgets, then the pages, then the starting page, and last the placement of it all.
CKovrintaDlg::CKovrintaDlg(message_port &port, const app_settings &settings, QWidget *parent)
    : CSkinDialog(TEMPLATE, QStringLiteral("Kovrinta_Resource/main_frame/Kovrinta.xml"), parent), settings_(settings),
      registration_(port, this) {
  // The hooks get their defaults here and may be replaced after construction. An empty open_url is
  // logged as a link that could not be opened; an empty send_usage or show_about is skipped.
  open_url = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
  send_usage = [](int action, int uicode, int dlgid, const std::string &text, int wait) {
    if (wait == 0) {
      queue_usage_event(action, uicode, dlgid, text);
      return;
    }
    // Sent after what is queued before it, and waited for (within a bound).
    queue_usage_event(action, uicode, dlgid, text);
    usage_queue_wait_idle(QUIT_EVENT_WAIT_MS);
  };
  show_about = [this] {
    CAboutDlg about(this);
    about.exec();
  };

  CRenderManager::GetInstance()->SetDefaultFont(QStringLiteral("微软雅黑"), 12, 0, 0, 0);
  build_from_layout();

  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinMaxButtonsHint | Qt::WindowSystemMenuHint);
  const QString title = QString::fromUtf8(settings_.title_text.c_str());
  setWindowTitle(title);
  setWindowIcon(QIcon(CRenderManager::GetInstance()->Image(QStringLiteral("Kovrinta_Resource/main_frame/logo.svg"),
                                                            QSize(64, 64))));
  setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
  resize(MIN_WIDTH, MIN_HEIGHT);

  // self() is already usable, because registration_ is a member and is built before the
  // constructor body runs.
  front_ = new CFrontDlg(port, self(), this);
  disk_ = new CDiskInfoDlg(port, self(), settings_.removable_edition, this);
  scan_ = new CScanningDlg(port, self(), this);
  scan_->page().removable_edition = settings_.removable_edition;
  for (CSkinDialog *page : {(CSkinDialog *)front_, (CSkinDialog *)disk_, (CSkinDialog *)scan_}) {
    page->make_page();
    page->hide();
  }
  SetExtrude(true);

  const struct {
    int id;
    void (CKovrintaDlg::*handler)();
  } buttons[] = {{IDC_TUTORIAL, &CKovrintaDlg::on_tutorial},
                 {IDC_SUPPORT, &CKovrintaDlg::on_support},
                 {IDC_CLOSE, &CKovrintaDlg::on_close_button}};
  // The handler pointer is copied into the lambda, as the table is gone once the constructor
  // returns. A button the layout lacks is skipped.
  for (const auto &b : buttons)
    if (auto *button = control_as<QPushButton>(b.id))
      connect(button, &QPushButton::clicked, this, [this, h = b.handler] { (this->*h)(); });
  // Both buttons run the same toggle; maximized_ decides the direction, not the button pressed.
  for (int id : {(int)IDC_MAXIMIZE, (int)IDC_RESTORE})
    if (auto *button = control_as<QPushButton>(id))
      connect(button, &QPushButton::clicked, this, [this] { toggle_maximize(true); });

  if (QWidget *restore = control(IDC_RESTORE))
    restore->hide();
  if (auto *label = control_as<QLabel>(IDC_TITLE)) {
    label->setGeometry(65, 14, 363, 45);
    label->setText(title);
    apply_label_style(label, {21, RGB(49, 49, 49), true});
  }

  // The mode is copied to both pages before the disk page is filled, the same order WM_MODE_CHOSEN
  // follows.
  if (settings_.removable_edition) {
    // Straight to the disk page, with the mode the mode page starts with.
    disk_->page_mode = front_->selected_mode;
    scan_->page().recovery_mode = front_->selected_mode;
    show_disk_page();
  } else {
    front_->show();
  }
  layout_controls();
  centre_window();
}

// The body runs before the members and the child pages are destroyed, so the registration is
// released while the page pointers are still good.
CKovrintaDlg::~CKovrintaDlg() {
  // Nothing reaches the window once it begins to go.
  registration_.release();
}

void CKovrintaDlg::show_disk_page() {
  disk_->show();
  disk_->fill_once();
}

// Switches the pages on their messages. Answers 0, for an unknown id too, and -1 only when
// WM_DEVICE_CHOSEN comes without an int_param.
long CKovrintaDlg::on_message(port_message &m) {
  switch (m.id) {
  case WM_MODE_CHOSEN: {
    const int mode = front_->selected_mode;
    // The device list is refreshed only if the mode changed after a first filling. On the first
    // visit show_disk_page fills it, with the new mode already stored.
    if (mode != disk_->page_mode) {
      disk_->page_mode = mode;
      if (disk_->filled())
        disk_->refresh_device_list();
    }
    scan_->page().recovery_mode = mode;
    front_->hide();
    show_disk_page();
    return 0;
  }
  case WM_SHOW_MODES:
    front_->show();
    disk_->hide();
    return 0;
  case WM_DEVICE_CHOSEN: {
    // The cast gives null for a missing parameter as well as for one of another type; the disk
    // page then stays visible.
    const auto *row = dynamic_cast<const int_param *>(m.param.get());
    if (row == nullptr)
      return -1;
    disk_->hide();
    scan_->type_filter = disk_->type_filter;
    scan_->type_filter_changed = disk_->type_filter_changed;
    // An image file's row is scanned by its path; a device row by its number in the device list.
    const QString image = disk_->image_path_of(row->value);
    // An empty path stands for a device row. encodeName yields the bytes the file system uses for
    // the name, which need not be UTF-8.
    scan_->page().target_path = image.isEmpty() ? std::string() : QFile::encodeName(image).toStdString();
    if (scan_->page().disk_index != row->value)
      scan_->page().disk_index = row->value;
    // The filter, path and index are stored on the page before the scan starts. The page stays
    // shown even when start_scan answers false.
    scan_->show();
    last_scan_started_ = scan_->start_scan();
    return 0;
  }
  case WM_SCAN_BACK:
    // Back leads to the mode page, except in the removable edition, which began at the disk page.
    if (settings_.removable_edition)
      show_disk_page();
    else
      front_->show();
    scan_->hide();
    return 0;
  default:
    return 0;
  }
}

// An empty address brings up the notice, while a refused or failed one is only logged. The click
// is reported in all of these cases, because send_usage stands after the branches.
void CKovrintaDlg::open_link(const std::string &address, int button, const QString &unset_notice) {
  if (address.empty()) {
    skin_message_box(this, unset_notice, QString(), SKIN_MB_OK | SKIN_MB_ICONINFORMATION);
  } else {
    // Strict parsing leaves a malformed address invalid where the tolerant mode would try to
    // repair it, so link_address_allowed can refuse it.
    const QUrl url(QString::fromUtf8(address.c_str()), QUrl::StrictMode);
    if (!link_address_allowed(url))
      qCWarning(lc_skin, "link of button %d refused: \"%s\" is not an http or https address", button, address.c_str());
    else if (!open_url || !open_url(url))
      qCWarning(lc_skin, "link of button %d: %s could not be opened", button, address.c_str());
  }
  if (send_usage)
    send_usage(USAGE_ACTION_CLICK, UICODE_MAIN, button, std::string(), 0);
}

void CKovrintaDlg::on_tutorial() { open_link(settings_.tutorial_url, IDC_TUTORIAL, QStringLiteral("未设置教程网址")); }

void CKovrintaDlg::on_support() { open_link(settings_.support_url, IDC_SUPPORT, QStringLiteral("未设置客服链接")); }

void CKovrintaDlg::send_quit_event() {
  if (quit_sent_)
    return;
  // Set before sending, so a close event that follows the close button does not report a second
  // quit. The final 1 makes the default send_usage wait, up to QUIT_EVENT_WAIT_MS.
  quit_sent_ = true;
  if (send_usage)
    send_usage(USAGE_ACTION_CLICK, UICODE_MAIN, IDC_CLOSE, "quit", 1);
}

void CKovrintaDlg::on_close_button() {
  send_quit_event();
  // Goes through done, since reject is overridden to do nothing and would leave the window open.
  done(QDialog::Accepted);
}

void CKovrintaDlg::closeEvent(QCloseEvent *event) {
  // Closed by the desktop (taskbar, keyboard): the program quits all the same.
  // (The dialog's own close handling would go through reject, which Escape must not reach.)
  send_quit_event();
  done(QDialog::Accepted);
  event->accept();
}

void CKovrintaDlg::centre_window() {
  const QScreen *s = screen();
  if (s == nullptr)
    return;
  // move places the frame's corner, so the frame rectangle is what gets centred. In a work area of
  // 1920 by 1040 at the origin, a 1000 by 700 frame lands at 460, 170.
  QRect frame = frameGeometry();
  frame.moveCenter(s->availableGeometry().center());
  move(frame.topLeft());
}

// Maximizes by setting the geometry, not the window state, so maximized_ is the record of which
// way the next call goes.
void CKovrintaDlg::toggle_maximize(bool centre) {
  if (!maximized_) {
    // Taken before the geometry changes; the next call restores this rectangle.
    saved_rect_ = geometry();
    const QScreen *s = screen();
    // The smallest size limits the user's dragging only; a maximized window fits the work area.
    setMinimumSize(0, 0);
    if (s != nullptr)
      setGeometry(s->availableGeometry());
    maximized_ = true;
    if (QWidget *b = control(IDC_RESTORE))
      b->show();
    if (QWidget *b = control(IDC_MAXIMIZE))
      b->hide();
    SetExtrude(false);
  } else {
    setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
    setGeometry(saved_rect_);
    maximized_ = false;
    if (QWidget *b = control(IDC_MAXIMIZE))
      b->show();
    if (QWidget *b = control(IDC_RESTORE))
      b->hide();
    SetExtrude(true);
  }
  // After a restore with centre set, only the saved size survives, as the window moves to the
  // middle. A double click passes false and so returns to the old place.
  if (centre)
    centre_window();
}

void CKovrintaDlg::on_sys_command(int command) {
  if (command == CMD_ABOUT && show_about)
    show_about();
}

QMenu *CKovrintaDlg::make_title_menu() {
  auto *menu = new QMenu(this);
  QAction *about = menu->addAction(QStringLiteral("关于 Kovrinta(&A)..."));
  about->setData(CMD_ABOUT);
  connect(about, &QAction::triggered, this, [this] { on_sys_command(CMD_ABOUT); });
  return menu;
}

void CKovrintaDlg::contextMenuEvent(QContextMenuEvent *event) {
  if (event->pos().y() >= PAGE_TOP) {
    CSkinDialog::contextMenuEvent(event);
    return;
  }
  // A new menu is made for each right click and deletes itself on closing. popup returns at once,
  // so a menu on the stack would vanish while still open.
  QMenu *menu = make_title_menu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void CKovrintaDlg::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || maximized_) {
    CSkinDialog::mousePressEvent(event);
    return;
  }
  // The platform's own move is tried first. Only when there is no window handle or the platform
  // declines does dragging by hand begin.
  QWindow *w = windowHandle();
  if (w != nullptr && w->startSystemMove())
    return;
  dragging_ = true;
  // Pressing at 530, 320 with the window at 500, 300 stores 30, 20; a pointer at 600, 400 then
  // puts the corner at 570, 380.
  drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CKovrintaDlg::mouseMoveEvent(QMouseEvent *event) {
  // The held button is tested too, so a release that never arrived does not leave the window stuck
  // to the pointer.
  if (dragging_ && (event->buttons() & Qt::LeftButton) != 0)
    move(event->globalPosition().toPoint() - drag_offset_);
  else
    CSkinDialog::mouseMoveEvent(event);
}

void CKovrintaDlg::mouseReleaseEvent(QMouseEvent *event) {
  dragging_ = false;
  CSkinDialog::mouseReleaseEvent(event);
}

void CKovrintaDlg::mouseDoubleClickEvent(QMouseEvent *event) {
  const QPoint p = event->position().toPoint();
  if (event->button() == Qt::LeftButton && p.y() < TOGGLE_BAND && p.x() < 2000) {
    // The press that came before may have begun a drag by hand; left on, the next mouse move would
    // shift the window just resized.
    dragging_ = false;
    toggle_maximize(false);
    return;
  }
  CSkinDialog::mouseDoubleClickEvent(event);
}

void CKovrintaDlg::paint_background(QPainter &painter, int width, int height) {
  CRenderManager *rm = CRenderManager::GetInstance();
  rm->DrawLine(painter, QRect(QPoint(0, PAGE_TOP - 1), QPoint(width - 1, PAGE_TOP - 1)), 1, RGB(200, 200, 200));
  // At a height of 700 the foot band starts at 661. It is filled before its line is drawn, because
  // the line lies on the band's first row.
  const int foot = height - 39;
  rm->DrawColor(painter, QRect(0, foot, width, height - foot), RGB(245, 247, 250));
  rm->DrawLine(painter, QRect(QPoint(0, foot), QPoint(width - 1, foot)), 1, RGB(200, 200, 200));
}

void CKovrintaDlg::resizeEvent(QResizeEvent *event) {
  CSkinDialog::resizeEvent(event);
  layout_controls();
}

// Computes every place from the current size. At 1000 by 700 a page is 998 by 598 from 1, 63, so
// it ends at 661, where the foot band of paint_background begins; the two must change together.
void CKovrintaDlg::layout_controls() {
  const int w = width(), h = height();
  // Updates are held back so that the moves show as one repaint.
  setUpdatesEnabled(false);
  // A resize can arrive before the constructor has made the pages, hence the null test.
  for (QWidget *page : {(QWidget *)front_, (QWidget *)disk_, (QWidget *)scan_})
    if (page != nullptr)
      page->setGeometry(1, PAGE_TOP, w - 2, h - 102);
  if (QWidget *b = control(IDC_TUTORIAL))
    b->move(20, h - 27);
  if (QWidget *b = control(IDC_SUPPORT))
    b->move(125, h - 27);
  if (QWidget *label = control(IDC_TITLE))
    label->setGeometry(65, 14, 363, 45);
  if (QWidget *b = control(IDC_CLOSE))
    b->move(w - 40, 14);
  // Both buttons share one place, as toggle_maximize shows one and hides the other.
  for (int id : {(int)IDC_MAXIMIZE, (int)IDC_RESTORE})
    if (QWidget *b = control(id))
      b->move(w - 76, 14);
  setUpdatesEnabled(true);
}
