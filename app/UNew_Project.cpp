/*
 * Asks for a configuration name and reports how creating it went. The constructor builds the
 * controls and ends in FormCreate, which sets the size and calls Set_Lang for the texts; Set_Lang
 * can run again later to change the language. Showing the dialog empties the field, and OK or
 * Enter passes the name to Create_Project_Folder. The dialog is accepted only on success.
 */
#include "app/UNew_Project.h"

#include <QStyle>

#include "base/Added_Texts.h"
#include "base/Projects.h"
#include "base/UIcons.h"

namespace tessora {

TFNew_Project::TFNew_Project(Workspace_State& ws, Text_Table& texts, App_Services& services, QWidget* parent)
    : TForm(ws, texts, services, parent) {
  setObjectName(QStringLiteral("TFNew_Project"));
  // Sets the two label pointers, which FormCreate then uses.
  Create_Title_Panel(L_SW_Code, L_SW_Desc);
  Label1 = Plain_Label(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->move(16, 70);
  E_New_Proj = new QLineEdit(this);
  E_New_Proj->setObjectName(QStringLiteral("E_New_Proj"));
  E_New_Proj->setGeometry(16, 94, 297, 21);
  Create_Button_Bar();
  Btn_OK = new TLbButton(Button_Bar, Picture(QStringLiteral("ok")));
  Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
  Btn_OK->setGeometry(85, 6, 110, 28);
  Btn_Cancel = new TLbButton(Button_Bar, Picture(QStringLiteral("cancel")));
  Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
  Btn_Cancel->setGeometry(203, 6, 110, 28);
  connect(Btn_OK, &QToolButton::clicked, this, &TFNew_Project::Btn_OKClick);
  connect(Btn_Cancel, &QToolButton::clicked, this, &QDialog::reject);
  // Enter in the name field acts exactly as OK.
  connect(E_New_Proj, &QLineEdit::returnPressed, this, &TFNew_Project::Btn_OKClick);
  // Comes last because it and Set_Lang write to the controls made above.
  FormCreate();
}

void TFNew_Project::FormCreate() {
  L_SW_Code->setText(Q(WS.SW_Code));
  L_SW_Code->adjustSize();
  Set_Client_Size(331, 162);
  Set_Lang();
}

void TFNew_Project::Set_Lang() {
  setWindowTitle(T(100));
  L_SW_Desc->setText(T(101));
  L_SW_Desc->adjustSize();
  Label1->setText(T(102));
  Label1->adjustSize();
  Btn_OK->setText(T(103));
  Btn_Cancel->setText(T(104));
  E_New_Proj->setToolTip(T(108));
  E_New_Proj->setAccessibleName(T(102));  // what its caption asks for
  Btn_OK->Set_Hint(T(109));
  Btn_Cancel->Set_Hint(T(110));
}

void TFNew_Project::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  FormShow();
}

// The same dialog object can be shown more than once, so a name typed earlier is cleared here.
void TFNew_Project::FormShow() {
  E_New_Proj->clear();
  if (E_New_Proj->isEnabled()) E_New_Proj->setFocus();
}

// A failure returns without closing, so the typed name stays in the field to be corrected.
void TFNew_Project::Btn_OKClick() {
  // Only the Not_Created case reads this; when it is empty, that message is text 105 alone.
  std::string reason;
  switch (Create_Project_Folder(WS, S(E_New_Proj->text()), &reason)) {
    case New_Project_Result::Empty_Name:
      Error(T(107));
      return;
    case New_Project_Result::Already_Exists:
      Error(T(106));
      return;
    case New_Project_Result::Not_Created:
      // The system's reason (no permission, disk full, an I/O error) on a line of its own.
      Error(reason.empty() ? T(105) : T(105) + QLatin1Char('\n') + Q(reason));
      return;
    case New_Project_Result::Name_Not_Portable:
      Error(T(105) + QLatin1Char('\n') + T(kText_Name_Not_Portable));
      return;
    case New_Project_Result::Created:
      accept();
      return;
  }
}

}  // namespace tessora
