/*
 * Builds the About window at fixed positions and fills in its product texts at each showing. The
 * constructor makes the controls, leaving several labels empty; showEvent calls FormShow, which
 * sets those texts from the product constants and fits the labels to them. A click on the logo or
 * on the underlined host name leads to Open_Home_Page, which hands the address to the Urls
 * service.
 */
#include "app/UAbout.h"

#include <QApplication>

#include "base/Product.h"
#include "base/UFonts.h"
#include "base/UIcons.h"

namespace tessora {

// The size is in logical pixels: 81 at a ratio of 2 asks for 162 device pixels. A QApplication
// must exist, since qApp is dereferenced.
QPixmap Maker_Logo(int size) {
  // Drawn from its SVG at the screen's scale, so it stays sharp at 200 %.
  return Picture(QStringLiteral("logo")).pixmap(QSize(size, size), qApp->devicePixelRatio());
}

TFAbout::TFAbout(Workspace_State& ws, Text_Table& texts, App_Services& services, QWidget* parent)
    : TForm(ws, texts, services, parent) {
  setObjectName(QStringLiteral("TFAbout"));
  setWindowTitle(QStringLiteral("About..."));
  Image1 = new TClickLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(32, 24, 81, 81);
  Image1->setScaledContents(true);
  Image1->setPixmap(Maker_Logo(81));
  Image1->setCursor(Qt::PointingHandCursor);
  // Named for what it shows; the address beside the OK button is the link.
  Image1->setAccessibleName(QStringLiteral("Velmora logo"));
  // Labels made without a text stay empty until FormShow; the window owns them as their parent.
  auto label = [this](const char* name, int x, int y, const QString& text = QString()) {
    auto* l = Plain_Label(this, text);
    l->setObjectName(QString::fromLatin1(name));
    l->move(x, y);
    return l;
  };
  Label1 = label("Label1", 128, 24, QStringLiteral("Software Tessora "));
  Label1->setFont(Window_Font(13, true));
  Label2 = label("Label2", 128, 39);
  Label6 = label("Label6", 128, 62);
  Label9 = label("Label9", 240, 62);
  Label3 = label("Label3", 128, 77);
  Label10 = label("Label10", 240, 77);
  Label8 = label("Label8", 128, 93);
  Label12 = label("Label12", 240, 93);
  Label4 = new TClickLabel(QString::fromLatin1(kMaker_Host), this);
  Label4->setObjectName(QStringLiteral("Label4"));
  Label4->move(297, 131);
  // This is a copy, so the colour takes effect only through setPalette; the font below works the
  // same way.
  QPalette pal = Label4->palette();
  pal.setColor(QPalette::WindowText, Qt::blue);
  Label4->setPalette(pal);
  QFont f = Label4->font();
  f.setUnderline(true);
  Label4->setFont(f);
  Label4->setCursor(Qt::PointingHandCursor);
  // A link of the keyboard and of screen readers too (Tab, Enter or Space).
  Label4->Set_Choice(QAccessible::Link);
  Btn_OK = new TLbButton(this, QIcon(), QStringLiteral("OK"));
  Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
  Btn_OK->setToolButtonStyle(Qt::ToolButtonTextOnly);
  Btn_OK->setGeometry(32, 115, 81, 22);
  connect(Btn_OK, &QToolButton::clicked, this, &QDialog::accept);
  connect(Image1, &TClickLabel::clicked, this, &TFAbout::Open_Home_Page);
  connect(Label4, &TClickLabel::clicked, this, &TFAbout::Open_Home_Page);
  Set_Client_Size(406, 148);
}

// Does nothing when there is no Urls service.
void TFAbout::Open_Home_Page() {
  if (Services.Urls) Services.Urls->Open_Url(Q(Home_Page_Url()));
}

// FormShow runs before the base handler, which therefore finds the texts and the window size
// already set.
void TFAbout::showEvent(QShowEvent* event) {
  FormShow();
  TForm::showEvent(event);
}

void TFAbout::FormShow() {
  Set_Client_Size(406, 148);
  Label2->setText(QString::fromLatin1(kSW_Description));
  Label6->setText(QStringLiteral("Software Code : "));
  Label9->setText(QString::fromLatin1(kSW_Code));
  Label3->setText(QStringLiteral("Version :"));
  Label10->setText(QString::fromLatin1(kSW_Version));
  Label8->setText(QStringLiteral("Document Code :"));
  Label12->setText(QString::fromLatin1(kDocument_Code));
  // No layout manages these labels, so each is resized after its text is set, or longer text would
  // be cut off.
  Label4->adjustSize();
  for (QLabel* l : {Label1, Label2, Label3, Label6, Label8, Label9, Label10, Label12}) l->adjustSize();
}

}  // namespace tessora
