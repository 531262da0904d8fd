// Start-up: the missing resource file, the edition and the links read from the settings files, the
// welcome window and then the main window, and the welcome window's own controls and timer.
#include "test_main_support.h"

#include "report/usage_event.h"
#include "ui/app/kovrinta_app.h"
#include "ui/app/label_style.h"
#include "ui/front/front_dlg.h"
#include "ui/main_dlg/kovrinta_dlg.h"
#include "ui/main_dlg/welcome_dlg.h"
#include "ui/skin/render_manager.h"
#include "ui/skin/skin_message.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <cstring>

namespace {

// Writes config.ini (the 40-byte record with this edition) and kovrinta.ini into a folder.
void write_settings(const QString &dir, const char *edition, const QByteArray &links) {
  // Zero filling supplies the terminators: "100" takes bytes 0 to 2, byte 3 stays zero, and "001"
  // takes bytes 4 to 6. A longer edition would run into the second code.
  QByteArray record(40, '\0');
  std::memcpy(record.data(), edition, std::strlen(edition));
  std::memcpy(record.data() + 4, "001", 3);
  QFile c(QDir(dir).filePath("config.ini"));
  // A failed ASSERT here leaves only this helper, so the calling test still runs on. Both files
  // are closed, and so flushed, when the helper returns.
  ASSERT_TRUE(c.open(QIODevice::WriteOnly));
  c.write(record);
  QFile k(QDir(dir).filePath("kovrinta.ini"));
  ASSERT_TRUE(k.open(QIODevice::WriteOnly));
  k.write(links);
}

TEST(AppStart, MissingResourceFileEndsWithTheNoticeAndNoWindow) {
  CRenderManager *rm = CRenderManager::GetInstance();
  // The render manager is one shared instance, so its folder is kept here and put back before the
  // checks. An ASSERT that ends the test early then can't leave later tests on the empty folder.
  const QString work = rm->GetWorkDirectory();
  QTemporaryDir empty;
  rm->SetWorkDirectory(empty.path());
  skin_message_capture boxes;
  CKovrintaApp app(empty.path());
  int windows = 0;
  // The comma expression counts the window and then returns 0, so any window that is run shows up
  // in the count.
  app.run_window = [&](QDialog &) { return ++windows, 0; };
  const int code = app.InitInstance();
  rm->SetWorkDirectory(work);
  EXPECT_NE(code, 0);
  EXPECT_EQ(windows, 0);
  ASSERT_EQ(boxes.boxes().size(), 1);
  EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("加载皮肤资源模块Q7ZR_Res.dll失败"));
  EXPECT_TRUE(boxes.boxes()[0].caption.isEmpty());
  EXPECT_EQ(boxes.boxes()[0].type, (unsigned)SKIN_MB_OK);
}

TEST(AppStart, WelcomeThenMainWindowOfTheEdition) {
  const struct {
    const char *edition;
    const char *title;
    bool disk_page_first;
  } cases[] = {{"100", "沃岚数据恢复软件", false}, {"110", "沃岚U盘数据恢复软件", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.edition);
    QTemporaryDir dir;
    // One link has spaces around its equals sign and the other has none; both must come back
    // without surrounding spaces.
    write_settings(dir.path(), c.edition,
                   "usage_server=\ntutorial_url = https://help.example.org/\nsupport_url=http://chat.example.org/x\n");
    fake_devices devices;
    CKovrintaApp app(dir.path());
    QStringList seen;
    // The hook takes the place of running each window. It reads the labels while the window
    // exists, and the order of the list proves that the welcome window comes first.
    app.run_window = [&](QDialog &window) {
      if (auto *welcome = qobject_cast<CWelComeDlg *>(&window)) {
        seen << "welcome:" + welcome->control_as<QLabel>(1037)->text();
      } else if (auto *main = qobject_cast<CKovrintaDlg *>(&window)) {
        seen << "main:" + main->control_as<QLabel>(1026)->text();
        // isHidden reads the page's own state. isVisible would be false for both pages whenever
        // the main window itself is not on screen.
        EXPECT_EQ(main->disk_page()->isHidden(), !c.disk_page_first);
        EXPECT_EQ(main->front_page()->isHidden(), c.disk_page_first);
      }
      return 0;
    };
    EXPECT_EQ(app.InitInstance(), 0);
    const QString title = QString::fromUtf8(c.title);
    EXPECT_EQ(seen, QStringList({"welcome:" + title, "main:" + title}));
    EXPECT_EQ(app.settings().removable_edition, c.disk_page_first);
    EXPECT_EQ(app.settings().tutorial_url, "https://help.example.org/");
    EXPECT_EQ(app.settings().support_url, "http://chat.example.org/x");
  }
}

TEST(AppStart, MissingSettingsAreCreatedWithTheStandardEditionAndNoLinks) {
  QTemporaryDir dir;
  // The folder starts empty, so the 40 bytes found below were written by this call, the same size
  // as the record in write_settings.
  const app_settings s = load_app_settings_from(QFile::encodeName(dir.path()).toStdString());
  EXPECT_FALSE(s.removable_edition);
  EXPECT_EQ(s.title_text, "沃岚数据恢复软件");
  EXPECT_EQ(s.tutorial_url, "");
  EXPECT_EQ(s.support_url, "");
  EXPECT_EQ(QFile(QDir(dir.path()).filePath("config.ini")).size(), 40);
}

TEST(WelcomeWindow, LabelsBandAndClosingOnTheFirstTick) {
  app_settings s = settings_from_codes(install_settings{"100", "001"});
  CWelComeDlg w(s);
  // The third label is white text at rows 220 to 249, readable only because the red band checked
  // below starts at row 200.
  const struct {
    int id;
    QRect place;
    const char *text;
    int points;
    COLORREF colour;
    bool opaque;
  } cases[] = {
      {1037, {100, 70, 600, 40}, "沃岚数据恢复软件", 21, RGB(49, 49, 49), true},
      {1038, {30, 130, 600, 30}, "拥有百万用户、口碑超赞的数据恢复软件", 12, RGB(255, 0, 0), false},
      {1039, {100, 220, 600, 30}, "正在读取磁盘信息，请稍等...", 10, RGB(255, 255, 255), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.id);
    auto *label = w.control_as<QLabel>(c.id);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->geometry(), c.place);
    EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
    const label_style st = label_style_of(label);
    EXPECT_EQ(st.points, c.points);
    EXPECT_EQ(st.text, c.colour);
    EXPECT_EQ(st.spacing, 2);
    EXPECT_EQ(st.opaque_white, c.opaque);
  }
  const QImage img = w.grab().toImage();
  // Column 5 lies left of all three labels, so only the background is sampled. Rows 199 and 200
  // pin the exact edge of the band.
  EXPECT_EQ(img.pixelColor(5, 199), QColor(Qt::white));
  EXPECT_EQ(img.pixelColor(5, 200), QColor(186, 7, 15));
  EXPECT_EQ(img.pixelColor(img.width() - 5, img.height() - 5), QColor(186, 7, 15));

  // The first tick sets the usage reports' identity and closes the window.
  usage_set_identity(usage_identity());
  w.set_tick_ms(20);
  w.show();
  EXPECT_TRUE(w.isVisible());
  // The timer needs a running event loop, which this macro provides while it waits. The limit of
  // 3000 ms leaves ample room for a 20 ms tick.
  QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 3000);
  EXPECT_TRUE(w.identity_set());
  EXPECT_EQ(w.result(), QDialog::Accepted);
  // The identity was reset before the window was shown, so a filled sessid must come from the
  // tick.
  const usage_identity id = usage_get_identity();
  EXPECT_FALSE(id.sessid.empty());
  EXPECT_EQ(id.vfrom, "100624001");
}

} // namespace
