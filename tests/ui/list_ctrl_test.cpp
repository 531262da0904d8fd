// The check-box list: which clicks toggle a row, check-all, hover repaints, the drawing of rows
// and header, the header's height, and sorting that moves whole rows.
#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QResource>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include <gtest/gtest.h>

#include "ui/list/list_ctrl_ex.h"

namespace {

// Records the regions the viewport paints.
class paint_recorder : public QObject {
public:
  explicit paint_recorder(QWidget *w) { w->installEventFilter(this); }
  bool eventFilter(QObject *, QEvent *e) override {
    if (e->type() == QEvent::Paint)
      painted += static_cast<QPaintEvent *>(e)->region();
    return false;
  }
  QRegion painted;
};

// A shown list of n rows: column 0 "row i", check states from checks (0 when absent).
struct list_fixture {
  explicit list_fixture(int n, std::vector<int> checks = {}) {
    list.InsertColumn(0, "名称", 200);
    list.InsertColumn(1, "大小", 100);
    list.InsertColumn(2, "日期", 120);
    for (int i = 0; i < n; i++)
      list.InsertItem(i, QString("row %1").arg(i), -1, i < (int)checks.size() ? checks[(size_t)i] : 0);
    list.resize(500, 400);
    list.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
    quiet();
  }
  // No focus box, no hover, nothing selected.
  void quiet() {
    list.selectionModel()->clear();
    list.setCurrentIndex({});
    leave();
    QApplication::processEvents();
  }
  void leave() {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(list.viewport(), &e);
  }
  QRect row(int view_row) const { return list.visualRect(list.sort_proxy()->index(view_row, 0)); }
  void move_to(QPoint p) {
    QMouseEvent e(QEvent::MouseMove, p, list.viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &e);
  }
  std::vector<int> checks() const {
    std::vector<int> out;
    for (int i = 0; i < list.GetItemCount(); i++)
      out.push_back(list.GetCheck(i));
    return out;
  }
  CListCtrlEx list;
};

QColor pixel(const QImage &img, int x, int y) { return img.pixelColor(x, y); }

} // namespace

TEST(ListCtrl, OnlyAClickInsideTheBoxTogglesAndNeverARowWithoutBox) {
  struct click_case {
    const char *what;
    int row;
    int dx, dy;     // from the row's column-0 left edge and top
    int before, after;
  };
  const click_case cases[] = {
      {"5 px in", 0, 5, 12, 0, 1},
      {"5 px in, checked row", 1, 5, 12, 1, 0},
      {"last pixel of the box", 0, 12, 12, 0, 1},
      {"just right of the box", 0, 13, 12, 0, 0},
      {"20 px right", 0, 20, 12, 0, 0},
      {"above the box", 0, 5, 1, 0, 0},
      {"top of the box", 0, 5, 2, 0, 1},
      {"below the box", 0, 5, 23, 0, 0},
      {"row without check box", 2, 5, 12, -1, -1},
  };
  for (const click_case &c : cases) {
    SCOPED_TRACE(c.what);
    list_fixture f(3, {0, 1, -1});
    ASSERT_EQ(f.list.GetCheck(c.row), c.before);
    QSignalSpy toggled(&f.list, &CListCtrlEx::checkToggled);
    const QRect r = f.row(c.row);
    QTest::mouseClick(f.list.viewport(), Qt::LeftButton, {}, QPoint(r.left() + c.dx, r.top() + c.dy));
    EXPECT_EQ(f.list.GetCheck(c.row), c.after);
    ASSERT_EQ(toggled.count(), c.before != c.after ? 1 : 0);
    if (toggled.count() == 1) {
      EXPECT_EQ(toggled.at(0).at(0).toInt(), c.row);
    }
    // The click still selects the row.
    EXPECT_TRUE(f.list.selectionModel()->isRowSelected(c.row, {}));
  }
}

TEST(ListCtrl, CheckAllStopsAtTheFirstRowWithoutBox) {
  list_fixture f(6, {0, 1, 0, -1, 0, 1});
  EXPECT_EQ(f.list.check_all(true), 3);
  EXPECT_EQ(f.checks(), (std::vector<int>{1, 1, 1, -1, 0, 1}));
  EXPECT_EQ(f.list.check_all(false), 3);
  EXPECT_EQ(f.checks(), (std::vector<int>{0, 0, 0, -1, 0, 1}));
  // The same rule in the order shown: sorted descending, "row 5" comes first.
  f.list.sort_by_column_click(0);
  f.list.sort_by_column_click(0);
  EXPECT_EQ(f.list.check_all(true), 2); // rows 5 and 4, then row 3 has no box
  EXPECT_EQ(f.checks(), (std::vector<int>{0, 0, 0, -1, 1, 1}));
}

TEST(ListCtrl, HoverRepaintsExactlyTheOldAndNewRowAndLeavingClearsIt) {
  list_fixture f(8);
  paint_recorder rec(f.list.viewport());
  const int width = f.list.viewport()->width();
  auto row_band = [&](int r) { return QRegion(0, f.row(r).top(), width, f.row(r).height()); };
  struct step {
    int to;            // row to move to, -1 = leave the list
    std::vector<int> repainted;
  };
  const step steps[] = {{3, {3}}, {3, {}}, {4, {3, 4}}, {1, {4, 1}}, {-1, {1}}};
  for (const step &s : steps) {
    SCOPED_TRACE(s.to);
    QApplication::processEvents();
    rec.painted = QRegion();
    if (s.to >= 0)
      f.move_to(QPoint(100, f.row(s.to).center().y()));
    else
      f.leave();
    QApplication::processEvents();
    QRegion expected;
    for (int r : s.repainted)
      expected += row_band(r);
    EXPECT_EQ(rec.painted, expected);
    EXPECT_EQ(f.list.hover_row(), s.to);
  }
}

TEST(ListCtrl, RowsAreDrawnStripedWithBoxesAndTheFocusAndHoverFrames) {
  static const bool loaded = QResource::registerResource(QStringLiteral(KOVRINTA_RESOURCE_DIR "/Kovrinta_Res.rcc"));
  EXPECT_TRUE(loaded); // the check mark is our image from the resource file
  list_fixture f(6, {1, 0, -1, 0, 0, 0});
  for (int i = 0; i < 6; i++)
    f.list.SetItemText(i, 0, QString()); // nothing but the row's own drawing
  f.list.setCurrentIndex(f.list.sort_proxy()->index(4, 0));
  f.list.selectionModel()->clearSelection();
  f.move_to(QPoint(100, f.row(5).center().y()));
  QApplication::processEvents();
  const QImage img = f.list.viewport()->grab().toImage();
  auto at = [&](int row, int x, int dy) { return pixel(img, x, f.row(row).top() + dy); };
  const QColor white(255, 255, 255), grey(250, 250, 250);
  for (int r = 0; r < 4; r++)
    EXPECT_EQ(at(r, 300, 12), r % 2 == 1 ? grey : white) << "row " << r;
  // The focused row: light band of 2 pixels, then the blue box 1 pixel in from the sides.
  EXPECT_EQ(at(4, 300, 1), grey);
  EXPECT_EQ(at(4, 300, 2), QColor(110, 160, 243));
  EXPECT_EQ(at(4, 300, 22), QColor(110, 160, 243));
  EXPECT_EQ(at(4, 300, 23), grey);
  const int columns_end = f.list.header_ctrl()->length(); // 420, narrower than the list
  EXPECT_EQ(pixel(img, columns_end - 1, f.row(4).top() + 12), grey);
  EXPECT_EQ(pixel(img, columns_end - 2, f.row(4).top() + 12), QColor(110, 160, 243));
  // The row under the mouse.
  EXPECT_EQ(at(5, 300, 12), QColor(230, 230, 230));
  EXPECT_EQ(at(5, 300, 1), grey);
  // Check boxes: framed at top + 5, 16 wide, white inside; a checked box has its mark.
  const QColor frame(87, 146, 211);
  EXPECT_EQ(at(1, 0, 5), frame);
  EXPECT_EQ(at(1, 15, 12), frame);
  EXPECT_EQ(at(1, 16, 12), grey);
  EXPECT_EQ(at(1, 8, 12), white);
  int marked = 0;
  for (int x = 4; x < 12; x++)
    for (int y = 9; y < 17; y++)
      marked += at(0, x, y) != white;
  EXPECT_GT(marked, 4);
  EXPECT_EQ(at(2, 8, 12), QColor(240, 240, 240)); // greyed: no check box
}

TEST(ListCtrl, HeaderHeightFollowsItsFactorAndPaintsItsGradientAndLines) {
  list_fixture f(2);
  CHeaderCtrlCl *h = f.list.header_ctrl();
  const int usual = h->sizeHint().height();
  ASSERT_GT(usual, 0);
  h->set_height_factor(1.2);
  EXPECT_EQ(h->sizeHint().height(), (int)(usual * 1.2));
  QApplication::processEvents();
  EXPECT_EQ(h->height(), (int)(usual * 1.2));
  EXPECT_EQ(f.row(0).top(), 0); // the rows start below it

  h->set_use_bitmap(false);
  const QImage img = h->viewport()->grab().toImage();
  const int right = h->sectionViewportPosition(0) + h->sectionSize(0) - 3;
  for (int y : {0, 1, 5})
    EXPECT_EQ(pixel(img, right, y), QColor(255 - 3 * y, 255 - 3 * y, 240 - 3 * y)) << y;
  const int sep = h->sectionViewportPosition(1);
  EXPECT_EQ(pixel(img, sep, h->height() / 2), QColor(155, 155, 155));
  EXPECT_NE(pixel(img, sep, 1), QColor(155, 155, 155));
  EXPECT_EQ(h->titles(), (QStringList{"名称", "大小", "日期"}));
  EXPECT_EQ(h->format_text(), "111");
  EXPECT_EQ(h->title_font().pixelSize(), 13);
}

TEST(ListCtrl, ClearingResetsTheHeaderAndKeepsTheColumns) {
  list_fixture f(3);
  f.list.DeleteAllItems();
  EXPECT_EQ(f.list.GetItemCount(), 0);
  EXPECT_EQ(f.list.header_ctrl()->select_all_state(), 0);
  EXPECT_EQ(f.list.header_ctrl()->sectionSize(0), 200);
  EXPECT_EQ(f.list.header_ctrl()->sectionSize(2), 120);
}

TEST(ListCtrl, ColumnTextsCompareAsNumbersDatesOrBytesConsistently) {
  struct order_case {
    const char *a, *b;
    int want; // sign of compare(a, b)
  };
  const order_case cases[] = {
      {"9", "10", -1},
      {"0010", "9", 1},
      {"007", "7", 0},
      {"123456789012345678901234567890", "99", 1}, // no overflow
      {"31/12/2019", "01/01/2020", -1},
      {"01/02/2020", "15/01/2020", 1},
      {"B", "a", -1},
      {"b", "中", -1},
      {"", "a", -1},
      {"abc", "abc", 0},
      {"12", "abc", -1},     // numbers before texts
      {"12", "01/01/2020", -1},
      {"01/01/2020", "abc", -1},
      {"1/1/2020", "01/01/2020", 1}, // not dd/mm/yyyy: compared as text, after dates
  };
  for (const order_case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const int got = compare_column_texts(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.want);
    const int back = compare_column_texts(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.want);
  }
  // A consistent order over mixed texts: transitive for every triple.
  const QStringList texts = {"", "5", "40", "a", "Z", "01/01/2000", "02/01/1999", "9x", "x9"};
  for (const QString &a : texts)
    for (const QString &b : texts)
      for (const QString &c : texts)
        if (compare_column_texts(a, b) < 0 && compare_column_texts(b, c) < 0) {
          EXPECT_LT(compare_column_texts(a, c), 0) << a.toStdString() << " " << b.toStdString() << " " << c.toStdString();
        }
}

TEST(ListCtrl, SortingMovesWholeRowsBothWaysAndChecksFollowTheirRows) {
  struct sort_case {
    int column;
    std::vector<QString> texts;      // row i's text in that column
    std::vector<int> ascending;      // source rows in ascending order
  };
  const sort_case cases[] = {
      {1, {"10", "9", "100", "2"}, {3, 1, 0, 2}},
      {2, {"01/02/2020", "31/12/2019", "15/01/2020", "02/02/2020"}, {1, 2, 0, 3}},
      {0, {"b", "B", "中", "a"}, {1, 3, 0, 2}},
  };
  for (const sort_case &c : cases) {
    SCOPED_TRACE(c.column);
    list_fixture f(4, {0, 1, 1, 0});
    for (int i = 0; i < 4; i++) {
      f.list.SetItemText(i, c.column, c.texts[(size_t)i]);
      f.list.SetItemData(i, 100 + i);
    }
    CHeaderCtrlCl *h = f.list.header_ctrl();
    const QPoint title(h->sectionViewportPosition(c.column) + 20, h->height() / 2);
    for (bool ascending : {true, false}) {
      SCOPED_TRACE(ascending ? "ascending" : "descending");
      QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, title);
      EXPECT_EQ(f.list.sort_column(), c.column);
      EXPECT_EQ(f.list.sort_ascending(), ascending);
      std::vector<int> want = c.ascending;
      if (!ascending)
        std::reverse(want.begin(), want.end());
      const std::vector<int> initial_checks = {0, 1, 1, 0};
      for (int v = 0; v < 4; v++) {
        const int src = f.list.source_row(v);
        EXPECT_EQ(src, want[(size_t)v]) << "view row " << v;
        const QModelIndex shown = f.list.sort_proxy()->index(v, 0);
        EXPECT_EQ(f.list.sort_proxy()->index(v, c.column).data().toString(), c.texts[(size_t)src]);
        EXPECT_EQ(shown.data(identity_role).toInt(), 100 + src);
        EXPECT_EQ(shown.data(check_role).toInt(), initial_checks[(size_t)src]);
      }
    }
    // A click on the top row's box toggles the row shown there, whatever its source row.
    QSignalSpy toggled(&f.list, &CListCtrlEx::checkToggled);
    const int top_src = f.list.source_row(0);
    const int before = f.list.GetCheck(top_src);
    QTest::mouseClick(f.list.viewport(), Qt::LeftButton, {}, f.row(0).topLeft() + QPoint(5, 12));
    EXPECT_EQ(f.list.GetCheck(top_src), 1 - before);
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_EQ(toggled.at(0).at(0).toInt(), top_src);
    EXPECT_EQ(f.list.GetItemData(top_src).toInt(), 100 + top_src);
  }
}

TEST(ListCtrl, DoubleClickNamesTheSourceRow) {
  list_fixture f(3);
  f.list.sort_by_column_click(0);
  f.list.sort_by_column_click(0); // descending: row 2 on top
  QSignalSpy dbl(&f.list, &CListCtrlEx::rowDoubleClicked);
  // A double click: press and release, then the second press.
  QTest::mouseClick(f.list.viewport(), Qt::LeftButton, {}, f.row(0).center());
  QTest::mouseDClick(f.list.viewport(), Qt::LeftButton, {}, f.row(0).center());
  ASSERT_GE(dbl.count(), 1);
  EXPECT_EQ(dbl.last().at(0).toInt(), 2);
}
