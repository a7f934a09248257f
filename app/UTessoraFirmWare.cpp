#include "app/UTessoraFirmWare.h"

#include <cstdio>

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QShowEvent>
#include <QStyle>

#include "app/UAbout.h"
#include "app/UNew_Project.h"
#include "app/UOpenConf.h"
#include "app/UWindows.h"
#include "base/Added_Texts.h"
#include "base/Product.h"
#include "base/Projects.h"
#include "base/Settings_File.h"
#include "base/UFonts.h"
#include "base/UGuard.h"
#include "base/UIcons.h"
#include "base/UPalette.h"
#include "image/Checked_Image.h"
#include "image/Device_Image.h"
#include "lang/Language_File.h"
#include "lang/UQt_Translation.h"
#include "options/USoftOptions.h"
#include "options/Version_Check.h"
#include "pargen/UParGen.h"
#include "update/UBootTCP.h"
#include "update/UReport.h"

namespace tessora {

// The process-wide parameter record and image of the Update Device step.
struct Image_Build {
  Device_Parameters Parameters;
  Device_Image Image{};
};

namespace {
QLabel* Grey_Label(QWidget* parent, const char* name, int x, int y, bool bold) {
  auto* l = Plain_Label(parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setFont(Window_Font(11, bold));
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, Grey_Colour());
  l->setPalette(pal);
  l->move(x, y);
  return l;
}
// The main window is a top-level window of its own (a frame to assistive
// technology), not a part of another window.
QAccessibleInterface* Main_Window_Accessible(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("tessora::TFTessoraFirmWare"))
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  return nullptr;
}
}  // namespace

TFTessoraFirmWare::TFTessoraFirmWare(Workspace_State& ws, Text_Table& texts, App_Services& services,
                                     const std::string& exe_folder, QWidget* parent)
    : QWidget(parent), WS(ws), Texts(texts), Services(services), image_(std::make_unique<Image_Build>()) {
  setObjectName(QStringLiteral("TFTessoraFirmWare"));
  static const bool factory = (QAccessible::installFactory(Main_Window_Accessible), true);
  (void)factory;
  Install_Accessible_Factory();
  FormCreate(exe_folder);
}

TFTessoraFirmWare::~TFTessoraFirmWare() = default;

void TFTessoraFirmWare::FormCreate(const std::string& exe_folder) {
  Apply_Window_Style(this);
  // Single fixed border, close box only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);

  // Controls at their places.
  L_SW_Code = Grey_Label(this, "L_SW_Code", 16, 8, false);
  L_SW_Code->setFont(Window_Font(32));
  L_SW_Desc = Grey_Label(this, "L_SW_Desc", 16, 42, true);
  LL_Update = new QLabel(this);
  LL_Update->setObjectName(QStringLiteral("LL_Update"));
  LL_Update->setGeometry(208, 19, 294, 17);
  LL_Update->setTextFormat(Qt::RichText);
  LL_Update->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  LL_Update->setOpenExternalLinks(false);
  LL_Update->hide();
  connect(LL_Update, &QLabel::linkActivated, this, &TFTessoraFirmWare::LL_UpdateLinkClick);

  auto icon_button = [this](const char* name, const char* picture, int x) {
    auto* b = new TLbButton(this, Picture(QString::fromLatin1(picture)));
    b->setObjectName(QString::fromLatin1(name));
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setGeometry(x, 8, 50, 50);
    connect(b, &QToolButton::clicked, this, [this, b] { Btn_Click(b); });
    return b;
  };
  Btn_Info = icon_button("Btn_Info", "info", 516);
  Btn_Opz = icon_button("Btn_Opz", "options", 574);
  Btn_Close = icon_button("Btn_Close", "close", 632);

  L_Begin = Grey_Label(this, "L_Begin", 16, 84, true);
  Shape2 = new TShape(this, QColor(192, 192, 192));  // silver
  Shape2->setObjectName(QStringLiteral("Shape2"));
  Shape2->setGeometry(80, 70, 348, 36);
  L_Name_Conf = Grey_Label(this, "L_Name_Conf", 87, 75, false);
  L_Name_Conf_L2 = Grey_Label(this, "L_Name_Conf_L2", 87, 88, false);

  auto step_button = [this](const char* name, const char* picture, int x, int y) {
    auto* b = new TLbButton(this, Picture(QString::fromLatin1(picture)), QString());
    b->setObjectName(QString::fromLatin1(name));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setGeometry(x, y, 170, 36);
    connect(b, &QToolButton::clicked, this, [this, b] { Btn_Click(b); });
    return b;
  };
  L_Step_1 = Grey_Label(this, "L_Step_1", 16, 128, true);
  Btn_New = step_button("Btn_New", "new", 80, 112);
  Btn_Open = step_button("Btn_Open", "open", 258, 112);
  L_Step_2 = Grey_Label(this, "L_Step_2", 16, 172, true);
  Btn_Prm_Gen = step_button("Btn_Prm_Gen", "communication", 80, 156);
  L_Step_3 = Grey_Label(this, "L_Step_3", 16, 216, true);
  Btn_CreateBin = step_button("Btn_CreateBin", "update", 80, 200);
  Btn_Report = new TLbButton(this, Picture(QStringLiteral("execute")), QString());
  Btn_Report->setObjectName(QStringLiteral("Btn_Report"));
  Btn_Report->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  Btn_Report->setGeometry(258, 200, 170, 36);
  Menu_Report = new QMenu(Btn_Report);
  Menu_Report->setObjectName(QStringLiteral("Menu_Report"));
  // A menu is a window of its own and takes no colours from its button: it
  // gets the common ones, or a dark desktop theme would show it otherwise.
  Menu_Report->setPalette(Window_Palette());
  Act_Report_Html = Menu_Report->addAction(QString());
  Act_Report_Html->setObjectName(QStringLiteral("Act_Report_Html"));
  Act_Report_Pdf = Menu_Report->addAction(QString());
  Act_Report_Pdf->setObjectName(QStringLiteral("Act_Report_Pdf"));
  connect(Act_Report_Html, &QAction::triggered, this, [this] { Save_Report_As(false); });
  connect(Act_Report_Pdf, &QAction::triggered, this, [this] { Save_Report_As(true); });
  Btn_Report->setMenu(Menu_Report);
  Btn_Report->setPopupMode(QToolButton::InstantPopup);
  L_Velmora = new TClickLabel(this);
  L_Velmora->setObjectName(QStringLiteral("L_Velmora"));
  L_Velmora->setFont(Window_Font(11, true));
  {
    QPalette pal = L_Velmora->palette();
    pal.setColor(QPalette::WindowText, Grey_Colour());
    L_Velmora->setPalette(pal);
  }
  L_Velmora->setCursor(Qt::PointingHandCursor);
  // A link of the keyboard and of screen readers too (Tab, Enter or Space).
  L_Velmora->Set_Choice(QAccessible::Link);
  L_Velmora->setText(QString::fromLatin1(kMaker_Host));
  L_Velmora->adjustSize();
  L_Velmora->move(565, L_Step_3->y());
  connect(L_Velmora, &TClickLabel::clicked, this, &TFTessoraFirmWare::L_VelmoraClick);
  Shape1 = new QFrame(this);
  Shape1->setObjectName(QStringLiteral("Shape1"));
  Shape1->setFrameShape(QFrame::HLine);
  Shape1->setFrameShadow(QFrame::Sunken);
  Shape1->setGeometry(10, Btn_CreateBin->y() + 51, 674, 1);
  setFixedSize(694, Btn_CreateBin->y() + 152);
  L_Status = Plain_Label(this);
  L_Status->setObjectName(QStringLiteral("L_Status"));
  L_Status->setFont(Window_Font(11));
  L_Status->setWordWrap(true);
  L_Status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  L_Status->setGeometry(16, Shape1->y() + 10, 662, height() - Shape1->y() - 16);
  L_Status->hide();

  Timer_Update = new QTimer(this);
  Timer_Update->setObjectName(QStringLiteral("Timer_Update"));
  Timer_Update->setInterval(60000);
  connect(Timer_Update, &QTimer::timeout, this, &TFTessoraFirmWare::Timer_UpdateTimer);
  Version_Job = new TVersion_Check(this);

  // Workspace: folders and settings.
  Init_Workspace_Folders(WS, exe_folder);
  Read_Settings(WS);
  Switch_Timer_Update();

  Set_Product_Constants(WS);
  setWindowTitle(Q(WS.Main_Caption));
  L_SW_Code->setText(Q(WS.SW_Code));
  L_SW_Code->adjustSize();
  L_SW_Desc->setText(Q(WS.SW_Description));
  L_SW_Desc->adjustSize();

  const std::string language_error = Load_Language(Texts, Language_Folders(WS), WS.Language_Name);
  // The message boxes' own buttons follow the language of the texts.
  Load_Qt_Translation(WS.Language_Name);
  Reopen_Remembered_Project(WS);
  Set_Lang();
  Set_Files();

  // Said once per start: the files are not where a portable program keeps
  // them, and a language that was chosen but could not be read.
  if (WS.Program_Folder_Read_Only) {
    std::string folders = WS.Config_Path;
    if (WS.Data_Path != WS.Config_Path) folders += ", " + WS.Data_Path;
    Show_Status(Q(Texts[kText_Program_Folder_Read_Only] + " " + folders));
  }
  if (!language_error.empty()) Show_Status(Q(Texts[kText_Language_Not_Read] + " " + language_error));

  // Reported once the program runs, with the reason (no permission, an I/O
  // error, not a regular file).
  if (!WS.Settings_Read_Error.empty()) {
    QTimer::singleShot(0, this, [this] {
      if (Services.Messages)
        Services.Messages->Show_Error(this, Q(Texts[2465]) + QLatin1Char('\n') + Q(WS.Settings_Read_Error));
    });
  } else if (!WS.Settings_Parse_Error.empty()) {
    // A broken settings file: where it was kept, and the reader's error with
    // file, line and column.
    QTimer::singleShot(0, this, [this] {
      if (Services.Messages)
        Services.Messages->Show_Error(this, Q(Settings_Kept_Text(Texts, WS.Settings_Kept_As, WS.Settings_Parse_Error)));
    });
  }
}

void TFTessoraFirmWare::Set_Lang() {
  auto T = [this](int i) { return Q(Texts[i]); };
  auto caption = [](QLabel* l, const QString& text) {
    l->setText(text);
    l->adjustSize();
  };
  caption(L_Begin, T(0));
  caption(L_Step_1, T(1));
  caption(L_Step_2, T(2));
  caption(L_Step_3, T(3));
  Btn_Info->Set_Hint(T(12));
  Btn_Opz->Set_Hint(T(13));
  Btn_Close->Set_Hint(T(14));
  Btn_New->setText(T(15));
  Btn_New->Set_Hint(T(30));
  Btn_Open->setText(T(16));
  Btn_Open->Set_Hint(T(31));
  Btn_Prm_Gen->setText(T(20));
  Btn_Prm_Gen->Set_Hint(T(32));
  Btn_CreateBin->setText(T(17));
  Btn_CreateBin->Set_Hint(T(33));
  Btn_Report->setText(T(kText_Report_Button).trimmed());
  Btn_Report->Set_Hint(T(kText_Report_Button_Hint));
  Act_Report_Html->setText(T(kText_Save_As_Html).trimmed());
  Act_Report_Pdf->setText(T(kText_Save_As_Pdf).trimmed());
  Show_Configuration_Lines();
}

void TFTessoraFirmWare::Show_Configuration_Lines() {
  if (!WS.Project_Name.empty()) {
    L_Name_Conf->setText(Q(Texts[11]));
    L_Name_Conf_L2->setText(Q(WS.Project_Name));
  } else {
    L_Name_Conf->setText(Q(Texts[9]));
    L_Name_Conf_L2->setText(Q(Texts[10]));
  }
  L_Name_Conf->adjustSize();
  L_Name_Conf_L2->adjustSize();
  // The frame around the two lines is named by their first: what it holds.
  Shape2->setAccessibleName(L_Name_Conf->text().trimmed());
}

void TFTessoraFirmWare::Change_Language() {
  Set_Lang();
  // Only the dialogs made so far: one made later reads the texts as they are then.
  if (Dialogs)
    for (TForm* w : Dialogs->Made()) w->Set_Lang();
}

void TFTessoraFirmWare::Btn_Click(QObject* sender) {
  Guarded(Services, this, [&] {
    if (sender == Btn_New) {
      Create_New_Project();
    } else if (sender == Btn_Open) {
      Open_Project();
    } else if (sender == Btn_Close) {
      close();
    } else if (sender == Btn_Info) {
      if (Dialogs) Dialogs->About()->exec();
    } else if (sender == Btn_Opz) {
      if (Dialogs && Dialogs->SoftOptions()->exec() == QDialog::Accepted) {
        Save_Setting();
        Switch_Timer_Update();
      }
    } else if (WS.Project_Path.empty()) {
      if (Services.Messages) Services.Messages->Show_Error(this, Q(Texts[18]));
    } else if (sender == Btn_Prm_Gen) {
      if (Dialogs) Dialogs->ParGen()->exec();
    } else if (sender == Btn_CreateBin) {
      Update_Device();
    }
  });
}

bool TFTessoraFirmWare::Create_New_Project() {
  if (!Dialogs || Dialogs->New_Project()->exec() != QDialog::Accepted) return false;
  Show_Configuration_Lines();
  return true;
}

bool TFTessoraFirmWare::Open_Project() {
  if (!Dialogs || Dialogs->OpenConf()->exec() != QDialog::Accepted) return false;
  Activate_Project(WS, Dialogs->OpenConf()->Name_Conf);
  Show_Configuration_Lines();
  Set_Files();
  return true;
}

void TFTessoraFirmWare::Update_Device() {
  // An unparsable ParGen.xml ends here with the reader's error (shown by the
  // guard around the click): nothing is compiled or written.
  // Only saved values that pass the rules of Set Communication become an
  // image: a file edited by hand, or none at all, never reaches a device.
  const Checked_Image checked = Build_Checked_Image(WS.ParGen_File);
  if (!checked.Built()) {
    if (Services.Messages) Services.Messages->Show_Error(this, Q(Refusal_Text(checked, Texts)));
    return;
  }
  image_->Parameters = checked.Parameters;
  image_->Image = checked.Image;
  Write_Result written = Save_Image_File(WS.Project_Path, image_->Image);
  if (!written) {
    // A stale image must never reach the updater unnoticed.
    if (Services.Messages) Services.Messages->Show_Error(this, Q(Write_Error_Text(Texts, written)));
    return;
  }
  if (Dialogs) Dialogs->BootTCP()->exec();
}

void TFTessoraFirmWare::Save_Report_As(bool pdf) {
  Guarded(Services, this, [&] {
    Save_Report(this, WS, Texts, Services, pdf ? Report_Format::Pdf : Report_Format::Html);
  });
}

void TFTessoraFirmWare::Set_Files() { tessora::Set_Files(WS); }

bool TFTessoraFirmWare::Save_Setting() {
  Write_Result written = Write_Settings(WS);
  // Settings the user saved on purpose are the file's content from now on.
  if (written) WS.Settings_Read_Error.clear();
  if (!written && Services.Messages) Services.Messages->Show_Error(this, Q(Write_Error_Text(Texts, written)));
  return written.Ok;
}

void TFTessoraFirmWare::Switch_Timer_Update() {
  bool on = WS.Enable_Internet && WS.Enable_Update;
  // Switching never resets the interval; an already running timer keeps running.
  if (on && !Timer_Update->isActive())
    Timer_Update->start();
  else if (!on)
    Timer_Update->stop();
}

void TFTessoraFirmWare::Show_Status(const QString& note) {
  const QString shown = L_Status->text();
  L_Status->setText(shown.isEmpty() ? note : shown + QLatin1Char('\n') + note);
  L_Status->show();
  const QByteArray line = note.toUtf8() + '\n';
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
  std::fflush(stderr);
}

void TFTessoraFirmWare::Bring_To_Front() {
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
  // A dialog open over the window stays over it.
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
    modal->raise();
    modal->activateWindow();
  }
}

void TFTessoraFirmWare::Timer_UpdateTimer() {
  Timer_Update->stop();
  if (!Check_Version) {
    Show_Version_Result(false);
    return;
  }
  // A check still running (the timer was switched on again meanwhile) re-arms
  // the timer when it ends.
  Version_Job->Start(Check_Version, [this](bool newer) { Show_Version_Result(newer); });
}

void TFTessoraFirmWare::Show_Version_Result(bool newer) {
  if (newer) {
    LL_Update->setText(Q(Version_Link_Html(Texts[19])));
    LL_Update->show();
  } else {
    LL_Update->hide();
  }
  Timer_Update->setInterval(7200000);
  Timer_Update->start();
}

void TFTessoraFirmWare::LL_UpdateLinkClick(const QString& link) {
  if (Services.Urls) Services.Urls->Open_Url(link);
}

void TFTessoraFirmWare::L_VelmoraClick() {
  if (Services.Urls) Services.Urls->Open_Url(Q(Home_Page_Url()));
}

void TFTessoraFirmWare::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window system showing it again (after minimising) keeps its place.
  if (!event->spontaneous()) Centre_On_Screen(this);
}

void TFTessoraFirmWare::closeEvent(QCloseEvent* event) {
  // FormClose: the settings are written on every close; a failed write is
  // reported and the program still closes. A settings file that could not be
  // read at start-up is left alone: the defaults of this run must not replace
  // settings that may only have been out of reach.
  if (WS.Settings_Read_Error.empty()) Save_Setting();
  event->accept();
}

}  // namespace tessora
