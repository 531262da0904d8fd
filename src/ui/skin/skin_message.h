// Message boxes of the windows. Every notice and question goes through skin_message_box, so that
// tests can answer it through a hook instead of a modal box.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// Buttons (low nibble) and icon (next nibble) of a box, combined with |.
enum : unsigned {
  SKIN_MB_OK = 0x00,
  SKIN_MB_OKCANCEL = 0x01,
  SKIN_MB_YESNO = 0x04,
  SKIN_MB_ICONERROR = 0x10,
  SKIN_MB_ICONQUESTION = 0x20,
  SKIN_MB_ICONWARNING = 0x30,
  SKIN_MB_ICONINFORMATION = 0x40,
};

// Answers.
enum : int { SKIN_IDOK = 1, SKIN_IDCANCEL = 2, SKIN_IDYES = 6, SKIN_IDNO = 7 };

// Shows text in a modal box over parent (caption empty: a box without title text) and returns the
// button chosen; closing the box answers Cancel (No for a yes/no box, OK for an OK box).
int skin_message_box(QWidget *parent, const QString &text, const QString &caption = QString(),
                     unsigned type = SKIN_MB_OK);

// A hook that replaces the box: it gets the same arguments and returns the answer. Returns the hook
// it replaces; an empty hook brings the box back.
using skin_message_hook = std::function<int(QWidget *parent, const QString &text, const QString &caption, unsigned type)>;
skin_message_hook set_skin_message_hook(skin_message_hook hook);

// For tests: while it lives every box is recorded and answered with `answer`.
class skin_message_capture {
public:
  explicit skin_message_capture(int answer = SKIN_IDOK);
  ~skin_message_capture();
  skin_message_capture(const skin_message_capture &) = delete;
  skin_message_capture &operator=(const skin_message_capture &) = delete;

  struct box {
    QString text, caption;
    unsigned type;
  };
  const QList<box> &boxes() const { return boxes_; }
  QStringList texts() const;
  void set_answer(int answer) { answer_ = answer; }

private:
  QList<box> boxes_;
  int answer_;
  skin_message_hook previous_;
};
