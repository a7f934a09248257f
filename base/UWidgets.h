#pragma once
#include <QAccessible>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QToolButton>

namespace tessora {

// Flat picture button with an icon, an optional caption and a hint (tooltip).
// It draws its own frame and background (a light box with rounded corners that
// darkens under the mouse and when pressed, a dark border 2 pixels wide while
// it has the focus) and lays out its picture and caption with the toolkit's common tool
// button layout, inside a 1-pixel border and a 4-pixel left padding. It paints
// itself rather than through a style sheet: a style sheet puts the button, and
// every control of a window that carries one, under the toolkit's style-sheet
// style, which makes creating and showing the windows much slower.
class TLbButton : public QToolButton {
  Q_OBJECT
 public:
  explicit TLbButton(QWidget* parent, const QIcon& icon = QIcon(), const QString& caption = QString());
  // The hint shows when the mouse rests on the button; a button without a
  // caption (a picture only) is also named by it for screen readers, which
  // otherwise name a button by its caption.
  void Set_Hint(const QString& hint) {
    setToolTip(hint);
    if (text().isEmpty()) setAccessibleName(hint);
  }
  // The icon stands right of the caption instead of left.
  void Set_Icon_Right(bool right);
  // No frame, no background, no padding: only the picture (the small expand
  // and collapse buttons on a group box's frame).
  void Set_Frameless();
  // Enter (Return or the keypad's Enter) clicks the focused button, as Space
  // does; off in a window where Enter has no meaning.
  void Set_Enter_Clicks(bool clicks) { Enter_Clicks = clicks; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool Frameless = false;
  bool Enter_Clicks = true;
};

// A rectangle outline of one colour with nothing inside (the frame around
// the main window's configuration lines).
class TShape : public QFrame {
  Q_OBJECT
 public:
  TShape(QWidget* parent, const QColor& pen) : QFrame(parent), Pen(pen) {}

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor Pen;
};

// A label that shows its text as it is: texts come from language files that
// users pass around, and markup in them must never be interpreted (a label
// would otherwise take text that looks like HTML for rich text).
QLabel* Plain_Label(QWidget* parent, const QString& text = QString());

// Hints (tooltips) of every window show their text as it is, too; installed
// once for the whole program by Apply_Window_Style.
void Show_Hints_As_Plain_Text();

// A label that reports clicks (web address labels, pictures); plain text.
// Made a choice (Set_Choice), it is also a control of the keyboard and of
// screen readers: it takes the focus with Tab or a click, draws a focus
// frame, reports a click on Enter, Return and Space, and is served to
// assistive technology as a control of the given role (a link, a list item)
// named by its text, with a press action that clicks it.
class TClickLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TClickLabel(QWidget* parent = nullptr);
  TClickLabel(const QString& text, QWidget* parent);

  void Set_Choice(QAccessible::Role role);
  bool Is_Choice() const { return choice_; }
  QAccessible::Role Choice_Role() const { return role_; }

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool choice_ = false;
  QAccessible::Role role_ = QAccessible::StaticText;
};

// A status line whose changes a screen reader announces: plain text, served
// to assistive technology as a status bar named by its text. Set_Status
// changes the text and tells assistive technology (a change of name and an
// alert), so the result is spoken although the focus stays elsewhere.
class TStatus_Label : public QLabel {
  Q_OBJECT
 public:
  explicit TStatus_Label(QWidget* parent = nullptr);
  void Set_Status(const QString& text);
};

// Serves the program's own controls to assistive technology (TClickLabel
// choices, TStatus_Label, TShape as a group, a frame's line as a separator);
// installed once, by the first such control or window.
void Install_Accessible_Factory();

}  // namespace tessora
