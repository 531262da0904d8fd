// Message boxes of the windows, with the test hook.
#include "ui/skin/skin_message.h"

#include "ui/skin/render_manager.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

// Shows a modal message box described by a bit-coded type and returns the id of the chosen button,
// or hands the request to an installed hook instead. The single hook is shared by the whole
// process and created on first use. A capture object installs itself as the hook, records each box
// with a fixed answer and puts the former hook back when destroyed, so nested captures must end in
// reverse order.
skin_message_hook &current_hook() {
  static skin_message_hook hook;
  return hook;
}

} // namespace

int skin_message_box(QWidget *parent, const QString &text, const QString &caption, unsigned type) {
  if (current_hook())
    return current_hook()(parent, text, caption, type);
  QMessageBox box(parent);
  box.setFont(CRenderManager::GetInstance()->DefaultFont());
  box.setWindowTitle(caption);
  box.setText(text);
  // Icon and buttons occupy separate groups of four bits, so they combine freely; an unknown icon
  // value shows none.
  switch (type & 0xF0) {
  case SKIN_MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
  case SKIN_MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
  case SKIN_MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
  case SKIN_MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
  default: break;
  }
  switch (type & 0x0F) {
  case SKIN_MB_OKCANCEL: {
    QPushButton *ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel);
    box.exec();
    // Escape or closing the box counts as the escape button, so anything but OK gives cancel.
    return box.clickedButton() == ok ? SKIN_IDOK : SKIN_IDCANCEL;
  }
  case SKIN_MB_YESNO: {
    QPushButton *yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes ? SKIN_IDYES : SKIN_IDNO;
  }
  default: {
    QPushButton *ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    // The only button also serves as the escape button, so the box can be closed from the
    // keyboard.
    box.setEscapeButton(ok);
    box.exec();
    return SKIN_IDOK;
  }
  }
}

skin_message_hook set_skin_message_hook(skin_message_hook hook) {
  // The former hook is handed to the caller, who can restore it later; an empty hook brings the
  // real boxes back.
  skin_message_hook old = std::move(current_hook());
  current_hook() = std::move(hook);
  return old;
}

skin_message_capture::skin_message_capture(int answer) : answer_(answer) {
  // The hook holds this object's address, so the capture must stay in place while installed.
  previous_ = set_skin_message_hook([this](QWidget *, const QString &text, const QString &caption, unsigned type) {
    boxes_.append(box{text, caption, type});
    return answer_;
  });
}

skin_message_capture::~skin_message_capture() { set_skin_message_hook(std::move(previous_)); }

QStringList skin_message_capture::texts() const {
  QStringList t;
  for (const box &b : boxes_)
    t << b.text;
  return t;
}
