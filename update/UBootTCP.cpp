#include "update/UBootTCP.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <optional>
#include <thread>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QShowEvent>
#include <QStyle>
#include <QUrl>

#include "base/Added_Texts.h"
#include "base/IPv4_Text.h"
#include "base/Install_Layout.h"
#include "base/Pinger.h"
#include "base/Product.h"
#include "base/Program_Launcher.h"
#include "base/Text_To_Int.h"
#include "base/UFonts.h"
#include "base/UGuard.h"
#include "base/UIcons.h"
#include "base/UPalette.h"
#include "update/Ping_Loop.h"
#include "update/UFind_Device.h"
#include "update/UReport.h"
#include "update/Update_Run.h"
#include "update/Updater_Command.h"

namespace tessora {

namespace {

// A path or a guide's section may break after each "/", "#" and "-" in a
// block that wraps its lines (a label breaks lines only at spaces; a
// zero-width space is one).
QString Breakable(const QString& text) {
  QString out;
  for (const QChar c : text) {
    out += c;
    if (c == QLatin1Char('/') || c == QLatin1Char('#') || c == QLatin1Char('-')) out += QChar(0x200B);
  }
  return out;
}

// Resets a flag on every way out of the ping.
struct Flag_Guard {
  bool& flag;
  ~Flag_Guard() { flag = false; }
};

}  // namespace

TFBootTCP::TFBootTCP(Workspace_State& ws, Text_Table& texts, App_Services& services, QWidget* parent)
    : TForm(ws, texts, services, parent),
      Launch_Limit_Ms(Update_Runner::kLimit_Ms),
      Prepare_Limit_Ms(Update_Runner::kPrepare_Limit_Ms) {
  setObjectName(QStringLiteral("TFBootTCP"));
  Create_Title_Panel(L_SW_Code, L_SW_Desc);

  auto label = [this](const char* name, int x, int y, const QString& text = QString()) {
    auto* l = Plain_Label(this, text);
    l->setObjectName(QString::fromLatin1(name));
    l->move(x, y);
    return l;
  };
  auto box = [this](const char* name, int x) {
    auto* e = new QLineEdit(QStringLiteral("0"), this);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(x, 97, 41, 21);
    return e;
  };
  auto check = [this](const char* name, int x, int y) {
    auto* c = new QCheckBox(this);
    c->setObjectName(QString::fromLatin1(name));
    c->move(x, y);
    return c;
  };

  // Address page.
  L_IP_Address = label("L_IP_Address", 16, 75);
  E_IP1 = box("E_IP1", 35);
  E_IP2 = box("E_IP2", 91);
  E_IP3 = box("E_IP3", 147);
  E_IP4 = box("E_IP4", 203);
  L_Dot1 = label("L_Dot1", 83, 105, QStringLiteral("."));
  L_Dot2 = label("L_Dot2", 139, 105, QStringLiteral("."));
  L_Dot3 = label("L_Dot3", 195, 105, QStringLiteral("."));
  for (QLabel* dot : {L_Dot1, L_Dot2, L_Dot3}) dot->adjustSize();
  L_Ping = label("L_Ping", 16, 136);
  Btn_Ping = new TLbButton(this, Picture(QStringLiteral("ping")));
  Btn_Ping->setObjectName(QStringLiteral("Btn_Ping"));
  Btn_Ping->setGeometry(35, 155, 110, 28);
  LPing = new TStatus_Label(this);
  LPing->setObjectName(QStringLiteral("LPing"));
  LPing->move(151, 163);
  LPing->setFont(Window_Font(11, true));
  // E_IP4 has no handler: a dot is typed into it.
  for (QLineEdit* e : {E_IP1, E_IP2, E_IP3}) e->installEventFilter(this);

  // Options page.
  L_Options = label("L_Options", 16, 75);
  CB_Firmware = check("CB_Firmware", 36, 96);
  CB_Read_Firm = check("CB_Read_Firm", 56, 119);
  CB_Conf = check("CB_Conf", 36, 142);
  CB_Read_Conf = check("CB_Read_Conf", 56, 165);
  auto block = [this](const char* name) {
    auto* l = Plain_Label(this);
    l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(true);
    l->setFixedWidth(318);
    l->hide();
    return l;
  };
  L_Summary = block("L_Summary");
  L_History = block("L_History");
  L_Missing = block("L_Missing");
  // The pieces' texts are escaped; the only markup is the guide's link, opened
  // through the platform's services.
  L_Missing->setTextFormat(Qt::RichText);
  L_Missing->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  L_Missing->setOpenExternalLinks(false);
  connect(L_Missing, &QLabel::linkActivated, this, &TFBootTCP::Missing_Link);

  Create_Button_Bar();
  Btn_Cancel = new TLbButton(Button_Bar, Picture(QStringLiteral("cancel")));
  Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
  Btn_Cancel->setGeometry(16, 6, 110, 28);
  Btn_Next = new TLbButton(Button_Bar, Picture(QStringLiteral("next")));
  Btn_Next->setObjectName(QStringLiteral("Btn_Next"));
  Btn_Next->setGeometry(134, 6, 110, 28);
  Btn_Next->Set_Icon_Right(true);
  Btn_Update = new TLbButton(Button_Bar, Picture(QStringLiteral("execute")));
  Btn_Update->setObjectName(QStringLiteral("Btn_Update"));
  Btn_Update->setGeometry(16, 6, 228, 28);
  // The options page's second row: Back and Cancel.
  Btn_Back = new TLbButton(Button_Bar, Picture(QStringLiteral("previous")));
  Btn_Back->setObjectName(QStringLiteral("Btn_Back"));
  Btn_Back->setGeometry(16, 42, 110, 28);
  Btn_Cancel_Options = new TLbButton(Button_Bar, Picture(QStringLiteral("cancel")));
  Btn_Cancel_Options->setObjectName(QStringLiteral("Btn_Cancel_Options"));
  Btn_Cancel_Options->setGeometry(134, 42, 110, 28);
  connect(Btn_Back, &QToolButton::clicked, this, &TFBootTCP::Btn_BackClick);
  connect(Btn_Cancel_Options, &QToolButton::clicked, this, &QDialog::reject);

  connect(Btn_Ping, &QToolButton::clicked, this, &TFBootTCP::LbButton1Click);
  connect(Btn_Cancel, &QToolButton::clicked, this, &QDialog::reject);
  connect(Btn_Next, &QToolButton::clicked, this, &TFBootTCP::LbButton2Click);
  connect(Btn_Update, &QToolButton::clicked, this, &TFBootTCP::LbButton4Click);

  Create_Find_Probe_Buttons();

  // While an update runs, the options page's heading gives way to what the
  // run does (with the elapsed seconds), and the button bar shows a busy bar
  // and Stop in place of Execute and Probe.
  L_Run = Plain_Label(this);
  L_Run->setObjectName(QStringLiteral("L_Run"));
  L_Run->setGeometry(16, 75, 318, 18);
  L_Run->hide();
  PB_Run = new QProgressBar(Button_Bar);
  PB_Run->setObjectName(QStringLiteral("PB_Run"));
  PB_Run->setRange(0, 0);
  PB_Run->setTextVisible(false);
  PB_Run->setGeometry(16, 16, 228, 8);
  PB_Run->hide();
  Btn_Stop = new TLbButton(Button_Bar, Picture(QStringLiteral("cancel")));
  Btn_Stop->setObjectName(QStringLiteral("Btn_Stop"));
  Btn_Stop->setGeometry(252, 6, 90, 28);
  Btn_Stop->hide();
  connect(Btn_Stop, &QToolButton::clicked, this, &TFBootTCP::Btn_StopClick);
  Run_Timer = new QTimer(this);
  Run_Timer->setObjectName(QStringLiteral("Run_Timer"));
  Run_Timer->setInterval(100);
  connect(Run_Timer, &QTimer::timeout, this, &TFBootTCP::Run_TimerTimer);
  if (Services.Launcher) {
    runner_ = std::make_unique<Update_Runner>(*Services.Launcher);
    runner_->On_Phase = [this](Update_Phase phase) {
      // A question asked in another phase no longer applies.
      if (question_ && phase != asked_in_phase_) Close_Question();
      Show_Run_State();
    };
    runner_->On_End = [this](const Update_Result& result) { Update_Ended(result); };
  }

  FormCreate();
  Show_Address_Page(true);
  // The summary and the missing pieces follow the Firmware box while the dialog is shown.
  connect(CB_Firmware, &QCheckBox::toggled, this, [this] {
    if (!isVisible()) return;
    if (!Address_Page_Shown()) Refresh_Summary();
    Refresh_Missing();
  });
}

TFBootTCP::~TFBootTCP() = default;

void TFBootTCP::FormCreate() {
  L_SW_Code->setText(Q(WS.SW_Code));
  L_SW_Code->adjustSize();
  Set_Client_Size(350, 233);
  // Checked once; afterwards the boxes keep the user's choice across showings.
  for (QCheckBox* c : {CB_Firmware, CB_Read_Firm, CB_Conf, CB_Read_Conf}) c->setChecked(true);
  Set_Lang();
}

void TFBootTCP::Set_Lang() {
  auto caption = [](QWidget* w, const QString& text) {
    if (auto* l = qobject_cast<QLabel*>(w))
      l->setText(text);
    else if (auto* c = qobject_cast<QCheckBox*>(w))
      c->setText(text);
    w->adjustSize();
  };
  setWindowTitle(T(1700));
  caption(L_SW_Desc, T(1700));
  caption(L_Ping, T(1702));
  Btn_Ping->setText(T(1703));
  Btn_Cancel->setText(T(1704));
  Btn_Next->setText(T(1705));
  Btn_Back->setText(T(kText_Back));
  Btn_Cancel_Options->setText(T(1704));
  caption(L_Options, T(1706));
  caption(CB_Firmware, T(1707));
  caption(CB_Read_Firm, T(1708));
  caption(CB_Conf, T(1709));
  caption(CB_Read_Conf, T(1710));
  Btn_Update->setText(T(1711));
  Btn_Find->setText(T(1716));
  Btn_Find->Set_Hint(T(1739));
  Btn_Probe->setText(T(1728));
  Btn_Probe->Set_Hint(T(1743));
  Btn_Stop->setText(T(kText_Stop_Update));
  Btn_Stop->Set_Hint(T(kText_Stop_Update_Hint));
  // The four address boxes, each named for itself for screen readers.
  const std::array<QLineEdit*, 4> boxes{E_IP1, E_IP2, E_IP3, E_IP4};
  for (int i = 0; i < 4; ++i)
    boxes[static_cast<size_t>(i)]->setAccessibleName(
        T(kText_Name_Part).arg(T(kText_Name_Converter_Address), QString::number(i + 1)));
  if (Find_Window) Find_Window->Set_Lang();
  // The composed blocks follow the language too.
  if (isVisible()) {
    if (!Address_Page_Shown()) Refresh_Summary();
    Refresh_Missing();
  }
}

void TFBootTCP::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  // Only a showing by the program starts over; the window system showing the
  // window again (after minimising, say) keeps the page and the ping result.
  if (!event->spontaneous()) FormShow();
}

void TFBootTCP::hideEvent(QHideEvent* event) {
  // Closing the dialog ends a ping that is still running: nobody waits for it.
  if (pinging_) ping_cancelled_ = true;
  TForm::hideEvent(event);
}

void TFBootTCP::Show_Address_Page(bool show) {
  for (QWidget* w : std::initializer_list<QWidget*>{L_IP_Address, E_IP1, E_IP2, E_IP3, E_IP4, L_Dot1, L_Dot2, L_Dot3,
                                                    L_Ping, Btn_Ping, LPing, Btn_Cancel, Btn_Next})
    w->setVisible(show);
  for (QWidget* w : std::initializer_list<QWidget*>{L_Options, CB_Firmware, CB_Read_Firm, CB_Conf, CB_Read_Conf,
                                                    Btn_Update})
    w->setVisible(!show);
  Btn_Find->setVisible(show);
  Btn_Probe->setVisible(!show);
  for (QWidget* w : std::initializer_list<QWidget*>{L_Summary, L_History, Btn_Back, Btn_Cancel_Options})
    w->setVisible(!show);
  Lay_Out_Page();
}

void TFBootTCP::Lay_Out_Page() {
  // The address page keeps its size unless pieces are missing; the options
  // page grows by its summary, the missing pieces, its history and the
  // button bar's second row. The specified controls keep their places.
  const bool options = !Address_Page_Shown();
  int y = options ? 190 : 186;
  auto place = [&](QLabel* l) {
    if (!l->isVisibleTo(this)) return;
    l->move(16, y);
    // An empty label has no height for its width (-1).
    l->setFixedHeight(std::max(0, l->heightForWidth(l->width())));
    y += l->height() + 6;
  };
  if (options) place(L_Summary);
  place(L_Missing);
  if (options) place(L_History);
  const int bar = options ? 76 : 40;
  const int height = std::max(233, y + 2 + bar);
  // Where the screen has not the room, the page scrolls and the buttons stay;
  // a window that grew while shown moves back inside the screen.
  Set_Client_Size(350, height, bar);
  if (isVisible()) Keep_On_Screen(this);
}

void TFBootTCP::FormShow() {
  Show_Address_Page(true);
  Show_Ping_Result(QString(), Qt::black);
  std::array<std::string, 4> ip;
  if (!WS.Last_IP_Address.empty() && Valid_IP(WS.Last_IP_Address, ip)) {
    E_IP1->setText(Q(ip[0]));
    E_IP2->setText(Q(ip[1]));
    E_IP3->setText(Q(ip[2]));
    E_IP4->setText(Q(ip[3]));
  }
  L_IP_Address->setText(T(1701) + QLatin1Char(' ') + QString::fromLatin1(kDevice_Code));
  L_IP_Address->adjustSize();
  Esegui_Ping = false;
  E_IP1->setFocus(Qt::OtherFocusReason);
  // What an update would miss is said now, not after Execute.
  Refresh_Missing();
}

QString TFBootTCP::Address_Text() const {
  return E_IP1->text() + QLatin1Char('.') + E_IP2->text() + QLatin1Char('.') + E_IP3->text() + QLatin1Char('.') +
         E_IP4->text();
}

bool TFBootTCP::eventFilter(QObject* watched, QEvent* event) {
  // E_IP1KeyPress .. E_IP3KeyPress: a dot goes on to the next box instead of into this one.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->text() == QLatin1String(".")) {
    QLineEdit* next = watched == E_IP1 ? E_IP2 : watched == E_IP2 ? E_IP3 : watched == E_IP3 ? E_IP4 : nullptr;
    if (next) {
      if (next->isVisible() && next->isEnabled()) next->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  return TForm::eventFilter(watched, event);
}

void TFBootTCP::keyPressEvent(QKeyEvent* event) {
  // Escape on the options page is its Cancel (not while an update runs:
  // reject() refuses then).
  if (event->key() == Qt::Key_Escape && !Address_Page_Shown()) {
    event->accept();
    reject();
    return;
  }
  TForm::keyPressEvent(event);
}

void TFBootTCP::Show_Ping_Result(const QString& text, const QColor& colour, const QString& reason) {
  QPalette pal = LPing->palette();
  pal.setColor(QPalette::WindowText, colour);
  LPing->setPalette(pal);
  LPing->setToolTip(reason);
  LPing->Set_Status(text);
  LPing->adjustSize();
}

void TFBootTCP::PingReply(int bytes) { ping_ = bytes > 0 ? 1 : 2; }

void TFBootTCP::LbButton1Click() {
  // The ping processes window messages while it waits: a second click on
  // Ping must not start a ping inside the running one.
  if (pinging_ || Updating()) return;
  pinging_ = true;
  ping_cancelled_ = false;
  Flag_Guard running{pinging_};

  Esegui_Ping = false;
  ping_ = 0;
  // A result of an earlier ping must not stand beside a new one that runs.
  Show_Ping_Result(QString(), Qt::black);
  try {
    // The canonical form is what is pinged and, after Next, what the updater
    // gets: "192.168.001.010" must not reach anyone who reads 010 as octal.
    const std::optional<std::string> canonical = Canonical_IPv4(S(Address_Text()));
    // The reason, in the hint of the result, in the chosen language.
    if (!canonical) throw Ping_Error(S(T(kText_Not_An_IPv4_Address).arg(Address_Text())));
    const std::string host = *canonical;
    if (!Services.Ping) throw Ping_Error("no ICMP service available");
    // The window keeps painting and taking input while the ping waits.
    const Ping_Limits limits{Attempt_Timeout_Ms, Ping_Limit_Ms};
    const int attempts = Max_Ping_Attempts(limits);
    const Ping_Outcome outcome = Run_Ping(
        *Services.Ping, host, limits,
        [this] {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          QCoreApplication::processEvents(QEventLoop::AllEvents);
          return !ping_cancelled_;
        },
        // The result line says that the ping works, and how far it is.
        [this, &host, attempts](int attempt) {
          Show_Ping_Result(Q(Ping_Progress_Text(Texts, host, attempt, attempts)), Qt::black);
        });
    if (outcome == Ping_Outcome::Cancelled) return;
    PingReply(outcome == Ping_Outcome::Found ? 1 : 0);

    // The last attempt decides.
    if (ping_ == 1) {
      Esegui_Ping = true;
      Pinged_Address = host;
      Show_Ping_Result(T(1712), Green_Colour());
    } else {
      Show_Ping_Result(T(1713), Red_Colour());
    }
  } catch (const Ping_Not_Permitted& e) {
    // Not the address's fault: the system allows no ping. Say so, and how to allow it.
    Esegui_Ping = false;
    Show_Ping_Result(T(kText_Ping_Not_Allowed), Red_Colour(), QString::fromUtf8(e.what()));
    Error(Q(Ping_Not_Allowed_Text(Texts, S(QCoreApplication::applicationFilePath()), e.No_Ping_Program)));
  } catch (const std::exception& e) {
    Esegui_Ping = false;
    // The reason (an unresolvable address, no permission for ICMP, ...) is
    // in the hint of the result.
    Show_Ping_Result(T(1714), Red_Colour(), QString::fromUtf8(e.what()));
  } catch (...) {
    Esegui_Ping = false;
    Show_Ping_Result(T(1714), Red_Colour());
  }
}

void TFBootTCP::LbButton2Click() {
  if (Updating()) return;
  // The updater must reach the converter that answered: an address changed
  // after the ping into another address (or into no address) was never found.
  // A different spelling of the same address ("010" for "10") still is.
  const std::optional<std::string> address = Canonical_IPv4(S(Address_Text()));
  if (!Esegui_Ping || !address || *address != Pinged_Address) {
    Error(T(1715));
    return;
  }
  Show_Address_Page(false);
  WS.Last_IP_Address = *address;
  summary_ = Update_Summary{};
  summary_.Address = *address;
  Refresh_Summary();
  Ask_Device_Identity_Now();
}

void TFBootTCP::Btn_BackClick() {
  if (Updating()) return;
  // Back to the address page as it was left; the answer to a question still
  // under way is dropped.
  ++ask_generation_;
  Show_Address_Page(true);
  E_IP1->setFocus(Qt::OtherFocusReason);
}

void TFBootTCP::Ask_Device_Identity_Now() {
  const int generation = ++ask_generation_;
  const std::optional<uint32_t> address = IPv4_Address(summary_.Address);
  std::optional<Identity> answer;
  if (Services.Finder && address) {
    // The finder runs its idle function about every 10 ms: the window stays
    // alive while the question waits for its answer.
    try {
      answer = Ask_Device_Identity(*Services.Finder, *address, Identity_Window_Ms,
                                   [] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    } catch (const std::exception&) {
      // No network to ask on: no answer, as for a silent device.
    }
  }
  // Meanwhile Back (or Back and Next) made this answer stale.
  if (generation != ask_generation_ || Address_Page_Shown()) return;
  summary_.Device = answer ? Update_Summary::Device_State::Answered : Update_Summary::Device_State::Silent;
  if (answer) summary_.Device_Id = *answer;
  Refresh_Summary();
}

void TFBootTCP::Refresh_Summary() {
  std::string error;
  summary_.Image = Read_Image_Facts(WS.Project_Path, error);
  summary_.Image_Error = S(Breakable(Q(error)));
  summary_.Firmware_Ticked = CB_Firmware->isChecked();
  summary_.Firmware.reset();
  summary_.Firmware_Error.clear();
  if (summary_.Firmware_Ticked) {
    error.clear();
    summary_.Firmware = Read_Firmware_Facts(WS.Master_Path, error);
    summary_.Firmware_Error = S(Breakable(Q(error)));
  }
  QStringList lines;
  for (const std::string& line : Summary_Lines(summary_, Texts)) lines << Q(line);
  L_Summary->setText(lines.join(QLatin1Char('\n')));

  QStringList runs;
  error.clear();
  if (const auto view = Read_History_View(WS.Project_Path, error)) {
    for (const std::string& line : History_Lines(*view, Texts, static_cast<size_t>(History_Runs))) runs << Q(line);
  } else {
    runs << Q(Fill(Texts[kText_History_Unreadable], {S(Breakable(Q(error)))}));
  }
  L_History->setText(runs.join(QLatin1Char('\n')));
  Lay_Out_Page();
}

void TFBootTCP::Refresh_Missing() {
  Update_Pieces pieces;
  pieces.Updater_File = Updater_File(Updater_Folder(WS));
  pieces.Firmware_File = Join_Path(WS.Master_Path, kFirmware_File_Name);
  pieces.Firmware_Ticked = CB_Firmware->isChecked();
  const char* path_list = std::getenv("PATH");
  pieces.Path_List = path_list ? path_list : "";
  const std::vector<Missing_Piece> missing = Find_Missing_Pieces(pieces);
  const std::string guide = User_Guide_File(WS.Exe_Path);
  QStringList html;
  for (const Missing_Piece& piece : missing) {
    QString link;
    if (guide.empty()) {
      // No guide beside the program: its section named as plain text.
      link = Breakable(QStringLiteral("docs/user-guide.md#%1").arg(Q(piece.Guide_Anchor)).toHtmlEscaped());
    } else {
      QUrl url = QUrl::fromLocalFile(Q(guide));
      url.setFragment(Q(piece.Guide_Anchor));
      link = QStringLiteral("<a href=\"%1\">%2</a>")
                 .arg(QString::fromUtf8(url.toEncoded()).toHtmlEscaped(),
                      Breakable((QStringLiteral("user-guide.md#") + Q(piece.Guide_Anchor)).toHtmlEscaped()));
    }
    // The table's texts are escaped; %1 of the guide's text takes the link afterwards.
    const QString see = Q(Texts[kText_Missing_Guide]).toHtmlEscaped();
    Missing_Piece shown = piece;
    shown.Where = S(Breakable(Q(piece.Where)));
    html << Q(Missing_Piece_Text(shown, Texts)).toHtmlEscaped() + QStringLiteral("<br>") +
                Q(Fill(S(see), {S(link)}));
  }
  L_Missing->setText(html.join(QStringLiteral("<br>")));
  L_Missing->setVisible(!missing.empty());
  Lay_Out_Page();
}

void TFBootTCP::Missing_Link(const QString& url) {
  if (Services.Urls) Services.Urls->Open_Url(url);
}

bool TFBootTCP::Updating() const { return (runner_ && runner_->Alive()) || Checking() || asking_device_; }

void TFBootTCP::LbButton4Click() {
  // One run at a time: a click while one is alive (also past the time limit) does nothing.
  if (Updating() || !runner_) return;
  Guarded(Services, this, [this] {
    Update_Request request;
    request.Exe_Path = Updater_Folder(WS);  // beside the program, or in the user's data folder
    request.Master_Path = WS.Master_Path;
    request.Project_Path = WS.Project_Path;
    // Next accepted this address after the ping found it.
    request.Address = Canonical_IPv4(S(Address_Text())).value_or(S(Address_Text()));
    request.Choices.Firmware_Write = CB_Firmware->isChecked();
    request.Choices.Firmware_Read = CB_Read_Firm->isChecked();
    request.Choices.Configuration_Write = CB_Conf->isChecked();
    request.Choices.Configuration_Read = CB_Read_Conf->isChecked();
    const char* path_list = std::getenv("PATH");
    request.Path_List = path_list ? path_list : "";
    request.Wine_Prefix = Wine_Prefix_Folder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    // After a configuration write the converter is checked at its new addresses.
    request.Check_After_Write = Services.Finder && Services.Prober;
    next_question_ms_ = Launch_Limit_Ms;
    next_prepare_question_ms_ = Prepare_Limit_Ms;
    // Who the updater will talk to, for the record; the window keeps painting
    // while the device is asked (Stop cancels the run before it starts).
    const std::optional<uint32_t> address = IPv4_Address(request.Address);
    if (Services.Finder && address) {
      asking_device_ = true;
      device_cancelled_ = false;
      Show_Run_State();
      const std::optional<Identity> id =
          Ask_Identity(*Services.Finder, *address, Check_Times.Question_Timeout_Ms,
                       [] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
      asking_device_ = false;
      if (device_cancelled_) {
        Show_Run_State();
        return;
      }
      if (id) request.Device = Device_Record_Of(*id);
    }
    runner_->Start(request);
    Show_Run_State();
  });
}

void TFBootTCP::Stop_Update_Now() {
  if (!Updating()) return;
  Close_Question();
  if (asking_device_) {
    device_cancelled_ = true;
    return;
  }
  if (Checking()) {
    // The run is recorded with the check stopped; nothing is shown.
    quiet_ = true;
    check_->End(Check_Result::Kind::Stopped);
    QElapsedTimer waited;
    waited.start();
    while (Checking() && waited.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      check_->Wait_And_Pump(20);
    }
    quiet_ = false;
    return;
  }
  runner_->On_End = [this](const Update_Result&) { Show_Run_State(); };
  runner_->Stop(Update_Result::Kind::Stopped, Stop_Grace_Ms);
  // The stop reaches SIGKILL after the grace time; a little more for the
  // launcher to collect the end.
  QElapsedTimer waited;
  waited.start();
  while (Updating() && waited.elapsed() < static_cast<qint64>(Stop_Grace_Ms) + 2000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    runner_->Wait_And_Pump(20);
  }
  runner_->On_End = [this](const Update_Result& result) { Update_Ended(result); };
}

void TFBootTCP::Show_Run_State() {
  const bool alive = Updating();
  const bool options_page = !Address_Page_Shown();
  PB_Run->setVisible(alive);
  L_Run->setVisible(alive);
  Btn_Stop->setVisible(alive);
  L_Options->setVisible(!alive && options_page);
  Btn_Update->setVisible(!alive && options_page);
  Btn_Probe->setVisible(!alive && options_page);
  if (!alive) {
    Run_Timer->stop();
    return;
  }
  if (!Run_Timer->isActive()) Run_Timer->start();
  if (asking_device_) {
    Btn_Stop->setEnabled(!device_cancelled_);
    L_Run->setText(T(kText_Asking_Device));
    return;
  }
  if (Checking()) {
    // Nothing is written any more: Stop ends the wait at once.
    Btn_Stop->setEnabled(true);
    Btn_Stop->Set_Hint(T(kText_Stop_Check_Hint));
    L_Run->setText(T(kText_Check_Seconds) + QString::number(check_->Elapsed_Ms() / 1000));
    return;
  }
  Btn_Stop->Set_Hint(T(kText_Stop_Update_Hint));
  const Update_Phase phase = runner_->Phase();
  Btn_Stop->setEnabled(phase != Update_Phase::Stopping);
  switch (phase) {
    case Update_Phase::Preparing_Wine:
      // Another run is making Wine's folder: this run waits for it and says so.
      if (runner_->Waiting_For_Wine())
        L_Run->setText(T(kText_Waiting_For_Wine) + " (" + QString::number(runner_->Preparing_Ms() / 1000) + " s)");
      else
        L_Run->setText(T(kText_Preparing_Seconds) + QString::number(runner_->Preparing_Ms() / 1000));
      break;
    case Update_Phase::Stopping:
      L_Run->setText(T(kText_Stopping_Updater));
      break;
    default:
      L_Run->setText(T(kText_Updater_Running) + QString::number(runner_->Running_Ms() / 1000));
      break;
  }
}

void TFBootTCP::Run_TimerTimer() {
  if (!runner_) return;
  // The run goes on while a question is open: its end closes the question
  // and is told at once.
  runner_->Pump();
  if (check_) check_->Pump();
  if (!Updating()) return;
  Show_Run_State();
  if (question_ || !Services.Messages) return;
  if (Checking()) {
    if (check_->Elapsed_Ms() >= next_check_question_ms_)
      Ask(Run_Question::Check_Limit, T(kText_Check_Still_Waiting));
    return;
  }
  if (asking_device_) return;
  const Update_Phase phase = runner_->Phase();
  if (phase == Update_Phase::Running && runner_->Running_Ms() >= next_question_ms_)
    Ask(Run_Question::Time_Limit, T(kText_Still_Running));
  else if (phase == Update_Phase::Preparing_Wine && runner_->Preparing_Ms() >= next_prepare_question_ms_)
    Ask(Run_Question::Prepare_Limit, T(kText_Still_Preparing));
}

void TFBootTCP::Btn_StopClick() {
  if (asking_device_) {
    device_cancelled_ = true;
    Show_Run_State();
    return;
  }
  if (Checking()) {
    Close_Question();
    check_->End(Check_Result::Kind::Stopped);
    return;
  }
  if (!Updating() || runner_->Phase() == Update_Phase::Stopping) return;
  if (!Services.Messages) {
    runner_->Stop(Update_Result::Kind::Stopped, Stop_Grace_Ms);
    return;
  }
  // Stop stands for itself: a question open meanwhile gives way to it.
  Close_Question();
  // Before the updater starts nothing has reached the converter, and the
  // question says so; once it runs, it may be writing the firmware.
  if (runner_->Phase() == Update_Phase::Running)
    Ask(Run_Question::Stop_Updater, T(kText_Stop_Updater_Warning));
  else
    Ask(Run_Question::Stop_Preparation, T(kText_Stop_Preparation));
}

void TFBootTCP::Ask(Run_Question question, const QString& text) {
  asking_ = question;
  asked_in_phase_ = runner_->Phase();
  question_ = Services.Messages->Ask_Open(this, text, [this, question](Message_Box::Answer answer) {
    Answered(question, answer);
  });
}

void TFBootTCP::Close_Question() {
  asking_ = Run_Question::None;
  question_.reset();
}

void TFBootTCP::Answered(Run_Question question, Message_Box::Answer answer) {
  Close_Question();
  if (question == Run_Question::Check_Limit) {
    if (!Checking()) return;
    // Only No ends the wait; Yes and a dismissal mean waiting longer.
    if (answer == Message_Box::Answer::No)
      check_->End(Check_Result::Kind::Not_Answering);
    else
      next_check_question_ms_ = static_cast<uint32_t>(check_->Elapsed_Ms()) + Check_Limit_Ms;
    return;
  }
  if (!Updating() || runner_->Phase() != asked_in_phase_) return;
  const bool yes = answer == Message_Box::Answer::Yes;
  const bool no = answer == Message_Box::Answer::No;
  switch (question) {
    case Run_Question::Time_Limit:
      // Only No leads towards stopping; Yes and a dismissal mean waiting.
      if (no) {
        Ask(Run_Question::Stop_After_Limit, T(kText_Stop_Updater_Warning));
        return;
      }
      next_question_ms_ = static_cast<uint32_t>(runner_->Running_Ms()) + Launch_Limit_Ms;
      return;
    case Run_Question::Stop_After_Limit:
      if (yes) {
        runner_->Stop(Update_Result::Kind::Timed_Out, Stop_Grace_Ms);
        return;
      }
      next_question_ms_ = static_cast<uint32_t>(runner_->Running_Ms()) + Launch_Limit_Ms;
      return;
    case Run_Question::Prepare_Limit:
      // Wine's preparation sends nothing to the converter: No stops it at once.
      if (no) {
        runner_->Stop(Update_Result::Kind::Stopped, Stop_Grace_Ms);
        return;
      }
      next_prepare_question_ms_ = static_cast<uint32_t>(runner_->Preparing_Ms()) + Prepare_Limit_Ms;
      return;
    case Run_Question::Stop_Updater:
    case Run_Question::Stop_Preparation:
      if (yes) runner_->Stop(Update_Result::Kind::Stopped, Stop_Grace_Ms);
      return;
    case Run_Question::Check_Limit:
    case Run_Question::None:
      return;
  }
}

void TFBootTCP::Update_Ended(const Update_Result& result) {
  // A question about the run is answered by its end.
  Close_Question();
  if (result.Record_Held) {
    Start_Check(result);
    return;
  }
  Show_Run_State();
  // The run is the newest line of the history now.
  if (!Address_Page_Shown()) Refresh_Summary();
  Tell_Run(result);
}

void TFBootTCP::Start_Check(const Update_Result& result) {
  held_ = result;
  // The addresses the image just written carries.
  std::string error;
  const std::optional<Check_Target> target = Check_Target_Of_Image(WS.Project_Path, error);
  if (!target) {
    Check_Result failed;
    failed.How = Check_Result::Kind::Failed;
    failed.Detail = error;
    Check_Ended(failed);
    return;
  }
  check_ = std::make_unique<Converter_Check>(Check_Services{Services.Finder, Services.Prober, Services.Ping}, *target,
                                             Interfaces ? Interfaces() : Local_Interfaces(), Check_Times);
  check_->On_End = [this](const Check_Result& check) { Check_Ended(check); };
  next_check_question_ms_ = Check_Limit_Ms;
  check_->Start();
  Show_Run_State();
}

void TFBootTCP::Check_Ended(const Check_Result& check) {
  if (!held_) return;
  Update_Result result = *held_;
  held_.reset();
  result.Record.Verify = Verify_Record_Of(check);
  const Write_Result appended = Append_History(WS.Project_Path, result.Record);
  if (!appended) result.History_Error = appended.Error;
  Close_Question();
  Show_Run_State();
  if (!Address_Page_Shown()) Refresh_Summary();
  if (!quiet_) Tell_Run(result);
}

void TFBootTCP::Tell_Run(const Update_Result& result) {
  if (!Services.Messages) return;
  const QString text = Q(Checked_Run_Text(result, Texts, Services.Finder != nullptr));
  // Not answering at the new addresses, or not checked to the end, is no success.
  const std::optional<Verify_Record>& verify = result.Record.Verify;
  const bool checked_well = !verify || verify->Result == "answering" || verify->Result == "no-interface";
  if (result.Succeeded() && result.History_Error.empty() && checked_well)
    Services.Messages->Show_Info(this, text);
  else
    Services.Messages->Show_Error(this, text);
  Offer_Report(this, WS, Texts, Services);
}

void TFBootTCP::reject() {
  // Escape and Cancel: not while an update runs.
  if (Updating()) return;
  TForm::reject();
}

void TFBootTCP::closeEvent(QCloseEvent* event) {
  // The close box while an update runs: the dialog stays to tell the run's
  // end, and offers to stop it as Stop does.
  if (Updating()) {
    event->ignore();
    Btn_StopClick();
    return;
  }
  TForm::closeEvent(event);
}

void TFBootTCP::Create_Find_Probe_Buttons() {
  Btn_Find = new TLbButton(this, Picture(QStringLiteral("open")));
  Btn_Find->setObjectName(QStringLiteral("Btn_Find"));
  Btn_Find->setGeometry(255, 93, 90, 28);
  Btn_Probe = new TLbButton(Button_Bar, Picture(QStringLiteral("check_update")));
  Btn_Probe->setObjectName(QStringLiteral("Btn_Probe"));
  Btn_Probe->setGeometry(252, 6, 90, 28);
  connect(Btn_Find, &QToolButton::clicked, this, &TFBootTCP::Btn_FindClick);
  connect(Btn_Probe, &QToolButton::clicked, this, &TFBootTCP::Btn_ProbeClick);
}

void TFBootTCP::Btn_FindClick() {
  if (!Find_Window || pinging_ || Updating()) return;
  Guarded(Services, this, [this] {
    // The address in the boxes, read as the ping reads it, is asked directly
    // too (it may lie beyond a router), when it is a plain host address.
    std::optional<uint32_t> also_ask;
    if (const auto canonical = Canonical_IPv4(S(Address_Text()))) also_ask = IPv4_Address(*canonical);
    if (also_ask && (*also_ask == 0 || *also_ask >= 0xE0000000u)) also_ask.reset();
    uint32_t chosen = 0;
    if (!Find_Window->Choose_Device(also_ask, chosen)) return;
    // As if typed: Next still needs the ping of the address page.
    E_IP1->setText(QString::number(chosen >> 24));
    E_IP2->setText(QString::number((chosen >> 16) & 0xFF));
    E_IP3->setText(QString::number((chosen >> 8) & 0xFF));
    E_IP4->setText(QString::number(chosen & 0xFF));
  });
}

void TFBootTCP::Btn_ProbeClick() {
  if (!Find_Window || Updating()) return;
  Guarded(Services, this, [this] {
    std::string error;
    const auto target = Probe_Target_Of_Project(WS.Project_Path, error);
    if (!target) {
      Error(T(1738) + Q(error));
      return;
    }
    Find_Window->Show_Probe(*target);
  });
}

}  // namespace tessora
