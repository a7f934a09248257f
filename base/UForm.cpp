#include "base/UForm.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "base/UFonts.h"
#include "base/UPalette.h"
#include "base/UWidgets.h"

namespace tessora {

TForm::TForm(Workspace_State& ws, Text_Table& texts, App_Services& services, QWidget* parent)
    : QDialog(parent), WS(ws), Texts(texts), Services(services) {
  Apply_Window_Style(this);
  setModal(true);
  // Fixed border with only the close box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
}

void TForm::Set_Client_Size(int width, int height) {
  setFixedSize(width, height);
  if (Button_Bar) Button_Bar->setGeometry(0, height - 40, width, 40);
}

void TForm::Create_Title_Panel(QLabel*& code, QLabel*& desc) {
  code = Plain_Label(this);
  code->setObjectName(QStringLiteral("L_SW_Code"));
  code->setFont(Window_Font(32));
  Set_Text_Colour(code, Grey_Colour());
  code->move(16, 8);
  desc = Plain_Label(this);
  desc->setObjectName(QStringLiteral("L_SW_Desc"));
  desc->setFont(Window_Font(11, true));
  Set_Text_Colour(desc, Grey_Colour());
  desc->move(16, 42);
}

QWidget* TForm::Create_Button_Bar() {
  Button_Bar = new QWidget(this);
  Button_Bar->setObjectName(QStringLiteral("Button_Bar"));
  Button_Bar->setGeometry(0, height() - 40, width(), 40);
  return Button_Bar;
}

void TForm::Error(const QString& text) {
  if (Services.Messages) Services.Messages->Show_Error(this, text);
}

bool TForm::Ask(const QString& text) { return Services.Messages && Services.Messages->Ask_Yes_No(this, text); }

void Centre_On_Screen(QWidget* window) {
  if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
    QRect avail = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    window->move(avail.center() - QPoint(frame.width() / 2, frame.height() / 2));
  }
}

void TForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Centre_On_Screen(this);
}

void TForm::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();  // no default or cancel button
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

}  // namespace tessora
