// The painted header of the check-box list: a light gradient, a thin grey line at each column's
// left edge and the column titles in black, with a height that is the usual one times a factor.
#pragma once

#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QPixmap>
#include <QStringList>

class CHeaderCtrlCl : public QHeaderView {
  Q_OBJECT
public:
  explicit CHeaderCtrlCl(QWidget *parent = nullptr);

  // Records a column's title (painted for that column) and its "1" in the format text.
  void add_title(int col, const QString &title);
  const QStringList &titles() const { return titles_; }
  const QString &format_text() const { return format_; }
  void clear_titles();

  // Height = the usual height x factor, truncated (1.0 at first).
  void set_height_factor(double factor);
  double height_factor() const { return height_factor_; }
  void set_text_color(const QColor &c) { text_color_ = c; update(); }
  QColor text_color() const { return text_color_; }
  // Start colour of the gradient and how much each pixel row lowers red, green and blue.
  void set_gradient(const QColor &start, int step);
  // 1: the background image is stretched over the gradient.
  void set_use_bitmap(bool on) { use_bitmap_ = on; update(); }
  bool use_bitmap() const { return use_bitmap_; }
  const QFont &title_font() const { return title_font_; }
  // 0, or 1024 while the select-all box is checked.
  int select_all_state() const { return select_all_state_; }

  QSize sizeHint() const override;

public slots:
  // The list was emptied: the select-all state goes back to 0.
  void reset() override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
  // The background image: a light vertical gradient with a darker last line, made once.
  const QPixmap &background() const;

  QStringList titles_;
  QString format_;
  QColor gradient_start_{255, 255, 240};
  int gradient_step_ = 3;
  double height_factor_ = 1.0;
  QColor text_color_{0, 0, 0};
  bool use_bitmap_ = true;
  int select_all_state_ = 0;
  QFont title_font_;
  mutable QPixmap background_;
};
