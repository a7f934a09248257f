#pragma once
#include <QDialog>
#include <QLabel>

#include "base/Text_Table.h"
#include "base/UServices.h"
#include "base/UText.h"
#include "base/Workspace_State.h"

namespace tessora {

// Centres a window, title bar and frame included, in the available area of the
// screen it stands on (the primary screen when it stands on none).
void Centre_On_Screen(QWidget* window);

// Base of every modal window: created when first opened, then hidden between
// showings, centred on the screen when shown. Its texts come from Text_Table through Set_Lang.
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
