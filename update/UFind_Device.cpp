#include "update/UFind_Device.h"

#include <algorithm>
#include <exception>

#include <QCoreApplication>
#include <QHeaderView>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>

#include "base/Device_Finder.h"
#include "base/Product.h"
#include "base/UFonts.h"
#include "base/UGuard.h"
#include "base/UIcons.h"
#include "base/UPalette.h"

namespace tessora {

namespace {

const QColor kGreen = Green_Colour();
const QColor kRed = Red_Colour();
// A device that answers but is not this product's converter.
const QColor kOther_Device = Grey_Colour();
// Find's first two columns, and the least the product name keeps when an
// address needs more room.
constexpr int kAddress_Width = 110;
constexpr int kProduct_Width = 230;
constexpr int kMin_Product_Width = 120;
// What a cell leaves around its text: the item view's margins, with room to spare.
constexpr int kCell_Padding = 8;

QString Address_Text(uint32_t address) { return Q(Dotted_IPv4(address)); }

// Resets a flag on every way out.
struct Busy {
  bool& flag;
  explicit Busy(bool& f) : flag(f) { flag = true; }
  ~Busy() { flag = false; }
};

}  // namespace

TFFind_Device::TFFind_Device(Workspace_State& ws, Text_Table& texts, App_Services& services, QWidget* parent)
    : TForm(ws, texts, services, parent) {
  setObjectName(QStringLiteral("TFFind_Device"));
  Create_Title_Panel(L_SW_Code, L_SW_Desc);
  L_SW_Code->setText(Q(WS.SW_Code));
  L_SW_Code->adjustSize();

  L_Status = new TStatus_Label(this);
  L_Status->setObjectName(QStringLiteral("L_Status"));
  L_Status->setGeometry(16, 75, 528, 16);
  L_Status->setFont(Window_Font(11, true));

  LV_Devices = new QTreeWidget(this);
  LV_Devices->setObjectName(QStringLiteral("LV_Devices"));
  LV_Devices->setGeometry(16, 95, 528, 155);
  LV_Devices->setRootIsDecorated(false);
  // A text longer than its column (a long result of Probe, in some language;
  // an address with the device's own view beside it) wraps onto more lines
  // of its row (Fit_Rows), never cut.
  LV_Devices->setWordWrap(true);
  LV_Devices->setUniformRowHeights(false);
  LV_Devices->setAllColumnsShowFocus(true);
  LV_Devices->setSelectionMode(QAbstractItemView::SingleSelection);
  LV_Devices->header()->setSectionsMovable(false);
  QPalette pal = LV_Devices->palette();
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::AlternateBase, Window_Colour());
  pal.setColor(QPalette::Text, Qt::black);
  pal.setColor(QPalette::Button, Window_Colour());
  pal.setColor(QPalette::ButtonText, Qt::black);
  pal.setColor(QPalette::Highlight, QColor(0, 120, 215));
  pal.setColor(QPalette::HighlightedText, Qt::white);
  LV_Devices->setPalette(pal);

  Create_Button_Bar();
  Btn_Choose = new TLbButton(Button_Bar, Picture(QStringLiteral("ok")));
  Btn_Choose->setObjectName(QStringLiteral("Btn_Choose"));
  Btn_Choose->setGeometry(16, 6, 110, 28);
  Btn_Search = new TLbButton(Button_Bar, Picture(QStringLiteral("ping")));
  Btn_Search->setObjectName(QStringLiteral("Btn_Search"));
  Btn_Search->setGeometry(134, 6, 160, 28);
  Btn_Close = new TLbButton(Button_Bar, Picture(QStringLiteral("cancel")));
  Btn_Close->setObjectName(QStringLiteral("Btn_Close"));
  Btn_Close->setGeometry(434, 6, 110, 28);

  connect(Btn_Choose, &QToolButton::clicked, this, &TFFind_Device::Btn_ChooseClick);
  connect(Btn_Search, &QToolButton::clicked, this, &TFFind_Device::Btn_SearchClick);
  connect(Btn_Close, &QToolButton::clicked, this, &QDialog::reject);
  connect(LV_Devices, &QTreeWidget::itemDoubleClicked, this, [this] { Btn_ChooseClick(); });
  connect(LV_Devices, &QTreeWidget::itemSelectionChanged, this,
          [this] { Btn_Choose->setEnabled(!probing_ && !busy_ && !LV_Devices->selectedItems().isEmpty()); });

  Set_Client_Size(560, 300);
  Set_Lang();
}

void TFFind_Device::Set_Lang() {
  const QString caption = probing_ ? T(1729) : T(1717);
  setWindowTitle(caption);
  L_SW_Desc->setText(caption);
  L_SW_Desc->adjustSize();
  LV_Devices->setAccessibleName(caption);
  Btn_Choose->setText(T(1725));
  Btn_Search->setText(probing_ ? T(1751) : T(1726));
  Btn_Close->setText(T(1727));
  Set_Columns();
}

void TFFind_Device::Set_Columns() {
  // One window for both uses: the column count changes with the use.
  LV_Devices->setColumnCount(probing_ ? 3 : 4);
  if (probing_) {
    LV_Devices->setHeaderLabels({T(1730), T(1718), T(1731)});
    LV_Devices->setColumnWidth(0, 80);
    LV_Devices->setColumnWidth(1, 110);
  } else {
    LV_Devices->setHeaderLabels({T(1718), T(1719), T(1720), T(1721)});
    LV_Devices->setColumnWidth(0, kAddress_Width);
    LV_Devices->setColumnWidth(1, kProduct_Width);
    LV_Devices->setColumnWidth(2, 64);
  }
}

void TFFind_Device::Set_Status(const QString& text, const QColor& colour) {
  Set_Text_Colour(L_Status, colour);
  L_Status->Set_Status(text);
}

bool TFFind_Device::Choose_Device(std::optional<uint32_t> also_ask, uint32_t& chosen) {
  probing_ = false;
  also_ask_ = also_ask;
  found_.clear();
  LV_Devices->clear();
  Set_Status(QString(), Qt::black);
  Set_Lang();
  Btn_Choose->setVisible(true);
  Btn_Choose->setEnabled(false);
  if (exec() != QDialog::Accepted) return false;
  const QTreeWidgetItem* item = LV_Devices->currentItem();
  const int row = item ? LV_Devices->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) : -1;
  if (row < 0 || row >= static_cast<int>(found_.size())) return false;
  chosen = found_[static_cast<size_t>(row)].Source_Address;
  return true;
}

void TFFind_Device::Show_Probe(const Probe_Target& target) {
  probing_ = true;
  target_ = target;
  found_.clear();
  LV_Devices->clear();
  Set_Status(QString(), Qt::black);
  Set_Lang();
  Btn_Choose->setVisible(false);
  exec();
}

void TFFind_Device::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  shown_ = true;
  // Searched once the window is on the screen, so that "Searching..." shows.
  if (!event->spontaneous()) QTimer::singleShot(0, this, [this] { Btn_SearchClick(); });
}

void TFFind_Device::hideEvent(QHideEvent* event) {
  shown_ = false;
  TForm::hideEvent(event);
}

void TFFind_Device::Btn_SearchClick() {
  // The wait processes window messages: a second click must not start a search inside the running one.
  if (busy_ || !shown_) return;
  Guarded(Services, this, [this] {
    Busy busy(busy_);
    Btn_Search->setEnabled(false);
    Btn_Choose->setEnabled(false);
    LV_Devices->clear();
    found_.clear();
    if (probing_)
      Run_Probe();
    else
      Run_Find();
    Btn_Search->setEnabled(true);
  });
  Btn_Search->setEnabled(true);
}

QString TFFind_Device::Other_Device_Text() const {
  return T(1748) + QLatin1Char(' ') + QString::fromLatin1(kDevice_Code);
}

void TFFind_Device::Run_Find() {
  Set_Status(T(1722), Qt::black);
  QCoreApplication::processEvents();
  try {
    if (!Services.Finder) throw Network_Error("no network service");
    Find_Request request;
    if (also_ask_) request.Unicast.push_back(*also_ask_);
    request.Window_Ms = Find_Window_Ms;
    found_ = Find_Converters(*Services.Finder, request,
                             [] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
  } catch (const No_Interface_Error&) {
    Set_Status(T(1744), kRed);
    return;
  } catch (const std::exception& e) {
    Set_Status(T(1737) + QString::fromUtf8(e.what()), kRed);
    return;
  }
  if (!shown_) return;  // closed while listening: nobody looks any more
  // Every device of the segment is listed, this product's converters first.
  Rank_Converters_First(found_);
  int converters = 0;
  for (const Found_Converter& f : found_) {
    QString address = Address_Text(f.Source_Address);
    // The device's own view of its address, when it differs from who answered.
    if (f.Id.Socket_Address != f.Source_Address) address += QStringLiteral(" (%1)").arg(Address_Text(f.Id.Socket_Address));
    auto* item = new QTreeWidgetItem(LV_Devices, {address, Q(f.Id.Product_Name), Q(Revision_Text(f.Id)),
                                                  Q(Serial_Text(f.Id.Serial_Number))});
    item->setToolTip(1, Q(f.Id.Product_Name));
    if (f.This_Product) {
      ++converters;
    } else {
      for (int c = 0; c < item->columnCount(); ++c) {
        item->setForeground(c, kOther_Device);
        item->setToolTip(c, Other_Device_Text());
      }
    }
  }
  Fit_Address_Column();
  Fit_Rows();
  const int others = static_cast<int>(found_.size()) - converters;
  if (found_.empty()) {
    Set_Status(T(1723), kRed);
  } else if (converters == 0) {
    // Nothing preselected: Choose takes another device only when the user picks it.
    Set_Status(T(1747) + QString::number(others), kRed);
  } else {
    Set_Status(T(1745) + QString::number(converters) + (others ? T(1746) + QString::number(others) : QString()),
               kGreen);
    LV_Devices->setCurrentItem(LV_Devices->topLevelItem(0));
    Btn_Choose->setEnabled(true);
  }
}

void TFFind_Device::Fit_Address_Column() {
  // An address with the device's own view beside it ("10.62.0.6
  // (192.168.100.200)") takes two lines; the column widens for the longer of
  // them, and the product name's column gives the room.
  const QFontMetrics fm = LV_Devices->fontMetrics();
  int needed = kAddress_Width;
  for (int i = 0; i < LV_Devices->topLevelItemCount(); ++i)
    for (const QString& word : LV_Devices->topLevelItem(i)->text(0).split(QLatin1Char(' ')))
      needed = std::max(needed, fm.horizontalAdvance(word) + kCell_Padding);
  const int total = kAddress_Width + kProduct_Width;
  needed = std::min(needed, total - kMin_Product_Width);
  LV_Devices->setColumnWidth(0, needed);
  LV_Devices->setColumnWidth(1, total - needed);
}

void TFFind_Device::Fit_Rows() {
  // Each row as high as the lines of its highest cell, wrapped within its column.
  const QFontMetrics fm = LV_Devices->fontMetrics();
  for (int i = 0; i < LV_Devices->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = LV_Devices->topLevelItem(i);
    int height = fm.height();
    for (int c = 0; c < LV_Devices->columnCount(); ++c) {
      const int room = std::max(1, LV_Devices->header()->sectionSize(c) - kCell_Padding);
      height = std::max(height, fm.boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap, item->text(c)).height());
    }
    for (int c = 0; c < LV_Devices->columnCount(); ++c)
      item->setSizeHint(c, QSize(LV_Devices->header()->sectionSize(c), height + 4));
  }
}

void TFFind_Device::Run_Probe() {
  Set_Status(T(1740), Qt::black);
  QCoreApplication::processEvents();
  if (!Services.Finder || !Services.Prober) {
    Set_Status(T(1737) + QStringLiteral("no network service"), kRed);
    return;
  }
  const Probe_Report r = Probe_Interfaces(*Services.Finder, *Services.Prober, target_, Probe_Timeout_Ms,
                                          [] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
  if (!shown_) return;
  auto row = [this](const QString& name, const QString& where, const QString& result, bool good) {
    auto* item = new QTreeWidgetItem(LV_Devices, {name, where, result});
    item->setForeground(2, good ? kGreen : kRed);
    item->setToolTip(2, result);
    return item;
  };
  QString eip;
  if (r.EtherNetIP) {
    // Which device answered; one that is not this product is flagged.
    eip = (r.EtherNetIP_Is_Converter() ? T(1732) : T(1752)) + Q(r.EtherNetIP->Product_Name) + T(1733) +
          Q(Revision_Text(*r.EtherNetIP));
  } else {
    eip = T(1734) + (r.EtherNetIP_Error.empty() ? QString() : QStringLiteral(" (%1)").arg(Q(r.EtherNetIP_Error)));
  }
  QTreeWidgetItem* eip_row = row(QStringLiteral("EtherNet/IP"),
                                 Address_Text(target_.EtherNetIP_Address) + QStringLiteral(":44818"), eip,
                                 r.EtherNetIP_Is_Converter());
  if (r.EtherNetIP) {
    eip_row->setToolTip(2, eip + QStringLiteral(", ") + Q(Serial_Text(r.EtherNetIP->Serial_Number)) +
                               (r.EtherNetIP_Is_Converter() ? QString() : QLatin1Char('\n') + Other_Device_Text()));
  }
  // The system's reasons and the exceptions' names in the chosen language too.
  const QString modbus = Q(Modbus_Result_Text(r, Texts));
  row(QStringLiteral("Modbus TCP"),
      Address_Text(target_.Modbus_Address) + QLatin1Char(':') + QString::number(target_.Modbus_Port), modbus,
      r.Modbus_Answers());
  Fit_Rows();
  if (r.All_Answer() && r.EtherNetIP_Is_Converter())
    Set_Status(T(1741), kGreen);
  else if (r.All_Answer())
    Set_Status(T(1749) + QLatin1Char(' ') + QString::fromLatin1(kDevice_Code), kRed);
  else
    Set_Status(T(1742), kRed);
}

void TFFind_Device::Btn_ChooseClick() {
  if (probing_ || busy_ || !LV_Devices->currentItem()) return;
  accept();
}

}  // namespace tessora
