#pragma once
#include <QLineEdit>

#include "base/UForm.h"
#include "base/UWidgets.h"

namespace tessora {

// New Configuration: asks for a name, creates PROJECTS/<name>/bin and makes it active.
class TFNew_Project : public TForm {
  Q_OBJECT
 public:
  TFNew_Project(Workspace_State& ws, Text_Table& texts, App_Services& services, QWidget* parent = nullptr);

  void Set_Lang() override;
  void Btn_OKClick();

  QLabel* L_SW_Code = nullptr;
  QLabel* L_SW_Desc = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* E_New_Proj = nullptr;
  TLbButton* Btn_OK = nullptr;
  TLbButton* Btn_Cancel = nullptr;

 protected:
  void FormCreate();
  void FormShow();
  void showEvent(QShowEvent* event) override;
};

}  // namespace tessora
