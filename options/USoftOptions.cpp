#include "options/USoftOptions.h"

#include <algorithm>

#include <QStyle>

#include "base/Added_Texts.h"
#include "base/UGuard.h"
#include "base/UIcons.h"
#include "lang/Language_File.h"
#include "lang/Language_List.h"
#include "lang/ULang_Page.h"
#include "lang/UQt_Translation.h"
#include "options/UVersion_Check.h"
#include "options/Version_Check.h"

namespace tessora {

namespace {

constexpr int kPer_Page = TLang_Page::kSlots;

enum Page_Index { kLanguage_Tab = 0, kCon_Options_Tab = 1, kSoft_Settings_Tab = 2, kAdvance_Functions_Tab = 3 };

// Puts a value back when the scope ends, however it ends.
class Restore_On_Exit {
 public:
  Restore_On_Exit(std::string& target, std::string value) : target_(target), value_(std::move(value)) {}
  ~Restore_On_Exit() { target_ = std::move(value_); }
  Restore_On_Exit(const Restore_On_Exit&) = delete;
  Restore_On_Exit& operator=(const Restore_On_Exit&) = delete;

 private:
  std::string& target_;
  std::string value_;
};

}  // namespace

TFSoftOptions::TFSoftOptions(Workspace_State& ws, Text_Table& texts, App_Services& services, QWidget* parent)
    : TForm(ws, texts, services, parent), Version_Req(Version_Request()) {
  setObjectName(QStringLiteral("TFSoftOptions"));
  Version_Job = new TVersion_Check(this);
  Create_Title_Panel(L_SW_Code, L_SW_Desc);

  Create_Button_Bar();
  Btn_OK = new TLbButton(Button_Bar, Picture(QStringLiteral("ok")));
  Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
  Btn_OK->setGeometry(16, 6, 110, 28);
  Btn_Cancel = new TLbButton(Button_Bar, Picture(QStringLiteral("cancel")));
  Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
  Btn_Cancel->setGeometry(134, 6, 110, 28);
  for (TLbButton* b : {Btn_OK, Btn_Cancel}) b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  connect(Btn_OK, &QToolButton::clicked, this, [this] { Guarded(Services, this, [this] { Btn_OKClick(); }); });
  // Cancel closes the dialog by itself; nothing is stored.
  connect(Btn_Cancel, &QToolButton::clicked, this, &QDialog::reject);

  PC_Options = new QTabWidget(this);
  PC_Options->setObjectName(QStringLiteral("PC_Options"));
  PC_Options->setGeometry(0, 69, 509, 373 - 69 - 40);

  // Language page.
  TS_Language = new TLang_Page(PC_Options);
  for (int k = 0; k < TLang_Page::kSlots; ++k) {
    for (TClickLabel* control : {TS_Language->I_L[static_cast<size_t>(k)], TS_Language->L_L[static_cast<size_t>(k)]})
      connect(control, &TClickLabel::clicked, this,
              [this, control] { Guarded(Services, this, [this, control] { LangClick(control); }); });
  }
  for (TLbButton* b : {TS_Language->Btn_Prev, TS_Language->Btn_Next})
    connect(b, &QToolButton::clicked, this, [this, b] { Guarded(Services, this, [this, b] { Btn_NextClick(b); }); });

  // Connection options.
  TS_Con_Options = new QWidget(PC_Options);
  TS_Con_Options->setObjectName(QStringLiteral("TS_Con_Options"));
  CB_En_Con = new QCheckBox(TS_Con_Options);
  CB_En_Con->setObjectName(QStringLiteral("CB_En_Con"));
  CB_En_Con->move(24, 20);
  CB_Update = new QCheckBox(TS_Con_Options);
  CB_Update->setObjectName(QStringLiteral("CB_Update"));
  CB_Update->move(48, 48);
  Btn_Check_Update = new TLbButton(TS_Con_Options, Picture(QStringLiteral("check_update")));
  Btn_Check_Update->setObjectName(QStringLiteral("Btn_Check_Update"));
  Btn_Check_Update->setGeometry(72, 80, 204, 28);
  Btn_Check_Update->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  LL_Check_Update = new QLabel(TS_Con_Options);
  LL_Check_Update->setObjectName(QStringLiteral("LL_Check_Update"));
  LL_Check_Update->setGeometry(72, 120, 420, 20);
  LL_Check_Update->setTextFormat(Qt::RichText);
  LL_Check_Update->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  LL_Check_Update->setOpenExternalLinks(false);
  LL_Check_Update->hide();
  connect(Btn_Check_Update, &QToolButton::clicked, this,
          [this] { Guarded(Services, this, [this] { Btn_Check_UpdateClick(); }); });
  connect(LL_Check_Update, &QLabel::linkActivated, this, &TFSoftOptions::LL_Check_UpdateLinkClick);

  // Software settings.
  TS_Soft_Settings = new QWidget(PC_Options);
  TS_Soft_Settings->setObjectName(QStringLiteral("TS_Soft_Settings"));
  CB_Soft_Set_Jump_Table = new QCheckBox(TS_Soft_Settings);
  CB_Soft_Set_Jump_Table->setObjectName(QStringLiteral("CB_Soft_Set_Jump_Table"));
  CB_Soft_Set_Jump_Table->move(24, 20);
  CB_DoubleClick_Auto_Size = new QCheckBox(TS_Soft_Settings);
  CB_DoubleClick_Auto_Size->setObjectName(QStringLiteral("CB_DoubleClick_Auto_Size"));
  CB_DoubleClick_Auto_Size->move(24, 48);

  // Advanced functions of the product line: present, never shown in this product.
  TS_AdvanceFunctions = new QWidget(PC_Options);
  TS_AdvanceFunctions->setObjectName(QStringLiteral("TS_AdvanceFunctions"));

  PC_Options->insertTab(kLanguage_Tab, TS_Language, QString());
  PC_Options->insertTab(kCon_Options_Tab, TS_Con_Options, QString());
  PC_Options->insertTab(kSoft_Settings_Tab, TS_Soft_Settings, QString());
  PC_Options->insertTab(kAdvance_Functions_Tab, TS_AdvanceFunctions, QString());
  PC_Options->setTabVisible(kAdvance_Functions_Tab, false);
  // The tab bar's arrow keys skip disabled tabs only: the hidden page must
  // not be reached from the keyboard either.
  PC_Options->setTabEnabled(kAdvance_Functions_Tab, false);

  // A change of any of the four boxes, by the user or by the program, runs
  // the same handler (a box set to the state it already has does not).
  for (QCheckBox* box : {CB_En_Con, CB_Update, CB_Soft_Set_Jump_Table, CB_DoubleClick_Auto_Size})
    connect(box, &QCheckBox::toggled, this, [this](bool) { CB_En_ConClick(); });

  Set_Client_Size(509, 373);
  FormCreate();
}

TFSoftOptions::~TFSoftOptions() = default;

void TFSoftOptions::FormCreate() {
  SL_Languages.clear();
  L_SW_Code->setText(Q(WS.SW_Code));
  L_SW_Code->adjustSize();
  Set_Lang();
}

void TFSoftOptions::Set_Lang() {
  auto caption = [](QWidget* w, const QString& text) {
    if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
    w->adjustSize();
  };
  setWindowTitle(T(300));
  caption(L_SW_Desc, T(301));
  PC_Options->setTabText(kLanguage_Tab, T(302));
  PC_Options->setTabText(kCon_Options_Tab, T(303));
  caption(TS_Language->L_Sel_Lang, T(304));
  TS_Language->L_Page_Lang->setText(T(305) + QStringLiteral("1") + T(306) + QStringLiteral("1"));
  TS_Language->Btn_Prev->setText(T(307));
  TS_Language->Btn_Next->setText(T(308));
  caption(CB_En_Con, T(309));
  caption(CB_Update, T(310));
  Btn_Check_Update->setText(T(311));
  Btn_OK->setText(T(312));
  Btn_Cancel->setText(T(313));
  PC_Options->setTabText(kSoft_Settings_Tab, T(321));
  caption(CB_Soft_Set_Jump_Table, T(322));
  caption(CB_DoubleClick_Auto_Size, T(323));
}

void TFSoftOptions::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  Guarded(Services, this, [this] { FormShow(); });
}

void TFSoftOptions::FormShow() {
  Language_In_Use = WS.Language_Name;
  Create_Lang_List();
  Update_CheckBox();
  LL_Check_Update->hide();
  PC_Options->setCurrentWidget(TS_Language);
  // Each box that changes state runs Update_CheckBox again.
  CB_En_Con->setChecked(WS.Enable_Internet);
  CB_Update->setChecked(WS.Enable_Update);
  CB_Soft_Set_Jump_Table->setChecked(WS.Enable_Jump_Field_Tables);
  CB_DoubleClick_Auto_Size->setChecked(WS.Double_Click_Auto_Size);
}

// ---- Language page ----

int TFSoftOptions::Pages() const { return (static_cast<int>(SL_Languages.size()) + kPer_Page - 1) / kPer_Page; }

QString TFSoftOptions::Page_Text(int page) const {
  const int pages = Pages();
  // Without any language there is no page to number.
  const int shown = pages == 0 ? 0 : page;
  return T(305) + QString::number(shown) + T(306) + QString::number(pages);
}

void TFSoftOptions::Create_Lang_List() {
  SL_Languages = List_Language_Files(Language_Folders(WS));
  Show_Page = 1;
  Update_Lang_Page(1);
}

void TFSoftOptions::Update_Lang_Page(int Num_Page) {
  Num_Page = std::max(Num_Page, 1);
  const int count = static_cast<int>(SL_Languages.size());
  const int pages = Pages();
  TS_Language->L_Sel_Lang->setText(T(304) + Q(Language_In_Use));
  TS_Language->L_Sel_Lang->adjustSize();
  TS_Language->L_Page_Lang->setText(Page_Text(Num_Page));
  TS_Language->Btn_Prev->setVisible(Num_Page != 1);
  // Hidden on the last page, and when there is no page at all.
  TS_Language->Btn_Next->setVisible(Num_Page < pages);

  const int first = (Num_Page - 1) * kPer_Page;
  const int n = std::clamp(count - first, 0, kPer_Page);
  // Only slots that offer a language are shown; with an empty list none is.
  for (int k = 0; k < kPer_Page; ++k) TS_Language->Set_Slot_Visible(k, k < n);
  for (int k = 0; k < n; ++k) {
    const std::string name = Language_Name_Of(SL_Languages[static_cast<size_t>(first + k)]);
    const std::string flag = Flag_Picture_For(Language_Folders(WS), name);
    TS_Language->Show_Slot(k, Q(name), flag.empty() ? QString() : Q(flag));
  }
}

void TFSoftOptions::Btn_NextClick(QObject* sender) {
  if (sender == TS_Language->Btn_Next) {
    if (Pages() >= Show_Page + 1) ++Show_Page;
  } else if (sender == TS_Language->Btn_Prev) {
    if (Show_Page >= 2) --Show_Page;
  }
  Update_Lang_Page(Show_Page);
}

void TFSoftOptions::LangClick(QObject* sender) {
  const int k = TS_Language->Slot_Of(sender);
  if (k < 0 || Show_Page < 1) return;
  const size_t position = static_cast<size_t>((Show_Page - 1) * kPer_Page + k);
  // A slot that offers no language (an empty folder) does nothing.
  if (position >= SL_Languages.size()) return;
  const std::string name = Language_Name_Of(SL_Languages[position]);

  if (!Ask(T(316) + Q(Language_In_Use) + T(317) + Q(name) + T(318))) return;
  Language_In_Use = name;
  std::string not_read;
  {
    // The texts of the chosen language come in now; the stored setting changes only through OK.
    Restore_On_Exit keep(WS.Language_Name, WS.Language_Name);
    WS.Language_Name = name;
    not_read = Load_Language(Texts, Language_Folders(WS), WS.Language_Name);
    Load_Qt_Translation(WS.Language_Name);  // the buttons of message boxes too
  }
  if (Change_Language)
    Change_Language();
  else
    Set_Lang();
  // Set_Lang left the bare texts; the page shown stays as it was.
  TS_Language->L_Sel_Lang->setText(T(304) + Q(Language_In_Use));
  TS_Language->L_Sel_Lang->adjustSize();
  TS_Language->L_Page_Lang->setText(Page_Text(Show_Page));
  // A file listed but not readable (no permission, larger than the cap):
  // said, as at start, instead of English texts without a word.
  if (!not_read.empty() && Services.Messages)
    Services.Messages->Show_Error(this, T(kText_Language_Not_Read) + QLatin1Char('\n') + Q(not_read));
}

// ---- Connection options ----

void TFSoftOptions::CB_En_ConClick() { Update_CheckBox(); }

void TFSoftOptions::Update_CheckBox() {
  if (CB_En_Con->isChecked()) {
    CB_Update->setEnabled(true);
  } else {
    // A disabled box keeps its mark.
    CB_Update->setEnabled(false);
    Btn_Check_Update->setEnabled(false);
  }
  Btn_Check_Update->setEnabled(CB_Update->isEnabled() && CB_Update->isChecked());
}

void TFSoftOptions::Btn_OKClick() {
  WS.Language_Name = Language_In_Use;
  WS.Enable_Internet = CB_En_Con->isChecked();
  // Stored from the mark also when the box is disabled.
  WS.Enable_Update = CB_Update->isChecked();
  if (Switch_Timer_Update) Switch_Timer_Update();
  WS.Enable_Jump_Field_Tables = CB_Soft_Set_Jump_Table->isChecked();
  WS.Double_Click_Auto_Size = CB_DoubleClick_Auto_Size->isChecked();
  accept();
}

// ---- Version check ----

bool TFSoftOptions::Check_Version() { return Version_Check_Of(Services.Http, Version_Req)({}); }

int TFSoftOptions::Conv_Version(const std::string& Ver_str) const { return tessora::Conv_Version(Ver_str); }

void TFSoftOptions::Btn_Check_UpdateClick() {
  // Off the window's thread; a click while a check runs adds nothing.
  Version_Job->Start(Version_Check_Of(Services.Http, Version_Req), [this](bool newer) {
    if (newer)
      LL_Check_Update->setText(Q(Version_Link_Html(Texts[314])));
    else
      LL_Check_Update->setText(T(315).toHtmlEscaped());
    // Visible until the dialog opens again.
    LL_Check_Update->show();
  });
}

void TFSoftOptions::LL_Check_UpdateLinkClick(const QString& link) {
  if (Services.Urls) Services.Urls->Open_Url(link);
}

}  // namespace tessora
