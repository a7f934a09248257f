#include "pargen/UParGen.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>

#include "base/Added_Texts.h"
#include "base/UGuard.h"
#include "base/UIcons.h"
#include "base/URounded_Box.h"
#include "base/Xml_File.h"
#include "pargen/Network_Warnings.h"

namespace tessora {

namespace {
// Heights of the boxes; a collapsed box keeps only its caption line.
constexpr int kEtherNetIP_Height = 292;
constexpr int kModbus_TCP_Slave_Height = 224;
constexpr int kCollapsed_Height = 26;
constexpr int kBox_Left = 8;
constexpr int kBox_Width = 296;
constexpr int kFirst_Box_Top = 70;
constexpr int kClient_Width = 312;
// OK and Cancel (28 high) at its top, 13 above the window's bottom.
constexpr int kButton_Bar_Height = 41;
// How long OK waits for another writer of the configuration (tessora-cli set
// or import) before it says the configuration could not be locked.
constexpr int kLock_Wait_Ms = 2000;
// Dynamic property of a box that a message was about (see Go_To_Field).
constexpr const char* kMarked = "tessora_marked";

// A group box with its caption on the frame line, so that a collapsed box (26
// high) still reads as a closed frame around its caption: a 1-pixel frame with
// rounded corners from 7 pixels below the top, broken behind the caption,
// whose box starts 8 pixels from the left, is one blank wider than the text
// and holds it centred. Painted here rather than by a style sheet, which would
// put the whole dialog under the toolkit's slow style-sheet style.
class Caption_Box : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QFontMetrics fm(font());
    const int caption_width = std::max(fm.horizontalAdvance(title()),
                                       fm.size(Qt::TextShowMnemonic, title() + QLatin1Char(' ')).width());
    const QRect caption(8, 0, caption_width, fm.height());
    p.save();
    if (!title().isEmpty()) p.setClipRegion(QRegion(rect()) - caption);
    Draw_Rounded_Box(p, rect().adjusted(0, 7, 0, 0), QColor(0xc8, 0xc4, 0xb0), QColor(), 3);
    p.restore();
    int alignment = Qt::AlignCenter | Qt::TextShowMnemonic;
    if (!style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, this)) alignment |= Qt::TextHideMnemonic;
    style()->drawItemText(&p, caption, alignment, palette(), isEnabled(), title(), QPalette::WindowText);
  }
};

// Byte boxes of one row: 60 wide, 6 apart, so that the last three line up
// with the 192-wide port box at left 82.
constexpr int kByte_Left[4] = {16, 82, 148, 214};
constexpr int kByte_Width = 60;
constexpr int kEdit_Height = 21;
constexpr int kLabel_Left = 16;

}  // namespace

TFParGen::TFParGen(Workspace_State& ws, Text_Table& texts, App_Services& services, QWidget* parent)
    : TForm(ws, texts, services, parent) {
  setObjectName(QStringLiteral("TFParGen"));
  Create_Controls();
  FormCreate();
}

void TFParGen::Create_Controls() {
  Create_Title_Panel(L_SW_Code, L_SW_Desc);

  auto label = [](QWidget* parent, const char* name, int x, int y) {
    auto* l = Plain_Label(parent);
    if (name) l->setObjectName(QString::fromLatin1(name));
    l->move(x, y);
    return l;
  };
  auto edit = [this](QWidget* parent, const char* name, int x, int y, int w) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(x, y, w, kEdit_Height);
    connect(e, &QLineEdit::textChanged, this, &TFParGen::On_Change);
    e->installEventFilter(this);
    return e;
  };
  // Four byte boxes with a full stop between neighbours; they join the full-stop chain.
  auto byte_row = [&](QWidget* parent, std::array<QLineEdit*, 12>& chain, int first, int y,
                      std::array<const char*, 4> names) {
    std::array<QLineEdit*, 4> row{};
    for (int i = 0; i < 4; ++i) {
      row[i] = edit(parent, names[i], kByte_Left[i], y, kByte_Width);
      chain[first + i] = row[i];
      if (i < 3) {
        QLabel* dot = label(parent, nullptr, kByte_Left[i] + kByte_Width, y);
        dot->setText(QStringLiteral("."));
        dot->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        dot->setFixedSize(kByte_Left[i + 1] - kByte_Left[i] - kByte_Width, kEdit_Height - 4);
      }
    }
    return row;
  };
  auto check_box = [this](QWidget* parent, const char* name, int x, int y) {
    auto* c = new QCheckBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->move(x, y);
    connect(c, &QCheckBox::clicked, this, &TFParGen::On_Click);
    return c;
  };
  auto toggle = [this](QWidget* parent, const char* name, bool expand) {
    auto* b = new TLbButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(Picture(expand ? QStringLiteral("expand") : QStringLiteral("collapse")));
    b->setIconSize(QSize(11, 11));
    b->Set_Frameless();
    if (expand)
      connect(b, &QToolButton::clicked, this, [this, b] { Btn_GB_Expande(b); });
    else
      connect(b, &QToolButton::clicked, this, [this, b] { Btn_GB_Collapse(b); });
    return b;
  };

  // EtherNet/IP box.
  GB_EtherNetIP = new Caption_Box(this);
  GB_EtherNetIP->setObjectName(QStringLiteral("GB_EtherNetIP"));
  GB_EtherNetIP->setGeometry(kBox_Left, kFirst_Box_Top, kBox_Width, kEtherNetIP_Height);
  QGroupBox* gb = GB_EtherNetIP;
  L_EtherNetIP_IP = label(gb, "L_EtherNetIP_IP", kLabel_Left, 22);
  auto ip = byte_row(gb, Chain_EtherNetIP, 0, 38, {"E_IP1", "E_IP2", "E_IP3", "E_IP4"});
  E_IP1 = ip[0], E_IP2 = ip[1], E_IP3 = ip[2], E_IP4 = ip[3];
  L_EtherNetIP_SM = label(gb, "L_EtherNetIP_SM", kLabel_Left, 70);
  auto sm = byte_row(gb, Chain_EtherNetIP, 4, 86, {"E_SM1", "E_SM2", "E_SM3", "E_SM4"});
  E_SM1 = sm[0], E_SM2 = sm[1], E_SM3 = sm[2], E_SM4 = sm[3];
  CB_EN_GAT = check_box(gb, "CB_EN_GAT", kLabel_Left - 2, 116);
  auto gat = byte_row(gb, Chain_EtherNetIP, 8, 136, {"E_GAT1", "E_GAT2", "E_GAT3", "E_GAT4"});
  E_GAT1 = gat[0], E_GAT2 = gat[1], E_GAT3 = gat[2], E_GAT4 = gat[3];
  L_EtherNetIP_Port = label(gb, "L_EtherNetIP_Port", kLabel_Left, 179);
  E_PORT = edit(gb, "E_PORT", 0, 176, 0);
  L_EtherNetIP_NumIn = label(gb, "L_EtherNetIP_NumIn", kLabel_Left, 217);
  E_NB_Input = edit(gb, "E_NB_Input", kByte_Left[2], 214, kByte_Left[3] + kByte_Width - kByte_Left[2]);
  L_EtherNetIP_NumOut = label(gb, "L_EtherNetIP_NumOut", kLabel_Left, 255);
  E_NB_Output = edit(gb, "E_NB_Output", kByte_Left[2], 252, kByte_Left[3] + kByte_Width - kByte_Left[2]);
  Btn_EtherNetIP_Collapse = toggle(gb, "Btn_EtherNetIP_Collapse", false);
  Btn_EtherNetIP_Expande = toggle(gb, "Btn_EtherNetIP_Expande", true);

  // Modbus TCP slave box.
  GB_Modbus_TCP_Slave = new Caption_Box(this);
  GB_Modbus_TCP_Slave->setObjectName(QStringLiteral("GB_Modbus_TCP_Slave"));
  GB_Modbus_TCP_Slave->setGeometry(kBox_Left, kFirst_Box_Top + kEtherNetIP_Height + 6, kBox_Width,
                                   kModbus_TCP_Slave_Height);
  gb = GB_Modbus_TCP_Slave;
  L_Modbus_TCP_Slave_IP_Add = label(gb, "L_Modbus_TCP_Slave_IP_Add", kLabel_Left, 22);
  ip = byte_row(gb, Chain_Modbus_TCP_Slave, 0, 38,
                {"E_IP1_Modbus_TCP_Slave", "E_IP2_Modbus_TCP_Slave", "E_IP3_Modbus_TCP_Slave",
                 "E_IP4_Modbus_TCP_Slave"});
  E_IP1_Modbus_TCP_Slave = ip[0], E_IP2_Modbus_TCP_Slave = ip[1], E_IP3_Modbus_TCP_Slave = ip[2],
  E_IP4_Modbus_TCP_Slave = ip[3];
  L_Modbus_TCP_Slave_SM_Add = label(gb, "L_Modbus_TCP_Slave_SM_Add", kLabel_Left, 70);
  sm = byte_row(gb, Chain_Modbus_TCP_Slave, 4, 86,
                {"E_SM1_Modbus_TCP_Slave", "E_SM2_Modbus_TCP_Slave", "E_SM3_Modbus_TCP_Slave",
                 "E_SM4_Modbus_TCP_Slave"});
  E_SM1_Modbus_TCP_Slave = sm[0], E_SM2_Modbus_TCP_Slave = sm[1], E_SM3_Modbus_TCP_Slave = sm[2],
  E_SM4_Modbus_TCP_Slave = sm[3];
  CB_En_GAT_Modbus_TCP_Slave = check_box(gb, "CB_En_GAT_Modbus_TCP_Slave", kLabel_Left - 2, 116);
  gat = byte_row(gb, Chain_Modbus_TCP_Slave, 8, 136,
                 {"E_GAT1_Modbus_TCP_Slave", "E_GAT2_Modbus_TCP_Slave", "E_GAT3_Modbus_TCP_Slave",
                  "E_GAT4_Modbus_TCP_Slave"});
  E_GAT1_Modbus_TCP_Slave = gat[0], E_GAT2_Modbus_TCP_Slave = gat[1], E_GAT3_Modbus_TCP_Slave = gat[2],
  E_GAT4_Modbus_TCP_Slave = gat[3];
  L_ModbusTCPSlave_Port = label(gb, "L_ModbusTCPSlave_Port", kLabel_Left, 183);
  E_Port_Modbus_TCP_Slave = edit(gb, "E_Port_Modbus_TCP_Slave", kByte_Left[1], 180, 192);
  Btn_Modbus_TCP_Slave_Collapse = toggle(gb, "Btn_Modbus_TCP_Slave_Collapse", false);
  Btn_Modbus_TCP_Slave_Expande = toggle(gb, "Btn_Modbus_TCP_Slave_Expande", true);

  // OK and Cancel 13 below the last box, in a bar that stays at the bottom
  // when the boxes have to scroll.
  Create_Button_Bar(kButton_Bar_Height);
  Btn_OK = new TLbButton(Button_Bar, Picture(QStringLiteral("ok")));
  Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
  Btn_OK->setGeometry(71, 0, 112, 28);
  Btn_Cancel = new TLbButton(Button_Bar, Picture(QStringLiteral("cancel")));
  Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
  Btn_Cancel->setGeometry(192, 0, 112, 28);
  for (TLbButton* b : {Btn_OK, Btn_Cancel}) b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  connect(Btn_OK, &QToolButton::clicked, this, &TFParGen::Btn_OKClick);
  connect(Btn_Cancel, &QToolButton::clicked, this, &TFParGen::Btn_CancelClick);

  Set_Tab_Order();
  // Neither OK nor Cancel answers to Enter or Escape here.
  Make_Enter_And_Escape_Inert();
}

void TFParGen::Set_Tab_Order() {
  // EtherNet/IP (the disabled port is skipped by itself), OK, Cancel, then the
  // Modbus TCP slave box starting with its port. Hidden buttons are skipped.
  std::vector<QWidget*> order;
  for (QLineEdit* e : Chain_EtherNetIP) order.push_back(e);
  for (QWidget* w : std::initializer_list<QWidget*>{CB_EN_GAT, E_PORT, E_NB_Input, E_NB_Output,
                                                    Btn_EtherNetIP_Collapse, Btn_EtherNetIP_Expande, Btn_OK,
                                                    Btn_Cancel, E_Port_Modbus_TCP_Slave})
    order.push_back(w);
  for (int i = 0; i < 8; ++i) order.push_back(Chain_Modbus_TCP_Slave[i]);
  order.push_back(CB_En_GAT_Modbus_TCP_Slave);
  for (int i = 8; i < 12; ++i) order.push_back(Chain_Modbus_TCP_Slave[i]);
  order.push_back(Btn_Modbus_TCP_Slave_Collapse);
  order.push_back(Btn_Modbus_TCP_Slave_Expande);
  for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void TFParGen::FormCreate() {
  L_SW_Code->setText(Q(WS.SW_Code));
  L_SW_Code->adjustSize();
  Collapse_Expand_Creation();
  L_EtherNetIP_Port->setText(T(408));
  L_EtherNetIP_Port->adjustSize();
  E_PORT->setEnabled(false);
  E_PORT->setGeometry(82, E_PORT->y(), 192, kEdit_Height);
  Move_GroupBoxs();
  Set_Lang();
}

void TFParGen::Set_Lang() {
  auto caption = [](QLabel* l, const QString& text) {
    l->setText(text);
    l->adjustSize();
  };
  setWindowTitle(T(400));
  caption(L_SW_Desc, T(401));
  Btn_OK->setText(T(402));
  Btn_Cancel->setText(T(403));
  GB_EtherNetIP->setTitle(T(404));
  caption(L_EtherNetIP_IP, T(405));
  caption(L_EtherNetIP_SM, T(406));
  CB_EN_GAT->setText(T(407));
  CB_EN_GAT->adjustSize();
  caption(L_EtherNetIP_Port, T(408));
  caption(L_EtherNetIP_NumIn, T(409));
  caption(L_EtherNetIP_NumOut, T(410));
  Btn_EtherNetIP_Collapse->Set_Hint(T(443));
  Btn_Modbus_TCP_Slave_Collapse->Set_Hint(T(443));
  Btn_EtherNetIP_Expande->Set_Hint(T(444));
  Btn_Modbus_TCP_Slave_Expande->Set_Hint(T(444));
  GB_Modbus_TCP_Slave->setTitle(T(499));
  caption(L_Modbus_TCP_Slave_IP_Add, T(500));
  caption(L_Modbus_TCP_Slave_SM_Add, T(501));
  CB_En_GAT_Modbus_TCP_Slave->setText(T(502));
  CB_En_GAT_Modbus_TCP_Slave->adjustSize();
  caption(L_ModbusTCPSlave_Port, T(503));
  Set_Accessible_Names();
}

void TFParGen::Set_Accessible_Names() {
  // Every box named for itself: "EtherNet/IP IP address, part 1" rather than
  // the group box's caption, which a screen reader would give all of them.
  auto parts = [this](const std::array<QLineEdit*, 12>& chain, int first, int text) {
    for (int i = 0; i < 4; ++i)
      chain[static_cast<size_t>(first + i)]->setAccessibleName(T(kText_Name_Part).arg(T(text), QString::number(i + 1)));
  };
  parts(Chain_EtherNetIP, 0, kText_Name_EtherNetIP_IP);
  parts(Chain_EtherNetIP, 4, kText_Name_EtherNetIP_Mask);
  parts(Chain_EtherNetIP, 8, kText_Name_EtherNetIP_Gateway);
  E_PORT->setAccessibleName(T(kText_Name_EtherNetIP_Port));
  E_NB_Input->setAccessibleName(T(kText_Name_EtherNetIP_Input));
  E_NB_Output->setAccessibleName(T(kText_Name_EtherNetIP_Output));
  parts(Chain_Modbus_TCP_Slave, 0, kText_Name_Modbus_IP);
  parts(Chain_Modbus_TCP_Slave, 4, kText_Name_Modbus_Mask);
  parts(Chain_Modbus_TCP_Slave, 8, kText_Name_Modbus_Gateway);
  E_Port_Modbus_TCP_Slave->setAccessibleName(T(kText_Name_Modbus_Port));
  // The two small buttons on each box's frame say which box they fold.
  const QString eip = GB_EtherNetIP->title().trimmed();
  const QString modbus = GB_Modbus_TCP_Slave->title().trimmed();
  Btn_EtherNetIP_Collapse->setAccessibleName(T(443) + QLatin1Char(' ') + eip);
  Btn_EtherNetIP_Expande->setAccessibleName(T(444) + QLatin1Char(' ') + eip);
  Btn_Modbus_TCP_Slave_Collapse->setAccessibleName(T(443) + QLatin1Char(' ') + modbus);
  Btn_Modbus_TCP_Slave_Expande->setAccessibleName(T(444) + QLatin1Char(' ') + modbus);
  CB_EN_GAT->setAccessibleName(eip + QLatin1Char(' ') + CB_EN_GAT->text());
  CB_En_GAT_Modbus_TCP_Slave->setAccessibleName(modbus + QLatin1Char(' ') + CB_En_GAT_Modbus_TCP_Slave->text());
}

void TFParGen::Collapse_Expand_Creation() {
  GB_EtherNetIP_Visible = true;
  GB_Modbus_TCP_Slave_Visible = true;
  for (TLbButton* b : {Btn_EtherNetIP_Collapse, Btn_EtherNetIP_Expande, Btn_Modbus_TCP_Slave_Collapse,
                       Btn_Modbus_TCP_Slave_Expande})
    b->setGeometry(280, 10, 11, 11);
  Btn_EtherNetIP_Collapse->show();
  Btn_EtherNetIP_Expande->hide();
  Btn_Modbus_TCP_Slave_Collapse->show();
  Btn_Modbus_TCP_Slave_Expande->hide();
}

void TFParGen::Move_GroupBoxs() {
  if (GB_EtherNetIP_Visible) GB_EtherNetIP->resize(kBox_Width, kEtherNetIP_Height);
  GB_EtherNetIP->move(kBox_Left, kFirst_Box_Top);
  GB_EtherNetIP->show();
  GB_Modbus_TCP_Slave->move(kBox_Left, GB_EtherNetIP->y() + GB_EtherNetIP->height() + 6);
  GB_Modbus_TCP_Slave->show();
  int bottom = GB_Modbus_TCP_Slave->y() + GB_Modbus_TCP_Slave->height();
  Set_Client_Size(kClient_Width, bottom + 13 + kButton_Bar_Height);
  // Expanding grows the window downward: its buttons must not leave the screen.
  Keep_On_Screen();
}

QPoint TFParGen::Kept_On_Screen(const QRect& frame, const QRect& available) {
  int top = frame.top();
  if (frame.bottom() > available.bottom()) top -= frame.bottom() - available.bottom();
  if (top < available.top()) top = available.top();
  return {frame.left(), top};
}

void TFParGen::Keep_On_Screen() {
  if (!isVisible()) return;
  QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!on) return;
  const QRect frame = frameGeometry();
  const QPoint to = Kept_On_Screen(frame, on->availableGeometry());
  if (to != frame.topLeft()) move(to);
}

void TFParGen::Btn_GB_Collapse(QObject* sender) {
  // The controls below the caption line are cut off, not hidden: their values
  // stay in the window and are validated and saved like the others.
  if (sender == Btn_EtherNetIP_Collapse) {
    GB_EtherNetIP->resize(kBox_Width, kCollapsed_Height);
    L_EtherNetIP_IP->hide();
    Btn_EtherNetIP_Collapse->hide();
    Btn_EtherNetIP_Expande->show();
    GB_EtherNetIP_Visible = false;
  } else if (sender == Btn_Modbus_TCP_Slave_Collapse) {
    GB_Modbus_TCP_Slave->resize(kBox_Width, kCollapsed_Height);
    L_Modbus_TCP_Slave_IP_Add->hide();
    Btn_Modbus_TCP_Slave_Collapse->hide();
    Btn_Modbus_TCP_Slave_Expande->show();
    GB_Modbus_TCP_Slave_Visible = false;
  } else {
    return;
  }
  Move_GroupBoxs();
}

void TFParGen::Btn_GB_Expande(QObject* sender) {
  if (sender == Btn_EtherNetIP_Expande) {
    // Its height comes back in Move_GroupBoxs.
    L_EtherNetIP_IP->show();
    Btn_EtherNetIP_Collapse->show();
    Btn_EtherNetIP_Expande->hide();
    GB_EtherNetIP_Visible = true;
  } else if (sender == Btn_Modbus_TCP_Slave_Expande) {
    GB_Modbus_TCP_Slave->resize(kBox_Width, kModbus_TCP_Slave_Height);
    L_Modbus_TCP_Slave_IP_Add->show();
    Btn_Modbus_TCP_Slave_Collapse->show();
    Btn_Modbus_TCP_Slave_Expande->hide();
    GB_Modbus_TCP_Slave_Visible = true;
  } else {
    return;
  }
  Move_GroupBoxs();
}

std::array<QLineEdit*, kParGen_Rule_Count> TFParGen::Text_Fields() const {
  return {E_IP1,
          E_IP2,
          E_IP3,
          E_IP4,
          E_SM1,
          E_SM2,
          E_SM3,
          E_SM4,
          E_GAT1,
          E_GAT2,
          E_GAT3,
          E_GAT4,
          E_PORT,
          E_NB_Input,
          E_NB_Output,
          E_Port_Modbus_TCP_Slave,
          E_IP1_Modbus_TCP_Slave,
          E_IP2_Modbus_TCP_Slave,
          E_IP3_Modbus_TCP_Slave,
          E_IP4_Modbus_TCP_Slave,
          E_SM1_Modbus_TCP_Slave,
          E_SM2_Modbus_TCP_Slave,
          E_SM3_Modbus_TCP_Slave,
          E_SM4_Modbus_TCP_Slave,
          E_GAT1_Modbus_TCP_Slave,
          E_GAT2_Modbus_TCP_Slave,
          E_GAT3_Modbus_TCP_Slave,
          E_GAT4_Modbus_TCP_Slave};
}

ParGen_Values TFParGen::Values() const {
  ParGen_Values v;
  auto fields = Text_Fields();
  for (int i = 0; i < kParGen_Rule_Count; ++i) v.*kParGen_Text_Fields[i].Field = S(fields[i]->text());
  v.CB_EN_GAT = CB_EN_GAT->isChecked();
  v.CB_En_GAT_Modbus_TCP_Slave = CB_En_GAT_Modbus_TCP_Slave->isChecked();
  return v;
}

void TFParGen::Put_Values(const ParGen_Values& values) {
  auto fields = Text_Fields();
  for (int i = 0; i < kParGen_Rule_Count; ++i) fields[i]->setText(Q(values.*kParGen_Text_Fields[i].Field));
  CB_EN_GAT->setChecked(values.CB_EN_GAT);
  CB_En_GAT_Modbus_TCP_Slave->setChecked(values.CB_En_GAT_Modbus_TCP_Slave);
}

void TFParGen::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  // A window taller than the screen is centred above its top edge.
  Keep_On_Screen();
  FormShow();
  // Every showing starts in the first address box with its text selected,
  // wherever the focus was when the window was last closed.
  E_IP1->setFocus(Qt::TabFocusReason);
  E_IP1->selectAll();
}

void TFParGen::FormShow() {
  // A file that cannot be parsed is reported with the reader's own text (line
  // and column). The window still opens, but with the defaults: the fields must
  // not keep what an earlier opening, perhaps of another configuration, left in
  // them, or OK would save that configuration's addresses into this one.
  // The bytes are read once and kept: the values shown are those of exactly
  // the file OK later compares with.
  ParGen_Values values = ParGen_Defaults();
  Load_Error.clear();
  Seen = See_ParGen_File(WS.ParGen_File);
  Guarded(Services, this, [&] {
    try {
      values = ParGen_Values_Of(Seen, WS.ParGen_File);
    } catch (const Xml_File_Error& e) {
      Load_Error = e.what();  // OK asks before it puts anything over that file
      throw;
    }
  });
  Put_Values(values);
  for (QLineEdit* box : Text_Fields()) Clear_Mark(box);
  Is_Change = false;
}

bool TFParGen::event(QEvent* event) {
  bool handled = TForm::event(event);
  if (event->type() == QEvent::WindowActivate) FormActivate();
  return handled;
}

void TFParGen::FormActivate() {
  if (y() < 0) move(x(), 0);
}

void TFParGen::On_Change() { Is_Change = true; }

void TFParGen::On_Click() { Is_Change = true; }

bool TFParGen::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QLineEdit*>(watched);
  if (box && event->type() == QEvent::KeyPress && Chained(box)) return KeyPress(box, static_cast<QKeyEvent*>(event));
  if (box && event->type() == QEvent::FocusIn) {
    // A box entered by any means but the mouse (Tab, the full-stop jump, the
    // window's opening) has its whole text selected, so that typing replaces it.
    Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason) box->selectAll();
  }
  return TForm::eventFilter(watched, event);
}

bool TFParGen::Chained(const QLineEdit* box) const {
  return std::find(Chain_EtherNetIP.begin(), Chain_EtherNetIP.end(), box) != Chain_EtherNetIP.end() ||
         std::find(Chain_Modbus_TCP_Slave.begin(), Chain_Modbus_TCP_Slave.end(), box) != Chain_Modbus_TCP_Slave.end();
}

bool TFParGen::KeyPress(QLineEdit* box, QKeyEvent* event) {
  if (event->text() != QStringLiteral(".")) return false;
  for (const auto* chain : {&Chain_EtherNetIP, &Chain_Modbus_TCP_Slave}) {
    for (size_t i = 0; i < chain->size(); ++i) {
      if ((*chain)[i] != box) continue;
      if (i + 1 < chain->size()) {
        QLineEdit* next = (*chain)[i + 1];
        if (next->isEnabled() && next->isVisible()) {
          next->setFocus(Qt::TabFocusReason);
          next->selectAll();  // also when the window is inactive and no focus event arrives
        }
      }
      return true;  // the full stop never reaches the box
    }
  }
  return false;
}

bool TFParGen::Controllo_Dati() {
  Controllo_Result r = tessora::Controllo_Dati(Values());
  if (r.Ok()) return true;
  Error(Q(Controllo_Message(r, Texts)));
  return false;
}

void TFParGen::Go_To_Field(QLineEdit* box, const QString& why) {
  // The mark stays until the box's text changes: the user sees which box
  // the message was about after it is gone.
  if (!box->property(kMarked).toBool()) {
    box->setProperty(kMarked, true);
    box->setStyleSheet(QStringLiteral("QLineEdit { border: 2px solid #d01010; }"));
    connect(box, &QLineEdit::textChanged, this, [this, box] { Clear_Mark(box); }, Qt::SingleShotConnection);
  }
  box->setAccessibleDescription(why);
  box->setFocus(Qt::OtherFocusReason);
  box->selectAll();
}

void TFParGen::Clear_Mark(QLineEdit* box) {
  if (!box->property(kMarked).toBool()) return;
  box->setProperty(kMarked, false);
  box->setStyleSheet(QString());
  box->setAccessibleDescription(QString());
}

bool TFParGen::Accept_Network_Warnings() {
  const std::vector<Network_Warning> warnings = Network_Warnings(Values());
  if (warnings.empty()) return true;
  QString text;
  for (const Network_Warning& w : warnings) text += Q(Network_Warning_Text(w, Texts)) + QStringLiteral("\n\n");
  if (Ask(text + T(kText_Warnings_Save_Anyway))) return true;
  // Back to the window: every box named is marked, the first one focused.
  const auto fields = Text_Fields();
  for (auto w = warnings.rbegin(); w != warnings.rend(); ++w)
    Go_To_Field(fields[static_cast<size_t>(w->Field)], Q(Network_Warning_Text(*w, Texts)));
  return false;
}

void TFParGen::Btn_OKClick() {
  // The rules first, exactly as they are; after a broken rule's message the
  // box it names is focused and marked.
  const Controllo_Result rules = tessora::Controllo_Dati(Values());
  if (!Controllo_Dati()) {
    if (!rules.Ok()) Go_To_Field(Text_Fields()[static_cast<size_t>(rules.Rule)], Q(Controllo_Message(rules, Texts)));
    return;
  }
  if (!Accept_Network_Warnings()) return;
  // The file on disk could not be read: the defaults on screen must not
  // silently replace the user's file. Only with consent, and the old file is
  // kept beside it.
  if (!Load_Error.empty() && !Ask(T(2466) + QStringLiteral("\n\n") + Q(Load_Error))) return;
  // tessora-cli set and import change the same file. The save takes the
  // configuration's lock only to read, compare and write, and lets it go
  // before any message is shown: a writer waiting for it never waits for the
  // user. A writer that holds it longer than a short wait is reported instead
  // of freezing the window, and the values stay on screen.
  // Written also when nothing changed.
  ParGen_Seen expected = Seen;
  for (;;) {
    const ParGen_Save_Result saved =
        Save_ParGen_Unless_Changed(WS.Project_Path, WS.ParGen_File, Values(), expected, kLock_Wait_Ms);
    switch (saved.Outcome) {
      case ParGen_Save::Saved:
        Load_Error.clear();
        accept();
        return;
      case ParGen_Save::Not_Locked:
        Error(T(kText_Not_Locked) + QLatin1Char('\n') + Q(WS.Project_Path) + QLatin1Char('\n') +
              Q(saved.Lock_Reason));
        return;
      case ParGen_Save::Not_Kept:
        Error(T(2467) + QLatin1Char('\n') + Q(saved.Kept.Error));
        return;
      case ParGen_Save::Not_Written:
        // The old file is as it was (atomic replace); the user's values stay
        // on screen for another try.
        Error(Q(Write_Error_Text(Texts, saved.Written)));
        return;
      case ParGen_Save::Changed:
        break;
    }
    // Another writer changed the file (or removed it, or made it unreadable)
    // since the window read it: never overwritten without asking.
    const int answer = Services.Messages ? Services.Messages->Ask_Choice(
                                               this, T(kText_ParGen_Changed) + QLatin1Char('\n') + Q(WS.ParGen_File),
                                               {T(kText_Show_Saved_Values), T(kText_Overwrite)})
                                         : -1;
    if (answer == 0) {
      FormShow();
      return;
    }
    if (answer != 1) return;
    // Overwrite what the user was told about; a change made after that is
    // asked about again.
    expected = saved.Now;
  }
}

void TFParGen::Btn_CancelClick() {
  if (Is_Change && !Ask(T(474))) return;
  reject();
}

}  // namespace tessora
