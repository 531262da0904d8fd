// The base of every skinned window: a dialog built from a template number and a layout file.
//
// The layout file (XML in the resource file) gives the window's size and its controls:
//   <window template="152" width="1000" height="600">
//     <control kind="button" id="3007" x="805" y="529" w="160" h="44" text="开始恢复"
//              normal="Kovrinta_Resource/front/start.svg" hover="…" pressed="…" checked="…"
//              checkable="1" textcolor="255,255,255"/>
//     <control kind="label" id="1035" x="300" y="60" w="590" h="40" text="" align="center"/>
//   </window>
// Kinds: button (CSkinButton), label (QLabel), checkbox (QCheckBox, checked="1"), progress
// (QProgressBar, min/max), list (CSkinListCtrl), checklist (CListCtrlEx, the check-box list),
// tree (QTreeWidget), richedit (CSkinRichEdit), image (QLabel showing image="…" at the control's
// size), edit (QLineEdit holding text, frame="0" for none). Every control may also say visible="0"
// and enabled="0". Each control gets the property "skin_id" and the object name "c<id>".
// A control the reader cannot make (unknown kind, id missing or repeated) gives a log line and is
// left out; the others are made.
#pragma once

#include <QDialog>
#include <QMap>
#include <QString>

class QPainter;

class CSkinDialog : public QDialog {
  Q_OBJECT
public:
  // layout_file: relative to the resource root ("Kovrinta_Resource/front/front.xml"); an absolute
  // path or a ":/…" path is read as it stands.
  CSkinDialog(int template_id, const QString &layout_file, QWidget *parent = nullptr);

  int template_id() const { return template_id_; }
  const QString &layout_file() const { return layout_file_; }

  // Reads the layout file and creates its controls, with the default font of the renderer. False
  // (with a log line) when the file is missing or not a layout; the window then has no controls.
  // Called once, first thing in the window's own initialisation; a second call reads nothing and
  // returns false.
  bool build_from_layout();
  // Builds from layout text instead of a file (name only appears in log lines).
  bool build_from_text(const QByteArray &xml, const QString &name);

  // The control with this id, null when there is none.
  QWidget *control(int id) const { return controls_.value(id, nullptr); }
  template <class T> T *control_as(int id) const { return qobject_cast<T *>(control(id)); }
  QList<int> control_ids() const { return controls_.keys(); }

  // Turns the window into a page inside its parent: no frame, no window of its own.
  void make_page();

  // The raised edge drawn around a top-level window; off by default.
  void SetExtrude(bool on);
  bool extrude() const { return extrude_; }

protected:
  // Background hook: called by paintEvent after a white fill, with the client size.
  virtual void paint_background(QPainter &painter, int width, int height);
  void paintEvent(QPaintEvent *event) override;

private:
  int template_id_;
  QString layout_file_;
  QMap<int, QWidget *> controls_;
  bool extrude_ = false;
  bool built_ = false;
};
