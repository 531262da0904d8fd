// The file-type filter window: its tree over FileType.xml, the first tick, the check rules, OK and
// cancel, drawing, layout and dragging.
#include "control/file_types.h"
#include "ui/ext/ext_dlg.h"
#include "ui/skin/skin_controls.h"
#include "support/fixtures.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <cstring>
#include <set>

#include <gtest/gtest.h>

namespace {

// avi is listed under Video and under Other; the Office category is not the window's.
const char *const types_xml = "<FileType><Graphics><Ext><e>jpg</e><e>png</e><e>gif</e></Ext></Graphics>"
                              "<Document><Ext><e>txt</e></Ext></Document>"
                              "<Video><Ext><e>mp4</e><e>avi</e></Ext></Video>"
                              "<Office><Ext><e>docx</e></Ext></Office>"
                              "<Other><Ext><e>avi</e><e>dat</e></Ext></Other></FileType>";

// Points the category lookups at a FileType.xml (none for null) while it lives.
class types_file {
public:
  // A null xml deletes any file an earlier test left in the scratch folder, so the lookups then
  // point at a path with nothing there. The guard has to exist before the dialog is built, because
  // the tests read the dialog's tree and its chosen set straight after construction.
  explicit types_file(const char *xml) {
    const std::string path = scratch_dir("ext-dlg") + "/FileType.xml";
    if (xml != nullptr)
      write_file_bytes(path, std::vector<uint8_t>(xml, xml + std::strlen(xml)));
    else
      std::remove(path.c_str());
    file_types_use_path(path);
  }
  // Ends the redirection so that the next test does not inherit this path. The file itself stays
  // in the scratch folder, which is why the null case above has to remove it.
  ~types_file() { file_types_use_path(std::string()); }
};

// Takes direct children only, in their order in the tree, so comparing the result also checks the
// order of the extensions.
QStringList texts_of(const QTreeWidgetItem *parent) {
  QStringList out;
  for (int i = 0; i < parent->childCount(); i++)
    out << parent->child(i)->text(0);
  return out;
}

QStringList root_texts(const QTreeWidget *t) {
  QStringList out;
  for (int i = 0; i < t->topLevelItemCount(); i++)
    out << t->topLevelItem(i)->text(0);
  return out;
}

// Every item's check state, depth first.
std::vector<bool> all_checks(const QTreeWidget *t) {
  // A root comes before its own children. The tests only count the entries, so the two vectors are
  // never matched by position.
  std::vector<bool> out;
  // The lambda calls itself, so it needs a named std::function captured by reference; an auto
  // variable could not be used inside its own initializer.
  std::function<void(const QTreeWidgetItem *)> walk = [&](const QTreeWidgetItem *item) {
    out.push_back(item->checkState(0) == Qt::Checked);
    for (int i = 0; i < item->childCount(); i++)
      walk(item->child(i));
  };
  for (int i = 0; i < t->topLevelItemCount(); i++)
    walk(t->topLevelItem(i));
  return out;
}

// A partially checked item counts as not checked here, as it does in all_checks.
bool checked(const QTreeWidgetItem *item) { return item->checkState(0) == Qt::Checked; }

// The order matters: root_index holds positions in this list. The roots at 2, 3 and 4 have no
// category in types_xml and so have no children.
const QStringList seven_roots = {"图像", "文档", "压缩文件", "邮件", "音频", "视频", "其它"};

// These are positions in the tree, not the category numbers that chosen() holds. Video is root 5
// but its extensions carry 6, and Other is root 6 but its extensions carry 0.
enum root_index { GRAPHICS = 0, DOCUMENT = 1, VIDEO = 5, OTHER = 6 };

} // namespace

TEST(ExtDlg, TreeFollowsTheFileAndTheFirstTickChecksEverything) {
  types_file types(types_xml);
  CExtDlg dlg;
  QTreeWidget *t = dlg.tree();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(root_texts(t), seven_roots);
  EXPECT_EQ(texts_of(t->topLevelItem(GRAPHICS)), QStringList({"jpg", "png", "gif"}));
  EXPECT_EQ(texts_of(t->topLevelItem(DOCUMENT)), QStringList({"txt"}));
  EXPECT_EQ(texts_of(t->topLevelItem(2)), QStringList());
  EXPECT_EQ(texts_of(t->topLevelItem(VIDEO)), QStringList({"mp4", "avi"}));
  EXPECT_EQ(texts_of(t->topLevelItem(OTHER)), QStringList({"avi", "dat"}));
  // docx is Office's only: not in the window. avi is shown twice and keeps the later category.
  const std::map<std::string, int> every = {{"jpg", 1}, {"png", 1}, {"gif", 1}, {"txt", 2},
                                            {"mp4", 6}, {"avi", 0}, {"dat", 0}};
  // The tree has eight leaves but the map has seven keys, because both avi leaves share one entry.
  // Video would give it 6, and Other, coming later, leaves it at 0.
  EXPECT_EQ(dlg.chosen(), every);
  EXPECT_EQ(dlg.changed(), 0);
  EXPECT_EQ(t->visualItemRect(t->topLevelItem(0)).height(), CExtDlg::ITEM_HEIGHT);

  // Unchecked until the timer's first tick, which checks every item once.
  const std::vector<bool> checks = all_checks(t);
  // The chosen set is already full at this point although no box is checked, so it is filled from
  // the file and not from the check states.
  EXPECT_EQ(std::count(checks.begin(), checks.end(), true), 0);
  EXPECT_TRUE(dlg.first_tick_pending());
  // Waiting here runs the event loop, which the real timer needs in order to fire. Other tests
  // call on_timer() themselves and so skip the wait.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg.first_tick_pending(); }, 3000));
  const std::vector<bool> after = all_checks(t);
  EXPECT_EQ((size_t)std::count(after.begin(), after.end(), true), after.size());
  // Set on the item directly, not through on_check_click, so no check rule runs. If a later tick
  // checked everything again, this box would come back checked.
  t->topLevelItem(GRAPHICS)->setCheckState(0, Qt::Unchecked);
  dlg.on_timer(); // later ticks change nothing
  EXPECT_FALSE(checked(t->topLevelItem(GRAPHICS)));
}

TEST(ExtDlg, CheckRulesAndWhatOkLeavesInTheSet) {
  types_file types(types_xml);
  struct click {
    int root, child; // child -1: the root itself
  };
  struct {
    const char *what;
    std::vector<click> clicks;
    std::set<std::string> removed;
    std::vector<bool> roots_checked; // Graphics, Video, Other
  } const cases[] = {
      {"video root unchecks its extensions", {{VIDEO, -1}}, {"mp4", "avi"}, {true, false, true}},
      {"one extension leaves the root checked", {{GRAPHICS, 1}}, {"png"}, {true, true, true}},
      {"the last checked child takes its root along", {{VIDEO, 0}, {VIDEO, 1}}, {"mp4", "avi"}, {true, false, true}},
      // The root stays unchecked while another child keeps the old state.
      {"one child checked again", {{VIDEO, -1}, {VIDEO, 0}}, {"avi"}, {true, false, true}},
      {"both children checked again", {{VIDEO, -1}, {VIDEO, 0}, {VIDEO, 1}}, {}, {true, true, true}},
      {"a root checked again checks its children", {{GRAPHICS, 0}, {GRAPHICS, -1}, {GRAPHICS, -1}}, {}, {true, true, true}},
      // avi is left out once it is unchecked anywhere.
      {"an extension shown twice", {{OTHER, 0}}, {"avi"}, {true, true, true}},
  };
  // Each case needs its own dialog, since on_ok() closes it and removes entries from its set.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    CExtDlg dlg;
    // Checks every item, so the first click on any item in a case unchecks it.
    dlg.on_timer();
    QTreeWidget *t = dlg.tree();
    QTreeWidgetItem *last = nullptr;
    // Clicks are toggles applied in order. For "one child checked again", the root click unchecks
    // mp4 and avi, then the click on mp4 checks it again; avi is still unchecked, so the root
    // stays unchecked and only avi is removed.
    for (const click &k : c.clicks) {
      QTreeWidgetItem *root = t->topLevelItem(k.root);
      last = k.child < 0 ? root : root->child(k.child);
      dlg.on_check_click(last);
    }
    EXPECT_EQ(t->currentItem(), last); // the clicked item becomes selected
    EXPECT_EQ(std::vector<bool>({checked(t->topLevelItem(GRAPHICS)), checked(t->topLevelItem(VIDEO)),
                                 checked(t->topLevelItem(OTHER))}),
              c.roots_checked);
    // A copy taken after the clicks but before OK. If a click already took an extension out of the
    // set, it would be absent here too, and the removed set below would come out too small.
    const std::map<std::string, int> before = dlg.chosen();
    dlg.on_ok();
    EXPECT_TRUE(dlg.ok_pressed());
    // OK closes with the same code as cancel, so a caller can tell them apart only by
    // ok_pressed().
    EXPECT_EQ(dlg.result(), CExtDlg::CLOSE_CODE);
    std::set<std::string> removed;
    for (const auto &[ext, n] : before)
      if (dlg.chosen().count(ext) == 0)
        removed.insert(ext);
    EXPECT_EQ(removed, c.removed);
    // A flag and not a count: removing both mp4 and avi still gives 1.
    EXPECT_EQ(dlg.changed(), c.removed.empty() ? 0 : 1);
  }
}

TEST(ExtDlg, CancelAndCloseKeepEveryExtension) {
  types_file types(types_xml);
  struct {
    int button; // 0: the Escape key
    bool ok;
  } const cases[] = {{CExtDlg::IDC_CANCEL, false}, {CExtDlg::IDC_CLOSE, false}, {0, false}, {CExtDlg::IDC_OK, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.button);
    // Both outputs start with values the call must replace. The stale entry has to vanish even on
    // cancel, which shows that the map is replaced and not merged into.
    std::map<std::string, int> filter = {{"stale", 3}};
    int changed = -1;
    // The hook receives the dialog that choose_file_types() creates, so the test can act on it
    // before that call returns.
    const ext_dlg_hook previous = set_ext_dlg_hook([&](CExtDlg &dlg) {
      dlg.on_timer();
      // Gives cancel something to discard; without an unchecked root, OK and cancel would leave
      // the same filter.
      dlg.on_check_click(dlg.tree()->topLevelItem(VIDEO));
      if (c.button == 0)
        QTest::keyClick(&dlg, Qt::Key_Escape);
      else
        QTest::mouseClick(dlg.control(c.button), Qt::LeftButton);
      EXPECT_FALSE(dlg.isVisible());
      EXPECT_EQ(dlg.result(), CExtDlg::CLOSE_CODE);
    });
    const bool ok = choose_file_types(nullptr, filter, changed);
    set_ext_dlg_hook(previous);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(filter.count("stale"), 0u);
    EXPECT_EQ(filter.count("mp4"), c.ok ? 0u : 1u);
    // The file gives seven distinct extensions. OK drops mp4 and avi with the Video root, leaving
    // five.
    EXPECT_EQ(filter.size(), c.ok ? 5u : 7u);
    EXPECT_EQ(changed, c.ok ? 1 : 0);
  }
}

TEST(ExtDlg, MouseOnTheCheckBoxTogglesOnTheTextSelectsOnly) {
  types_file types(types_xml);
  CExtDlg dlg;
  dlg.show();
  dlg.on_timer();
  QTreeWidget *t = dlg.tree();
  QTreeWidgetItem *video = t->topLevelItem(VIDEO);
  // An item under a collapsed parent has no visible rectangle, so both the box lookup and the
  // clicks need the root expanded.
  video->setExpanded(true);
  QApplication::processEvents();
  QTreeWidgetItem *mp4 = video->child(0);
  const QRect box = dlg.check_box_rect(mp4);
  ASSERT_FALSE(box.isEmpty());
  EXPECT_TRUE(t->visualItemRect(mp4).contains(box));
  // The rectangle is where the box is painted: its frame is dark, the row around it is not.
  const QImage shown = t->viewport()->grab().toImage();
  // Counts pixels darker than grey 160. Widget coordinates index the image directly, which holds
  // at a device pixel ratio of 1.
  auto dark_in = [&](const QRect &r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); y++)
      for (int x = r.left(); x <= r.right(); x++)
        n += qGray(shown.pixel(x, y)) < 160;
    return n;
  };
  // More dark pixels than one row of the box can hold, so a single horizontal line would not pass
  // as a frame.
  EXPECT_GT(dark_in(box), box.width());
  EXPECT_EQ(dark_in(box.translated(-box.width() - 2, 0)), 0);

  // The rectangles are in viewport coordinates, so the click goes to the viewport and not to the
  // tree widget.
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, box.center());
  EXPECT_FALSE(checked(mp4));
  EXPECT_TRUE(checked(video)); // avi keeps the old state
  EXPECT_EQ(t->currentItem(), mp4);

  QTreeWidgetItem *avi = video->child(1);
  const QPoint on_text(dlg.check_box_rect(avi).right() + 20, t->visualItemRect(avi).center().y());
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, on_text);
  EXPECT_TRUE(checked(avi));
  EXPECT_EQ(t->currentItem(), avi);
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, dlg.check_box_rect(avi).center());
  EXPECT_FALSE(checked(avi));
  EXPECT_FALSE(checked(video)); // its last checked child went
}

TEST(ExtDlg, WithoutTheFileOnlyTheSevenRoots) {
  types_file types(nullptr);
  CExtDlg dlg;
  dlg.on_timer();
  EXPECT_EQ(root_texts(dlg.tree()), seven_roots);
  for (int i = 0; i < dlg.tree()->topLevelItemCount(); i++)
    EXPECT_EQ(dlg.tree()->topLevelItem(i)->childCount(), 0);
  // A root without children has no extension to take out, so unchecking it and pressing OK still
  // leaves changed() at 0.
  dlg.on_check_click(dlg.tree()->topLevelItem(GRAPHICS));
  dlg.on_ok();
  EXPECT_TRUE(dlg.chosen().empty());
  EXPECT_EQ(dlg.changed(), 0);
}

TEST(ExtDlg, BackgroundAndLayoutFollowTheSize) {
  types_file types(types_xml);
  CExtDlg dlg;
  dlg.show();
  for (const QSize size : {QSize(500, 400), QSize(420, 520)}) {
    dlg.resize(size);
    QApplication::processEvents();
    const int w = size.width(), h = size.height();
    // For 500 x 400 this is a 462 x 295 tree at (20, 52), which leaves 18 pixels on the right and
    // 53 below for the buttons.
    EXPECT_EQ(dlg.tree()->geometry(), QRect(20, 52, w - 38, h - 105));
    const QImage img = dlg.grab().toImage();
    EXPECT_EQ(img.pixelColor(10, h - 10), QColor(245, 245, 245));
    EXPECT_EQ(img.pixelColor(w / 2 + 60, 20), QColor(0, 135, 255));
    EXPECT_EQ(img.pixelColor(10, 32), QColor(245, 245, 245)); // the band is 32 pixels high
    // Points on the one-pixel frame. The last lies on the left edge within the title band, so the
    // frame must be painted over the band.
    for (const QPoint p : {QPoint(0, h / 2), QPoint(w - 1, h / 2), QPoint(w / 2 + 60, 0), QPoint(10, h - 1),
                           QPoint(0, 10)})
      EXPECT_EQ(img.pixelColor(p), QColor(200, 200, 200)) << p.x() << "," << p.y();
    // The white title begins at (40, 10).
    int white = 0, white_left = 0;
    // The search starts ten columns left of the title's expected edge, so text drawn too far left
    // is counted in white_left.
    for (int y = 8; y < 32; y++)
      for (int x = 30; x < 200; x++)
        if (img.pixelColor(x, y) == QColor(Qt::white))
          (x < 40 ? white_left : white)++;
    EXPECT_GT(white, 20);
    EXPECT_EQ(white_left, 0);
    // The buttons stay inside the window, under the tree.
    for (int id : {CExtDlg::IDC_OK, CExtDlg::IDC_CANCEL})
      EXPECT_TRUE(QRect(0, 52 + h - 105, w, 105 - 52).contains(dlg.control(id)->geometry())) << id;
  }
}

TEST(ExtDlg, DraggingTheClientAreaMovesTheWindow) {
  types_file types(types_xml);
  CExtDlg dlg;
  dlg.move(100, 100);
  dlg.show();
  QApplication::processEvents();
  // Read back instead of assuming (100, 100), as the window system may place the window elsewhere.
  const QPoint start = dlg.pos();
  QTest::mousePress(&dlg, Qt::LeftButton, {}, QPoint(200, 15));
  // Built by hand to carry the left button as held while no button changes, as in a real drag. The
  // global point is computed before the window moves.
  QMouseEvent move(QEvent::MouseMove, QPointF(230, 35), dlg.mapToGlobal(QPointF(230, 35)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&dlg, &move);
  // The window has moved by now, so this local point lies elsewhere on the screen; the release
  // must not shift the window again.
  QTest::mouseRelease(&dlg, Qt::LeftButton, {}, QPoint(230, 35));
  EXPECT_EQ(dlg.pos(), start + QPoint(30, 20));
}
