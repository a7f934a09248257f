#include "app/UOpenConf.h"

#include <QStyle>

#include "base/Projects.h"
#include "base/Text_Fold.h"
#include "base/UIcons.h"

namespace tessora {

TFOpenConf::TFOpenConf(Workspace_State& ws, Text_Table& texts, App_Services& services, QWidget* parent)
    : TForm(ws, texts, services, parent) {
  setObjectName(QStringLiteral("TFOpenConf"));
  // A sizeable window: the list follows its size.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  Create_Title_Panel(L_SW_Code, L_SW_Desc);
  Label1 = Plain_Label(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->move(16, 70);
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  Create_Button_Bar();
  Btn_OK = new TLbButton(Button_Bar, Picture(QStringLiteral("open")));
  Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
  Btn_Cancel = new TLbButton(Button_Bar, Picture(QStringLiteral("cancel")));
  Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
  connect(Btn_OK, &QToolButton::clicked, this, &TFOpenConf::Btn_OKClick);
  connect(Btn_Cancel, &QToolButton::clicked, this, &QDialog::reject);
  connect(ListBox1, &QListWidget::currentRowChanged, this, [this](int) { ListBox1Click(); });
  FormCreate();
}

void TFOpenConf::FormCreate() {
  L_SW_Code->setText(Q(WS.SW_Code));
  L_SW_Code->adjustSize();
  setMinimumSize(260, 200);
  resize(377, 351);
  Set_Lang();
}

void TFOpenConf::resizeEvent(QResizeEvent* event) {
  TForm::resizeEvent(event);
  const int w = width(), h = height();
  ListBox1->setGeometry(16, 94, w - 32, h - 40 - 94 - 8);
  Button_Bar->setGeometry(0, h - 40, w, 40);
  Btn_Cancel->setGeometry(w - 16 - 110, 6, 110, 28);
  Btn_OK->setGeometry(w - 16 - 110 - 8 - 110, 6, 110, 28);
}

void TFOpenConf::Set_Lang() {
  setWindowTitle(T(200));
  L_SW_Desc->setText(T(201));
  L_SW_Desc->adjustSize();
  Label1->setText(T(202));
  Label1->adjustSize();
  Btn_OK->setText(T(203));
  Btn_Cancel->setText(T(204));
  ListBox1->setToolTip(T(205));
  ListBox1->setAccessibleName(T(202));  // what its caption says
  Btn_OK->Set_Hint(T(206));
  Btn_Cancel->Set_Hint(T(207));
}

void TFOpenConf::Load_Existing_Configuration() { SL = tessora::Load_Existing_Configuration(WS.Projects_Path); }

int TFOpenConf::Search_Open_Conf(const std::string& snc) const { return tessora::Search_Open_Conf(SL, snc); }

void TFOpenConf::ListBox1Click() {
  // The folder's own name, byte for byte: the row's displayed text would
  // turn bytes that are not UTF-8 into U+FFFD, a name that does not exist.
  const int row = ListBox1->currentRow();
  Name_Conf = row >= 0 && static_cast<size_t>(row) < SL.size() ? SL[static_cast<size_t>(row)] : std::string();
}

void TFOpenConf::Btn_OKClick() {
  // Such a name could neither be shown nor stored in Tessora.xml (always
  // UTF-8) as it is: refused, rather than opened under another name.
  if (!Name_Conf.empty() && !Is_Valid_Utf8(Name_Conf)) {
    Error(T(2468) + QLatin1Char('\n') + Q(Name_Conf));
    return;
  }
  accept();
}

void TFOpenConf::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  FormShow();
}

void TFOpenConf::FormShow() {
  Load_Existing_Configuration();
  {
    QSignalBlocker block(ListBox1);
    ListBox1->clear();
    for (const auto& name : SL) ListBox1->addItem(Q(name));
  }
  int row = Preselected_Row(SL, Active_Name_From_Path(WS));
  if (row >= 0) {
    ListBox1->setCurrentRow(row);
    Name_Conf = SL[static_cast<size_t>(row)];
  } else {
    Name_Conf.clear();
  }
  ListBox1->setFocus();
}

}  // namespace tessora
