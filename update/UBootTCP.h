#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

#include "base/UForm.h"
#include "base/UServices.h"
#include "base/UWidgets.h"
#include "update/Converter_Check.h"
#include "update/Update_Run.h"
#include "update/Find_Probe.h"
#include "update/Update_Summary.h"

namespace tessora {

class TFFind_Device;

// Update Device: the address page (four address boxes, a ping that must find
// the converter before Next) and the options page (what the updater shall
// write and read back, and Execute, which starts the updater).
class TFBootTCP : public TForm {
  Q_OBJECT
 public:
  TFBootTCP(Workspace_State& ws, Text_Table& texts, App_Services& services, QWidget* parent = nullptr);
  ~TFBootTCP() override;

  void Set_Lang() override;
  void FormShow();
  void LbButton1Click();  // Ping
  void PingReply(int bytes);
  void LbButton2Click();  // Next
  void LbButton4Click();  // Execute

  // The four box texts joined with "." as typed.
  QString Address_Text() const;
  bool Address_Page_Shown() const { return E_IP1->isVisibleTo(this); }

  // State of the ping in progress: 0 no answer yet, 1 the last reply carried
  // data, 2 the last reply carried none (or none came).
  int ping_ = 0;
  // The last ping since the dialog was shown found the converter.
  bool Esegui_Ping = false;
  // The canonical address the last successful ping found; Next goes on only
  // while the boxes still name it.
  std::string Pinged_Address;

  // Limits of the ping: one attempt waits this long for its reply; attempts
  // follow each other until this long after the click. Tests shorten them.
  int Attempt_Timeout_Ms = 400;
  int Ping_Limit_Ms = 10000;
  // How long the updater runs, and Wine's preparation, before the user is
  // asked whether to wait longer (and again after each such span when the
  // answer was to wait), and how long a stopped updater gets before SIGKILL.
  // Tests shorten them.
  uint32_t Launch_Limit_Ms;
  uint32_t Prepare_Limit_Ms;
  uint32_t Stop_Grace_Ms = 5000;
  // After a run that wrote the configuration and ended with status 0, the
  // converter is checked at its new addresses: this long before the user is
  // asked whether to wait longer (and again after each such span), with
  // these time-outs, against this computer's interfaces (Local_Interfaces
  // when not set). Tests shorten and replace them.
  uint32_t Check_Limit_Ms = Converter_Check::kLimit_Ms;
  Check_Timing Check_Times;
  std::function<std::vector<Local_Interface>()> Interfaces;

  // An update runs (Wine's preparation, the device question before it and
  // the check after it included): Execute, Ping, Next, Find, Probe and
  // Escape do nothing meanwhile; the close box asks, as Stop does.
  bool Updating() const;
  // The converter is being checked at its new addresses.
  bool Checking() const { return check_ && check_->Alive(); }
  // The question the dialog has open while an update runs; None when none is.
  enum class Run_Question {
    None, Time_Limit, Prepare_Limit, Stop_Updater, Stop_After_Limit, Stop_Preparation, Check_Limit
  };
  Run_Question Asking() const { return asking_; }
  // Ends a running update at once, for the end of the program or of the
  // desktop session: the updater is stopped (SIGTERM to its process group,
  // SIGKILL after Stop_Grace_Ms), its end waited for (events are processed
  // meanwhile) and the run recorded as stopped. Nothing is shown.
  void Stop_Update_Now();
  // While an update runs: what it does with the elapsed seconds (in place of
  // the options page's heading), the busy bar and Stop (in the button bar).
  QProgressBar* PB_Run = nullptr;
  QLabel* L_Run = nullptr;
  QTimer* Run_Timer = nullptr;
  TLbButton* Btn_Stop = nullptr;
  // Stop: a deliberate choice, asked once more (stopping the updater during a
  // firmware write can leave the converter unusable).
  void Btn_StopClick();

  QLabel* L_SW_Code = nullptr;
  QLabel* L_SW_Desc = nullptr;
  // Address page.
  QLabel* L_IP_Address = nullptr;
  QLineEdit* E_IP1 = nullptr;
  QLineEdit* E_IP2 = nullptr;
  QLineEdit* E_IP3 = nullptr;
  QLineEdit* E_IP4 = nullptr;
  QLabel* L_Dot1 = nullptr;
  QLabel* L_Dot2 = nullptr;
  QLabel* L_Dot3 = nullptr;
  QLabel* L_Ping = nullptr;
  TLbButton* Btn_Ping = nullptr;
  TStatus_Label* LPing = nullptr;  // the ping's result, announced to screen readers
  TLbButton* Btn_Cancel = nullptr;
  TLbButton* Btn_Next = nullptr;
  // Options page.
  QLabel* L_Options = nullptr;
  QCheckBox* CB_Firmware = nullptr;
  QCheckBox* CB_Read_Firm = nullptr;
  QCheckBox* CB_Conf = nullptr;
  QCheckBox* CB_Read_Conf = nullptr;
  TLbButton* Btn_Update = nullptr;

  // Below the options: what the updater will get and from where (the
  // summary), the pieces an update would miss (on both pages, with a link to
  // the user guide), and the last runs of the configuration's history. Plain
  // text; the pieces' label shows its links as the only markup.
  QLabel* L_Summary = nullptr;
  QLabel* L_Missing = nullptr;
  QLabel* L_History = nullptr;
  // Options page: Back to the address page, and Cancel, which closes the
  // dialog as the address page's Cancel does.
  TLbButton* Btn_Back = nullptr;
  TLbButton* Btn_Cancel_Options = nullptr;
  void Btn_BackClick();
  // How many runs of the history the options page lists, and how long the
  // question to the pinged address for its identity listens.
  int History_Runs = 3;
  int Identity_Window_Ms = kFind_Window_Ms;
  // The summary as last composed (tests read what it says).
  const Update_Summary& Summary() const { return summary_; }
  // Composes the summary, the missing pieces and the history again, and lays
  // the page out for them.
  void Refresh_Summary();
  void Refresh_Missing();

  // Find (address page, right of the boxes) and Probe (options page, in the
  // button bar): both open Find_Window, the list of converters and answers.
  TFFind_Device* Find_Window = nullptr;
  TLbButton* Btn_Find = nullptr;
  TLbButton* Btn_Probe = nullptr;
  void Btn_FindClick();
  void Btn_ProbeClick();
  void Run_TimerTimer();

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void FormCreate();
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Show_Address_Page(bool show);
  void Create_Find_Probe_Buttons();
  void Show_Ping_Result(const QString& text, const QColor& colour, const QString& reason = QString());

  void Ask_Device_Identity_Now();
  void Lay_Out_Page();
  void Missing_Link(const QString& url);

  void Show_Run_State();
  void Update_Ended(const Update_Result& result);
  void Start_Check(const Update_Result& result);
  void Check_Ended(const Check_Result& check);
  void Tell_Run(const Update_Result& result);
  void Ask(Run_Question question, const QString& text);
  void Answered(Run_Question question, Message_Box::Answer answer);
  void Close_Question();

  std::unique_ptr<Update_Runner> runner_;
  // The check after the write, and the run whose record waits for it.
  std::unique_ptr<Converter_Check> check_;
  std::optional<Update_Result> held_;
  uint32_t next_check_question_ms_ = 0;  // Elapsed_Ms at which the user is asked again
  bool asking_device_ = false;  // the device at the address is asked who it is, before the run
  bool device_cancelled_ = false;  // Stop (or the program's end) while the device is asked
  bool quiet_ = false;  // the run is ended for the program's end: nothing is shown
  uint32_t next_question_ms_ = 0;  // Running_Ms at which the user is asked again
  uint32_t next_prepare_question_ms_ = 0;  // the same for Preparing_Ms
  // The question open while the run goes on, and the phase it was asked in:
  // it closes itself when the run leaves that phase (or ends).
  Run_Question asking_ = Run_Question::None;
  Update_Phase asked_in_phase_{};
  std::unique_ptr<Message_Box::Open_Question> question_;
  bool pinging_ = false;        // a ping loop runs (re-entrant clicks are ignored)
  bool ping_cancelled_ = false; // the dialog was closed while the ping ran
  Update_Summary summary_;
  int ask_generation_ = 0;       // each opening of the options page asks anew; older answers are dropped
};

}  // namespace tessora
