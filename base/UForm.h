#pragma once
#include <QDialog>
#include <QLabel>
#include <QSize>

#include "base/Text_Table.h"
#include "base/UServices.h"
#include "base/UText.h"
#include "base/Workspace_State.h"

class QScrollArea;

namespace tessora {

// Centres a window, title bar and frame included, in the available area of the
// screen it stands on (the primary screen when it stands on none).
void Centre_On_Screen(QWidget* window);
// Moves a window, title bar and frame included, back inside the available
// area when it reaches beyond it (after it grew while shown).
void Keep_On_Screen(QWidget* window);

// Room a window's client area has on the screen it stands on: the screen's
// available area (without panels and docks) less the window's frame. Before
// the window manager has framed the window its frame is not known yet; a
// title bar of kTitle_Bar_Allowance pixels is then assumed.
constexpr int kTitle_Bar_Allowance = 32;
QSize Client_Room(const QWidget* window);

// Base of every modal window: created when first opened, then hidden between
// showings, centred on the screen when shown. Its texts come from Text_Table through Set_Lang.
//
// A window keeps the client size its unit gives it wherever the screen's
// available area holds it. Where it does not (a laptop screen at 125 % or
// 150 %), the window takes the room there is: every control but the button
// bar moves, at the same place, into a scroll area, and the button bar stays
// at the bottom, visible. The controls and their tab order stay as they are;
// the control that takes the focus is scrolled into view.
class TForm : public QDialog {
  Q_OBJECT
 public:
  TForm(Workspace_State& ws, Text_Table& texts, App_Services& services, QWidget* parent = nullptr);

  // Puts the texts of Text_Table on the window's controls.
  virtual void Set_Lang() {}

  // Fixed client size (less where the screen has not the room, see above).
  // `bar_height`, when given, is the button bar's new height.
  void Set_Client_Size(int width, int height, int bar_height = -1);
  // The client size the window has where it fits.
  QSize Client_Size() const { return client_size_; }
  // The scroll area the controls moved into, or null while the window has
  // always fitted its screen.
  QScrollArea* Scroll_Area() const { return scroll_; }
  // Enter and Escape have a meaning in this window (true but in Set Communication).
  bool Enter_And_Escape_Work() const { return !keys_inert_; }

  Workspace_State& WS;
  Text_Table& Texts;
  App_Services& Services;

 protected:
  QString T(int index) const { return Q(Texts[index]); }
  // Title panel across the top (69 high): SW_Code large and grey at 16, 8, a
  // bold grey description at 16, 42.
  void Create_Title_Panel(QLabel*& code, QLabel*& desc);
  // Button bar across the bottom, 40 high unless told otherwise; controls
  // placed in it use its coordinates.
  QWidget* Create_Button_Bar(int height = 40);
  void Error(const QString& text);
  bool Ask(const QString& text);
  void showEvent(QShowEvent* event) override;
  // Enter on a picture button clicks it (the button does that itself);
  // Escape closes the window as Cancel and the close box do.
  void keyPressEvent(QKeyEvent* event) override;
  // Neither Enter nor Escape has a meaning in this window, not even on a
  // focused picture button (Set Communication).
  void Make_Enter_And_Escape_Inert();
  // Sizes the window for the room its screen has (see the class comment).
  void Fit_To_Screen();

  QWidget* Button_Bar = nullptr;

 private:
  void Move_Controls_Into_Scroll_Area();

  QSize client_size_;
  int bar_height_ = 40;
  bool keys_inert_ = false;
  QScrollArea* scroll_ = nullptr;
  QWidget* scroll_content_ = nullptr;
};

}  // namespace tessora
