// Skinned controls that the layout files create: image-faced buttons, the report-style list and the
// read-only rich edit.
#pragma once

#include "ui/skin/render_manager.h"

#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>

// A push button painted from face images (SVG or PNG of the resource file), its text drawn centred
// over the face. A face left empty falls back: checked → pressed → normal, pressed → hover → normal,
// hover → normal. Without any face the button paints a plain light frame.
class CSkinButton : public QPushButton {
  Q_OBJECT
public:
  explicit CSkinButton(QWidget *parent = nullptr);

  void SetFaces(const QString &normal, const QString &hover = {}, const QString &pressed = {},
                const QString &checked = {});
  QString Face(const char *state) const; // "normal", "hover", "pressed", "checked"
  // The face the button shows in its present state ("normal", "hover", "pressed" or "checked").
  QString CurrentState() const;
  void SetTextColor(COLORREF color);
  COLORREF TextColor() const;

protected:
  void paintEvent(QPaintEvent *) override;

private:
  QString normal_, hover_, pressed_, checked_;
  COLORREF text_color_ = RGB(49, 49, 49);
};

// A list in report style: columns with titles and widths, rows of texts, whole-row selection.
class CSkinListCtrl : public QTreeWidget {
  Q_OBJECT
public:
  explicit CSkinListCtrl(QWidget *parent = nullptr);

  // Inserts a column at col (appended when col is past the last); returns its index.
  int InsertColumn(int col, const QString &title, int width);
  // Inserts a row at row (appended when row is past the last or negative) with text in column 0;
  // returns its index.
  int InsertItem(int row, const QString &text);
  bool SetItemText(int row, int col, const QString &text);
  QString GetItemText(int row, int col) const;
  // A number kept with the row (0 when never set).
  bool SetItemData(int row, quintptr data);
  quintptr GetItemData(int row) const;
  void DeleteAllItems();
  int GetItemCount() const;
  // Index of the first selected row, −1 when none is.
  int GetFirstSelectedRow() const;
  void SelectRow(int row);

signals:
  void rowDoubleClicked(int row);
};

// Read-only rich text.
class CSkinRichEdit : public QTextEdit {
  Q_OBJECT
public:
  explicit CSkinRichEdit(QWidget *parent = nullptr);
};
