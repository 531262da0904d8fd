// The renderer: default font, resource file and the drawing calls of the windows' background hooks.
#include "ui/skin/render_manager.h"

#include "ui/skin/skin_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QResource>
#include <QSvgRenderer>

Q_LOGGING_CATEGORY(lc_skin, "kovrinta.skin")

void install_font_substitutes() {
  // Qt turns to the second family only when the first is not installed.
  QFont::insertSubstitution(QStringLiteral("微软雅黑"), QStringLiteral("WenQuanYi Micro Hei"));
}

bool load_skin_resources(QString *message) {
  CRenderManager *rm = CRenderManager::GetInstance();
  const QString path = rm->GetWorkDirectory() + "/" + SKIN_RESOURCE_FILE;
  if (rm->LoadResourceModule(path))
    return true;
  // The caller may pass null when it needs only the result.
  if (message != nullptr)
    *message = QStringLiteral("加载皮肤资源模块Q7ZR_Res.dll失败");
  return false;
}

CRenderManager::CRenderManager() { font_.setPointSize(12); }

// The one instance is built on the first call, so its 12 point font holds until SetDefaultFont
// replaces it.
CRenderManager *CRenderManager::GetInstance() {
  static CRenderManager instance;
  return &instance;
}

// Builds a new font rather than changing the current one. With points at 0 or below, the size is
// Qt's default for a new QFont, not the size set before.
void CRenderManager::SetDefaultFont(const QString &face, int points, int bold, int italic, int underline) {
  QFont f(face);
  if (points > 0)
    f.setPointSize(points);
  f.setBold(bold != 0);
  f.setItalic(italic != 0);
  f.setUnderline(underline != 0);
  font_ = f;
}

QFont CRenderManager::DefaultFont() const { return font_; }

QString CRenderManager::GetWorkDirectory() const {
  if (!work_dir_.isEmpty())
    return work_dir_;
  return QCoreApplication::applicationDirPath();
}

void CRenderManager::SetWorkDirectory(const QString &dir) { work_dir_ = dir; }

// Makes path the current resource file. On failure the previously loaded file stays registered and
// module_ is unchanged. Asking again for the loaded path succeeds without reading it anew,
// provided the file still exists.
bool CRenderManager::LoadResourceModule(const QString &path) {
  if (!QFile::exists(path)) {
    qCWarning(lc_skin, "resource file %s missing", qUtf8Printable(path));
    return false;
  }
  if (path == module_)
    return true;
  if (!QResource::registerResource(path)) {
    qCWarning(lc_skin, "%s is not a resource file", qUtf8Printable(path));
    return false;
  }
  // The old file goes only after the new one is registered, so a failed load never leaves the
  // windows without their images.
  if (!module_.isEmpty())
    QResource::unregisterResource(module_);
  module_ = path;
  // Cache keys hold the image path and size but not the resource file, so pixmaps of the old file
  // would otherwise still be served. This empties the cache for the whole application.
  QPixmapCache::clear();
  return true;
}

bool CRenderManager::ResourceLoaded() const { return !module_.isEmpty(); }

QString CRenderManager::ResourceModule() const { return module_; }

void CRenderManager::DrawColor(QPainter &painter, const QRect &rect, COLORREF color) {
  painter.fillRect(rect, qcolor(color));
}

void CRenderManager::DrawLine(QPainter &painter, const QRect &rect, int width, COLORREF color, int style) {
  if (width < 1)
    width = 1;
  // QRect corners are inclusive: QRect(10, 20, 100, 1) gives (10, 20) and (109, 20), a horizontal
  // line. With width 3 it fills rows 20 to 22, growing downwards; vertical lines grow to the
  // right.
  const QPoint a = rect.topLeft(), b = rect.bottomRight();
  if (style == 0 && (a.x() == b.x() || a.y() == b.y())) {
    // Axis-aligned solid lines are filled strips, so their pixels do not depend on pen rounding.
    const QPoint lo(std::min(a.x(), b.x()), std::min(a.y(), b.y()));
    const QPoint hi(std::max(a.x(), b.x()), std::max(a.y(), b.y()));
    if (a.y() == b.y())
      painter.fillRect(QRect(lo, QPoint(hi.x(), lo.y() + width - 1)), qcolor(color));
    else
      painter.fillRect(QRect(lo, QPoint(lo.x() + width - 1, hi.y())), qcolor(color));
    return;
  }
  static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                        Qt::DashDotDotLine};
  QPen pen(qcolor(color));
  pen.setWidth(width);
  // Styles 0 to 4 index the table; other values draw solid.
  pen.setStyle(style >= 0 && style < 5 ? styles[style] : Qt::SolidLine);
  pen.setCapStyle(Qt::SquareCap);
  // Save and restore keep the pen and the antialiasing change from leaking into the caller's later
  // drawing.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(pen);
  painter.drawLine(a, b);
  painter.restore();
}

void CRenderManager::DrawRect(QPainter &painter, const QRect &rect, int width, COLORREF color) {
  if (rect.isEmpty())
    return;
  if (width < 1)
    width = 1;
  const QColor c = qcolor(color);
  // Limits each edge to half the rectangle, rounded up, so thick frames stay inside it. For a
  // rectangle 5 wide and width 4, w is 3: the left strip covers columns 0 to 2 and the right one 2
  // to 4, which leaves no gap.
  const int w = std::min(width, (rect.width() + 1) / 2), h = std::min(width, (rect.height() + 1) / 2);
  painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), h), c);
  painter.fillRect(QRect(rect.left(), rect.bottom() - h + 1, rect.width(), h), c);
  painter.fillRect(QRect(rect.left(), rect.top(), w, rect.height()), c);
  painter.fillRect(QRect(rect.right() - w + 1, rect.top(), w, rect.height()), c);
}

QSize CRenderManager::GetTextSize(QPainter &painter, const QString &text, const QFont &font, int format) {
  // Measures with the resolution of the device being painted on, when there is one.
  const QFontMetrics fm = painter.device() != nullptr ? QFontMetrics(font, painter.device()) : QFontMetrics(font);
  // Format 0 measures the text as a single line; other values are passed on as Qt text flags.
  if (format == 0)
    return QSize(fm.horizontalAdvance(text), fm.height());
  return fm.size(format, text);
}

QString CRenderManager::ResourcePath(const QString &path) {
  // Resource and absolute paths pass unchanged; a relative one such as "img/a.png" becomes
  // ":/img/a.png".
  if (path.startsWith(':') || QDir::isAbsolutePath(path))
    return path;
  return ":/" + path;
}

// The default QSize is invalid, which selects the image's own size below.
QPixmap CRenderManager::Image(const QString &resource_path) { return Image(resource_path, QSize()); }

// Returns the image from the pixmap cache or loads, sizes and caches it. A failed load gives a
// null pixmap and is not cached, so the next call tries again and logs again.
QPixmap CRenderManager::Image(const QString &resource_path, const QSize &size) {
  const QString path = ResourcePath(resource_path);
  // The size is part of the key, so one image can be cached at several sizes.
  const QString key = QStringLiteral("skin:%1:%2x%3").arg(path).arg(size.width()).arg(size.height());
  QPixmap pm;
  if (QPixmapCache::find(key, &pm))
    return pm;
  if (path.endsWith(".svg", Qt::CaseInsensitive)) {
    QSvgRenderer svg(path);
    if (!svg.isValid()) {
      qCWarning(lc_skin, "image %s missing or unreadable", qUtf8Printable(path));
      return {};
    }
    // SVGs are rendered directly at the requested size, which keeps them sharp, instead of being
    // scaled afterwards.
    const QSize s = size.isValid() && !size.isEmpty() ? size : svg.defaultSize();
    QImage img(s, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so areas the drawing does not cover must be cleared
    // first.
    img.fill(Qt::transparent);
    QPainter p(&img);
    svg.render(&p);
    p.end();
    pm = QPixmap::fromImage(img);
  } else {
    QImage img(path);
    if (img.isNull()) {
      qCWarning(lc_skin, "image %s missing or unreadable", qUtf8Printable(path));
      return {};
    }
    // Bitmaps are stretched to exactly the requested size without keeping proportions: 100x50
    // asked for at 24x24 comes out squashed.
    if (size.isValid() && !size.isEmpty() && img.size() != size)
      img = img.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    pm = QPixmap::fromImage(img);
  }
  QPixmapCache::insert(key, pm);
  return pm;
}
