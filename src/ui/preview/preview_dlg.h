// The preview window: a child of the scanning page showing the selected found file — a picture
// scaled to fit, the first bytes of a text, or a notice that the type has no preview.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include "control/catalogue.h"
#include "ui/skin/skin_dialog.h"

class scan_page;
class QLabel;
class CSkinRichEdit;

// What the window is handed: the file's name, category (1 picture, 2 text, others no preview), size
// in bytes, and its bytes when they were read.
struct preview_handover {
  QString name;
  int category = 0;
  qint64 size = 0;
  bool has_data = false;
  QByteArray data;
  bool read_failed = false; // the bytes could not be read: the no-preview notice
};

class CPreView : public CSkinDialog {
  Q_OBJECT
public:
  static constexpr int TEMPLATE = 153;
  enum : int { IDC_TITLE = 1036, IDC_PICTURE = 1004, IDC_TEXT = 1037, IDC_CLOSE = 9001 };
  // The largest picture shown: a bigger one is scaled down to fit, keeping its proportions.
  static constexpr int PICTURE_MAX_W = 536, PICTURE_MAX_H = 300;

  explicit CPreView(QWidget *parent = nullptr);
  // Reads the file's first bytes through the engine (never from an exported copy) and shows them;
  // the window is shown.
  void preview_file(scan_page &page, file_ref f);
  // Fills the window from a hand-over (the caller shows it).
  void show_preview(const preview_handover &h);

  // What the window shows (also for tests).
  QString title_text() const;
  bool showing_picture() const;
  QSize picture_size() const; // of the picture in the rich edit; empty without one
  int picture_count() const;  // pictures the rich edit holds
  QString shown_text() const; // of the text label

  // The size a picture of size source is shown at inside box: scaled down by the larger of the two
  // ratios (never enlarged), truncated.
  static QSize scaled_size(QSize source, QSize box = QSize(PICTURE_MAX_W, PICTURE_MAX_H));
  // A text preview's characters: UTF-8 when the bytes are valid UTF-8 (a sequence cut at the end
  // does not count against it), else GB18030 (the Simplified Chinese code page and its superset).
  static QString decode_text(const QByteArray &bytes);

protected:
  void paint_background(QPainter &painter, int width, int height) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void show_text(const QString &text);
  bool show_picture(const QByteArray &data);
  CSkinRichEdit *rich_ = nullptr;
  QLabel *text_ = nullptr;
  QLabel *title_ = nullptr;
};

// The notices of the preview window.
extern const char *const PREVIEW_NONE_NOTICE;        // "没有预览" after the line breaks and spaces
extern const char *const PREVIEW_UNSUPPORTED_NOTICE; // "暂不支持此类型文件预览" after them
