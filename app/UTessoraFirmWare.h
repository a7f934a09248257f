#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QFrame>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include "base/Text_Table.h"
#include "base/UForm.h"
#include "base/UServices.h"
#include "base/UWidgets.h"
#include "base/Workspace_State.h"
#include "options/UVersion_Check.h"

namespace tessora {

struct Image_Build;
struct Windows;

// The main window: which converter, which configuration, one button per step.
class TFTessoraFirmWare : public QWidget {
  Q_OBJECT
 public:
  // Runs the start-up sequence: folders, settings file, product constants,
  // text table, remembered configuration. `exe_folder` is the program's folder.
  TFTessoraFirmWare(Workspace_State& ws, Text_Table& texts, App_Services& services, const std::string& exe_folder,
                    QWidget* parent = nullptr);
  ~TFTessoraFirmWare() override;

  // The dialogs, each made when first opened (app/UWindows.h).
  void Attach_Windows(Windows* windows) { Dialogs = windows; }
  // The version check of the timer (set where the windows are created). It
  // runs on a thread of its own (Version_Job), never on the window's.
  Version_Check_Function Check_Version;

  void Set_Lang();
  void Change_Language();
  void Btn_Click(QObject* sender);
  bool Create_New_Project();
  bool Open_Project();
  void Update_Device();
  void Set_Files();
  bool Save_Setting();
  // Starts the version check; its result shows or hides the link and re-arms
  // the timer when it arrives.
  void Timer_UpdateTimer();
  void Show_Version_Result(bool newer);
  void LL_UpdateLinkClick(const QString& link);
  void L_VelmoraClick();
  // Enables Timer_Update when internet use and the update check are both allowed.
  void Switch_Timer_Update();
  // A note that is not an error the user must answer (the user's folders in
  // use, a language file not read): one more line of the status line under
  // the steps, and the same line on standard error.
  void Show_Status(const QString& note);
  // A later start of the program with the same settings asked for this
  // window: shown, not minimised, raised and activated, with the dialog open
  // over it, if any, on top.
  void Bring_To_Front();

  Workspace_State& WS;
  Text_Table& Texts;
  App_Services& Services;

  QLabel* L_SW_Code = nullptr;
  QLabel* L_SW_Desc = nullptr;
  QLabel* LL_Update = nullptr;
  TLbButton* Btn_Info = nullptr;
  TLbButton* Btn_Opz = nullptr;
  TLbButton* Btn_Close = nullptr;
  QLabel* L_Begin = nullptr;
  QFrame* Shape2 = nullptr;
  QLabel* L_Name_Conf = nullptr;
  QLabel* L_Name_Conf_L2 = nullptr;
  QLabel* L_Step_1 = nullptr;
  TLbButton* Btn_New = nullptr;
  TLbButton* Btn_Open = nullptr;
  QLabel* L_Step_2 = nullptr;
  TLbButton* Btn_Prm_Gen = nullptr;
  QLabel* L_Step_3 = nullptr;
  TLbButton* Btn_CreateBin = nullptr;
  // Beside Update Device: the commissioning report of the open configuration,
  // a menu of Save as HTML and Save as PDF (Space or Enter opens it).
  TLbButton* Btn_Report = nullptr;
  QMenu* Menu_Report = nullptr;
  QAction* Act_Report_Html = nullptr;
  QAction* Act_Report_Pdf = nullptr;
  void Save_Report_As(bool pdf);
  TClickLabel* L_Velmora = nullptr;
  QFrame* Shape1 = nullptr;
  QLabel* L_Status = nullptr;  // the status line; hidden while it has nothing to say
  QTimer* Timer_Update = nullptr;
  TVersion_Check* Version_Job = nullptr;

  Windows* Dialogs = nullptr;

 protected:
  void FormCreate(const std::string& exe_folder);
  void Show_Configuration_Lines();
  void closeEvent(QCloseEvent* event) override;
  // Centred on the screen when shown, as every window of the program.
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<Image_Build> image_;
};

}  // namespace tessora
