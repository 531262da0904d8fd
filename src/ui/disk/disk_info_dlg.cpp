// The disk page.
#include "ui/disk/disk_info_dlg.h"

#include "control/device_list.h"
#include "ui/ext/ext_dlg.h"
#include "ui/skin/render_manager.h"
#include "ui/skin/skin_controls.h"
#include "ui/skin/skin_log.h"
#include "ui/skin/skin_message.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QSignalBlocker>

namespace {

// Shows devices and opened image files in one list and reports the chosen row to the main window
// by message. Device rows come first, from a replaceable source or the system, and image rows
// follow in the order of images_; device_rows_ marks the border, and row numbers are translated by
// it. A refresh rebuilds both parts, while the image entries themselves are kept for the life of
// the page. The file-type choice is held beside the list and does not alter its rows.
CDiskInfoDlg::device_source &source_slot() {
  static CDiskInfoDlg::device_source s;
  return s;
}

// Titles and widths are read by the same column index, and add_row fills the columns in this
// order, so the three must change together.
const char *const COLUMN_TITLES[] = {"盘符", "文件系统", "分区空间", "所属磁盘"};
const int COLUMN_WIDTHS[] = {200, 210, 210, 408};

disk_row_text row_text(const device_row &r) {
  return {QString::fromUtf8(r.name.c_str()), QString::fromUtf8(r.fs.c_str()), QString::fromUtf8(r.size.c_str()),
          QString::fromUtf8(r.model.c_str())};
}

} // namespace

void CDiskInfoDlg::set_device_source(device_source source) { source_slot() = std::move(source); }

std::vector<disk_row_text> CDiskInfoDlg::system_devices(int mode_word, bool removable_edition) {
  std::vector<disk_row_text> rows;
  disk_list *list = build_device_list(mode_word, mode_word);
  for (const device_row &r : describe_devices(list, mode_word, removable_edition))
    rows.push_back(row_text(r));
  // The rows already hold their own QString copies here, so the device list can go before they are
  // returned.
  free_disk_list(list);
  return rows;
}

CDiskInfoDlg::CDiskInfoDlg(message_port &port, receiver_id main_window, bool removable_edition, QWidget *parent)
    : CSkinDialog(TEMPLATE, QStringLiteral("Kovrinta_Resource/disk_info/DiskInfo.xml"), parent), port_(port),
      main_window_(main_window), removable_edition_(removable_edition) {
  CRenderManager::GetInstance()->SetDefaultFont(QStringLiteral("微软雅黑"), 12, 0, 0, 0);
  build_from_layout();
  // This edition has a single refresh button: the back button takes over the caption, and on_back
  // branches on the same flag to refresh the list instead of going back.
  if (removable_edition_) {
    if (QWidget *refresh = control(IDC_REFRESH))
      refresh->hide();
    if (auto *back = control_as<QPushButton>(IDC_BACK))
      back->setText(QStringLiteral("刷新"));
  }
  const struct {
    int id;
    void (CDiskInfoDlg::*handler)();
  } buttons[] = {{IDC_START, &CDiskInfoDlg::on_start},
                 {IDC_BACK, &CDiskInfoDlg::on_back},
                 {IDC_REFRESH, &CDiskInfoDlg::refresh_device_list},
                 {IDC_IMAGE, &CDiskInfoDlg::on_open_image}};
  // Controls absent from the layout are skipped. The handler is copied into the lambda because the
  // table is a local that ends with the constructor, while the connection lives on.
  for (const auto &b : buttons)
    if (auto *button = control_as<QPushButton>(b.id))
      connect(button, &QPushButton::clicked, this, [this, h = b.handler] { (this->*h)(); });
  if (CSkinListCtrl *l = list())
    connect(l, &CSkinListCtrl::rowDoubleClicked, this, [this](int row) { on_row_double_clicked(row); });
  if (auto *types = control_as<QCheckBox>(IDC_TYPES))
    connect(types, &QCheckBox::toggled, this, [this](bool on) { on_types_toggled(on); });

  choose_image_file = [](QWidget *parent) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(),
                                        QStringLiteral("img Files(*.dd *.raw *.img);;所有文件 (*)"), nullptr,
                                        QFileDialog::ReadOnly);
  };
}

CSkinListCtrl *CDiskInfoDlg::list() const { return control_as<CSkinListCtrl>(IDC_LIST); }

void CDiskInfoDlg::add_row(const disk_row_text &row) {
  CSkinListCtrl *l = list();
  const int r = l->InsertItem(l->GetItemCount(), row.name);
  l->SetItemText(r, 1, row.fs);
  l->SetItemText(r, 2, row.size);
  l->SetItemText(r, 3, row.model);
  if (QTreeWidgetItem *item = l->topLevelItem(r))
    for (int c = 0; c < 4; c++)
      item->setTextAlignment(c, Qt::AlignCenter);
}

void CDiskInfoDlg::refresh_device_list() {
  CSkinListCtrl *l = list();
  if (l == nullptr)
    return;
  // Set even if the search then finds nothing, so fill_once does not search again and repeat the
  // notice each time the page is shown.
  filled_ = true;
  // The columns survive DeleteAllItems, which is followed by new rows on each refresh; inserting
  // them again would double the headers.
  if (!columns_created_) {
    for (int c = 0; c < 4; c++)
      l->InsertColumn(c, QString::fromUtf8(COLUMN_TITLES[c]), COLUMN_WIDTHS[c]);
    for (int c = 0; c < 4; c++)
      l->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    columns_created_ = true;
  }
  l->DeleteAllItems();
  const device_source &source = source_slot();
  const std::vector<disk_row_text> rows =
      source ? source(page_mode, removable_edition_) : system_devices(page_mode, removable_edition_);
  for (const disk_row_text &r : rows)
    add_row(r);
  // Only device rows are counted, before the images are appended. With 3 devices and 2 images the
  // devices are rows 0 to 2 and the images rows 3 and 4.
  device_rows_ = (int)rows.size();
  // The texts stored when each image was added are shown again; the files are not reopened.
  for (const image_row &image : images_)
    add_row(image.text);
  if (l->GetItemCount() == 0)
    skin_message_box(this, removable_edition_ ? QStringLiteral("未找到可移动存储设备，请确定连接正常后点击刷新按钮。")
                                              : QStringLiteral("未找到有存储设备，请确定连接正常后点击刷新按钮。"));
}

void CDiskInfoDlg::fill_once() {
  if (!filled_)
    refresh_device_list();
}

// Adds an image in three stages: make sure the list has been built, look for the path among those
// already added, then open and describe the file. images_ changes only after a successful open, so
// a failure leaves the rows and their numbering as they were.
bool CDiskInfoDlg::add_image_file(const QString &path) {
  CSkinListCtrl *l = list();
  if (l == nullptr || path.isEmpty())
    return false;
  // The device rows must be in place before an image row is appended, otherwise device_rows_ would
  // not give its position.
  if (!columns_created_)
    refresh_device_list();
  for (size_t i = 0; i < images_.size(); i++) {
    if (images_[i].path == path) {
      // The second image (i = 1) behind 3 devices is row 4.
      l->SelectRow(device_rows_ + (int)i);
      return true;
    }
  }
  disk *d = open_scan_target(QFile::encodeName(path).toStdString(), page_mode);
  if (d == nullptr) {
    qCWarning(lc_skin, "image file %s cannot be opened", qUtf8Printable(path));
    skin_message_box(this, QStringLiteral("无法打开镜像文件：%1").arg(path));
    return false;
  }
  // The file system is read whatever the mode: an image is a volume or a whole disk alike.
  disk_list *one = add_disk(nullptr, d);
  std::vector<device_row> described = describe_devices(one, DISK_LIST_VOLUMES, false);
  disk_row_text text;
  // When nothing is described, file system and size stay blank and the image is still listed; name
  // and model are filled in below either way.
  if (!described.empty())
    text = row_text(described.front());
  free_disk_list(one);
  text.name = QFileInfo(path).fileName();
  text.model = QStringLiteral("镜像文件");
  // The entry goes to the end of images_ just as the row goes to the end of the list, which keeps
  // the index arithmetic of image_path_of valid.
  images_.push_back({path, text});
  add_row(text);
  l->SelectRow(l->GetItemCount() - 1);
  return true;
}

QString CDiskInfoDlg::image_path_of(int row) const {
  // With 3 device rows, row 4 gives index 1, the second image, while row 2 gives -1 and so an
  // empty path. A row past the last image is also answered with an empty path.
  const int i = row - device_rows_;
  if (row < 0 || i < 0 || i >= (int)images_.size())
    return {};
  return images_[(size_t)i].path;
}

void CDiskInfoDlg::on_start() {
  // A missing list is treated like a missing selection, so both end in the same notice.
  const int row = list() != nullptr ? list()->GetFirstSelectedRow() : -1;
  if (row < 0) {
    skin_message_box(this, QStringLiteral("请选择需要恢复数据的磁盘"), QStringLiteral("提示"),
                     SKIN_MB_OK | SKIN_MB_ICONWARNING);
    return;
  }
  // Only the row number travels in the message; image_path_of tells whether it stands for an image
  // or a device.
  post_message(port_, main_window_, WM_DEVICE_CHOSEN, std::make_unique<int_param>(row));
}

void CDiskInfoDlg::on_row_double_clicked(int row) {
  if (row >= 0)
    post_message(port_, main_window_, WM_DEVICE_CHOSEN, std::make_unique<int_param>(row));
}

void CDiskInfoDlg::on_back() {
  if (removable_edition_)
    refresh_device_list();
  else
    post_message(port_, main_window_, WM_SHOW_MODES);
}

void CDiskInfoDlg::on_open_image() {
  // An empty chooser function counts as a cancelled choice.
  const QString path = choose_image_file ? choose_image_file(this) : QString();
  if (!path.isEmpty())
    add_image_file(path);
}

void CDiskInfoDlg::on_types_toggled(bool checked) {
  // Clearing the box drops the stored choice at once, so ticking it again starts from an empty
  // filter.
  if (!checked) {
    type_filter.clear();
    type_filter_changed = 0;
    return;
  }
  if (!choose_file_types(this, type_filter, type_filter_changed)) {
    // Cancelled: the box shows that no restriction is in force.
    if (auto *types = control_as<QCheckBox>(IDC_TYPES)) {
      // Without the blocker, unticking the box would emit toggled and enter this handler again
      // while it is still running.
      const QSignalBlocker quiet(types);
      types->setChecked(false);
    }
    type_filter.clear();
    type_filter_changed = 0;
  }
}

void CDiskInfoDlg::resizeEvent(QResizeEvent *event) {
  CSkinDialog::resizeEvent(event);
  // Everything is placed from the window size. At 800 by 600 the list covers 780 by 530 and ends
  // at y 540, the buttons stand at y 554, and start, back, refresh and image are at x 660, 525,
  // 390 and 255, a step of 135.
  const int w = width(), h = height();
  if (QWidget *l = control(IDC_LIST))
    l->setGeometry(10, 10, w - 20, h - 70);
  const struct {
    int id, x;
  } buttons[] = {{IDC_START, w - 140}, {IDC_BACK, w - 275}, {IDC_REFRESH, w - 410}, {IDC_IMAGE, w - 545}};
  for (const auto &b : buttons)
    if (QWidget *button = control(b.id))
      button->move(b.x, h - 46);
  if (QWidget *types = control(IDC_TYPES))
    types->move(20, h - 40);
}
