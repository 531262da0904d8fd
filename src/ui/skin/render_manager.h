// The renderer of the skinned windows: default font, work directory, resource file, drawing calls.
//
// Colours travel as COLORREF values (red in the low byte, then green, then blue), as the windows'
// drawing code states them. Images and layouts come from the program's binary resource file
// (Kovrinta_Res.rcc beside the program), registered once at start-up; paths are given relative to
// the resource root ("Kovrinta_Resource/common/check.svg").
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>

class QPainter;

using COLORREF = uint32_t;

constexpr COLORREF RGB(int r, int g, int b) {
  return (COLORREF)(r & 0xFF) | ((COLORREF)(g & 0xFF) << 8) | ((COLORREF)(b & 0xFF) << 16);
}

inline QColor qcolor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Maps the font names the windows ask for onto fonts this system has ("微软雅黑" → WenQuanYi Micro
// Hei). Called once by the program and by the tests' main, after the application object exists.
void install_font_substitutes();

// Name of the resource file beside the program.
inline constexpr const char *SKIN_RESOURCE_FILE = "Kovrinta_Res.rcc";

// Loads GetWorkDirectory() + "/Kovrinta_Res.rcc" as the resource module. On failure *message (when
// given) gets the text the program shows before it ends, and false is returned.
bool load_skin_resources(QString *message);

class CRenderManager {
public:
  // The one renderer of the program (never null).
  static CRenderManager *GetInstance();

  // Font of every skinned window and control: face, size in points, style flags (non-zero = on).
  void SetDefaultFont(const QString &face, int points, int bold, int italic, int underline);
  QFont DefaultFont() const;

  // The program's folder, where the resource file lies; SetWorkDirectory overrides it (tests).
  QString GetWorkDirectory() const;
  void SetWorkDirectory(const QString &dir);

  // Registers a binary resource file. False (and a log line) when it is missing or not a resource
  // file; the module loaded before, if any, then stays in force. A successful load replaces it.
  bool LoadResourceModule(const QString &path);
  bool ResourceLoaded() const;
  QString ResourceModule() const;

  // Fills rect.
  void DrawColor(QPainter &painter, const QRect &rect, COLORREF color);
  // A line from rect.topLeft() to rect.bottomRight(), both ends included (build the rectangle from
  // the two points: QRect(QPoint(241, 30), QPoint(241, h - 30))). A horizontal or vertical line of
  // width n covers n pixels downwards or rightwards from it. style: 0 solid, 1 dash, 2 dot,
  // 3 dash-dot, 4 dash-dot-dot.
  void DrawLine(QPainter &painter, const QRect &rect, int width, COLORREF color, int style = 0);
  // A frame of `width` pixels along the inside edge of rect.
  void DrawRect(QPainter &painter, const QRect &rect, int width, COLORREF color);
  // Size of text in font on the painter's device. format 0: a single line; otherwise Qt::TextFlag
  // and alignment bits as QFontMetrics::size takes them.
  QSize GetTextSize(QPainter &painter, const QString &text, const QFont &font, int format = 0);

  // An image of the resource file (SVG or PNG) at its own size; null when missing (with a log line).
  QPixmap Image(const QString &resource_path);
  // The same image drawn at size (SVG rendered at that size, bitmaps scaled).
  QPixmap Image(const QString &resource_path, const QSize &size);

  // ":/" + path for paths relative to the resource root; absolute paths and ":/…" stay as they are.
  static QString ResourcePath(const QString &path);

private:
  CRenderManager();
  QFont font_;
  QString work_dir_;
  QString module_;
};
