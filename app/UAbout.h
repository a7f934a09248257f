#pragma once
#include "base/UForm.h"
#include "base/UWidgets.h"

namespace tessora {

// About window: fixed texts (it takes nothing from Text_Table).
class TFAbout : public TForm {
  Q_OBJECT
 public:
  TFAbout(Workspace_State& ws, Text_Table& texts, App_Services& services, QWidget* parent = nullptr);

  void Open_Home_Page();

  TClickLabel* Image1 = nullptr;
  QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label6 = nullptr, *Label8 = nullptr;
  QLabel *Label9 = nullptr, *Label10 = nullptr, *Label12 = nullptr;
  TClickLabel* Label4 = nullptr;
  TLbButton* Btn_OK = nullptr;

 protected:
  void FormShow();
  void showEvent(QShowEvent* event) override;
};

// The maker's logo, drawn rather than loaded.
QPixmap Maker_Logo(int size);

}  // namespace tessora
