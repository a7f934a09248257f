#pragma once
#include <functional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QTabWidget>

#include "base/Http_Client.h"
#include "base/UForm.h"
#include "base/UWidgets.h"
#include "options/UVersion_Check.h"

namespace tessora {

class TLang_Page;

// Software Options: language, internet use and the automatic version check,
// and two table preferences. The controls hold copies of the settings; only
// OK writes them back into Workspace_State (the main window then writes
// Tessora.xml). Created when first opened, reused for every opening.
class TFSoftOptions : public TForm {
  Q_OBJECT
 public:
  TFSoftOptions(Workspace_State& ws, Text_Table& texts, App_Services& services, QWidget* parent = nullptr);
  ~TFSoftOptions() override;

  void Set_Lang() override;

  // Language page.
  void Create_Lang_List();
  void Update_Lang_Page(int Num_Page);
  void Btn_NextClick(QObject* sender);
  void LangClick(QObject* sender);

  void Update_CheckBox();
  void CB_En_ConClick();
  void Btn_OKClick();

  // The version check with Version_Req: true only when the version service
  // names a valid version newer than this program's. Never throws; every
  // failure gives false. It waits for the reply on the calling thread; the
  // button runs the same check on Version_Job's thread instead.
  bool Check_Version();
  int Conv_Version(const std::string& Ver_str) const;
  // Starts the check; its result shows in LL_Check_Update when it arrives.
  void Btn_Check_UpdateClick();
  void LL_Check_UpdateLinkClick(const QString& link);

  // Hooks into the main window, set where the windows are created:
  // its Change_Language (every window applies its texts again) and the
  // switch of its version-check timer.
  std::function<void()> Change_Language;
  std::function<void()> Switch_Timer_Update;

  // The request Check_Version sends: the maker's version service.
  Http_Request Version_Req;
  TVersion_Check* Version_Job = nullptr;

  int Show_Page = 1;
  std::vector<std::string> SL_Languages;  // installed language files, sorted
  std::string Language_In_Use;            // language chosen in this dialog

  QLabel* L_SW_Code = nullptr;
  QLabel* L_SW_Desc = nullptr;
  QTabWidget* PC_Options = nullptr;
  TLang_Page* TS_Language = nullptr;
  QWidget* TS_Con_Options = nullptr;
  QWidget* TS_Soft_Settings = nullptr;
  QWidget* TS_AdvanceFunctions = nullptr;
  QCheckBox* CB_En_Con = nullptr;
  QCheckBox* CB_Update = nullptr;
  TLbButton* Btn_Check_Update = nullptr;
  QLabel* LL_Check_Update = nullptr;
  QCheckBox* CB_Soft_Set_Jump_Table = nullptr;
  QCheckBox* CB_DoubleClick_Auto_Size = nullptr;
  TLbButton* Btn_OK = nullptr;
  TLbButton* Btn_Cancel = nullptr;

  // Number of language pages: the list's length divided by six, rounded up.
  int Pages() const;

 protected:
  void FormCreate();
  void FormShow();
  void showEvent(QShowEvent* event) override;

 private:
  QString Page_Text(int page) const;
};

}  // namespace tessora
