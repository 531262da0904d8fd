// The welcome window and the about box.
#include "ui/main_dlg/welcome_dlg.h"

#include "report/usage_identity.h"
#include "ui/app/label_style.h"
#include "ui/skin/render_manager.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

CWelComeDlg::CWelComeDlg(const app_settings &settings, QWidget *parent)
    : CSkinDialog(TEMPLATE, QStringLiteral("Kovrinta_Resource/wel/Welcome.xml"), parent), settings_(settings) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  build_from_layout();
  setWindowTitle(QString::fromUtf8(settings_.title_text.c_str()));
  const struct {
    int id;
    QRect place;
    label_style style;
    QString text;
  } labels[] = {
      {1037, QRect(100, 70, 600, 40), {21, RGB(49, 49, 49), true}, QString::fromUtf8(settings_.title_text.c_str())},
      {1038, QRect(30, 130, 600, 30), {12, RGB(255, 0, 0)}, QStringLiteral("拥有百万用户、口碑超赞的数据恢复软件")},
      {1039, QRect(100, 220, 600, 30), {10, RGB(255, 255, 255)}, QStringLiteral("正在读取磁盘信息，请稍等...")},
  };
  // An id the layout does not have is skipped, so the other labels still get their place, style
  // and text.
  for (const auto &l : labels) {
    if (auto *label = control_as<QLabel>(l.id)) {
      label->setGeometry(l.place);
      apply_label_style(label, l.style);
      label->setText(l.text);
    }
  }
  SetExtrude(true);
}

// Starts the timer on showing rather than in the constructor, so the window is up before the
// set-up work runs. Another show starts nothing while the timer runs or once the identity is set.
void CWelComeDlg::showEvent(QShowEvent *event) {
  CSkinDialog::showEvent(event);
  if (!timer_.isActive() && !identity_set_)
    timer_.start(tick_ms_, this);
}

void CWelComeDlg::timerEvent(QTimerEvent *event) {
  if (event->timerId() != timer_.timerId()) {
    CSkinDialog::timerEvent(event);
    return;
  }
  // Stopped first, because the timer would otherwise repeat; usage_init thus runs for one tick
  // only. identity_set_ is stored before accept ends the dialog.
  timer_.stop();
  usage_init(settings_.codes, settings_.directory.c_str());
  identity_set_ = true;
  accept();
}

void CWelComeDlg::paint_background(QPainter &painter, int width, int height) {
  // The band from y 200 down lies behind the white label placed at y 220, so moving either one
  // means moving the other.
  CRenderManager::GetInstance()->DrawColor(painter, QRect(0, 200, width, height - 200), RGB(186, 7, 15));
}

// Builds the box from plain Qt widgets and layouts. The widgets are children of the box and are
// freed with it, so it may live on the stack, as the main window's show_about does.
CAboutDlg::CAboutDlg(QWidget *parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("关于 Kovrinta"));
  setObjectName(QStringLiteral("about"));
  auto *icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("icon"));
  icon->setPixmap(CRenderManager::GetInstance()->Image(QStringLiteral("Kovrinta_Resource/main_frame/logo.svg"), QSize(36, 36)));
  icon->setAlignment(Qt::AlignTop);
  auto *name = new QLabel(QStringLiteral("Kovrinta，1.0 版"), this);
  name->setObjectName(QStringLiteral("name"));
  auto *line = new QLabel(QStringLiteral("沃岚数据恢复：找回误删、格式化和分区丢失的文件"), this);
  line->setObjectName(QStringLiteral("line"));
  auto *ok = new QPushButton(QStringLiteral("确定"), this);
  ok->setObjectName(QStringLiteral("ok"));
  // Enter presses this button, which closes the box.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto *texts = new QVBoxLayout;
  texts->addWidget(name);
  texts->addWidget(line);
  auto *top = new QHBoxLayout;
  top->addWidget(icon);
  top->addSpacing(12);
  top->addLayout(texts, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  // Made on the dialog itself, so it becomes the top layout and takes ownership of the nested ones
  // added to it.
  auto *all = new QVBoxLayout(this);
  all->setContentsMargins(18, 18, 18, 14);
  all->addLayout(top);
  all->addSpacing(10);
  all->addLayout(buttons);
  // Read once the layouts are complete, since the hint comes from them. The width is at least 360
  // and the 0 leaves the height alone: a hint of 300 by 110 gives 360 by 110.
  setFixedSize(sizeHint().expandedTo(QSize(360, 0)));
}
