#pragma once
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

#include "base/Text_Table.h"
#include "base/UServices.h"
#include "base/Workspace_State.h"

class QPainter;

namespace tessora {

// Shared look of every window: background RGB 248, 247, 237, Verdana 11 px
// (DejaVu Sans where Verdana is not installed).
QColor Window_Colour();
QColor Grey_Colour();
QFont Window_Font(int pixel_size = 11, bool bold = false);
void Apply_Window_Style(QWidget* window);
QString Q(const std::string& utf8);

// Every palette role a window shows (window, texts, edit fields, buttons,
// selection, disabled texts, hints, links, frame shades), in the common look,
// so that a window looks the same under any system theme.
QPalette Window_Palette();
// A control's own text colour (grey captions, red or green results).
void Set_Text_Colour(QWidget* control, const QColor& colour);
// One of the program's own pictures (":/pictures/<name>.svg"), drawn from its
// SVG at every size and scale (a disabled button's picture greyed). The SVG is
// read and parsed once, when the picture is first drawn; the icon is created
// once per run and shared by every window.
QIcon Picture(const QString& name);
std::string S(const QString& text);
// Centres a window, title bar and frame included, in the available area of the
// screen it stands on (the primary screen when it stands on none).
void Centre_On_Screen(QWidget* window);

// A box with a 1-pixel border and rounded corners, filled with `fill` unless
// that is invalid (a frame only): the edges, corner arcs and antialiasing of
// the toolkit's style-sheet boxes, pixel for pixel.
void Draw_Rounded_Box(QPainter& p, const QRect& rect, const QColor& border, const QColor& fill, qreal radius);

// Flat picture button with an icon, an optional caption and a hint (tooltip).
// It draws its own frame and background (a light box with rounded corners that
// darkens under the mouse and when pressed, a dark border while it has the
// focus) and lays out its picture and caption with the toolkit's common tool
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

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool Frameless = false;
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
class TClickLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TClickLabel(QWidget* parent = nullptr) : QLabel(parent) { setTextFormat(Qt::PlainText); }
  TClickLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
  }
 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// Base of every modal window: created once, hidden between showings, centred
// on the screen when shown. Its texts come from Text_Table through Set_Lang.
class TForm : public QDialog {
  Q_OBJECT
 public:
  TForm(Workspace_State& ws, Text_Table& texts, App_Services& services, QWidget* parent = nullptr);

  // Puts the texts of Text_Table on the window's controls.
  virtual void Set_Lang() {}

  // Fixed client size.
  void Set_Client_Size(int width, int height);

  Workspace_State& WS;
  Text_Table& Texts;
  App_Services& Services;

 protected:
  QString T(int index) const { return Q(Texts[index]); }
  // Title panel across the top (69 high): SW_Code large and grey at 16, 8, a
  // bold grey description at 16, 42.
  void Create_Title_Panel(QLabel*& code, QLabel*& desc);
  // Button bar across the bottom, 40 high; controls placed in it use its coordinates.
  QWidget* Create_Button_Bar();
  void Error(const QString& text);
  bool Ask(const QString& text);
  void showEvent(QShowEvent* event) override;
  // Enter and Escape have no meaning of their own in these windows.
  void keyPressEvent(QKeyEvent* event) override;

  QWidget* Button_Bar = nullptr;
};

}  // namespace tessora
