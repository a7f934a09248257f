#pragma once
#include <string>
#include <vector>

#include <QListWidget>

#include "base/UForm.h"
#include "base/UWidgets.h"

namespace tessora {

// Open Configuration: lists the configuration folders and returns the chosen name.
class TFOpenConf : public TForm {
  Q_OBJECT
 public:
  TFOpenConf(Workspace_State& ws, Text_Table& texts, App_Services& services, QWidget* parent = nullptr);

  void Set_Lang() override;
  void Load_Existing_Configuration();
  int Search_Open_Conf(const std::string& snc) const;
  void ListBox1Click();
  // OK: closes with the chosen name, unless that folder's name cannot be
  // kept as it is (not UTF-8): then it says so and stays open.
  void Btn_OKClick();

  std::vector<std::string> SL;  // configuration names found at the last showing
  std::string Name_Conf;        // the chosen name, read by the main window after OK

  QLabel* L_SW_Code = nullptr;
  QLabel* L_SW_Desc = nullptr;
  QLabel* Label1 = nullptr;
  QListWidget* ListBox1 = nullptr;
  TLbButton* Btn_OK = nullptr;
  TLbButton* Btn_Cancel = nullptr;

 protected:
  void FormCreate();
  void FormShow();
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace tessora
