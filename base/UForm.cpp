#include "base/UForm.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QHelpEvent>
#include <QScreen>
#include <QToolTip>

namespace tessora {

QColor Window_Colour() { return QColor(248, 247, 237); }
QColor Grey_Colour() { return QColor(128, 128, 128); }

QFont Window_Font(int pixel_size, bool bold) {
  static const QString family =
      QFontDatabase::hasFamily(QStringLiteral("Verdana")) ? QStringLiteral("Verdana") : QStringLiteral("DejaVu Sans");
  QFont f(family);
  f.setPixelSize(pixel_size);
  f.setBold(bold);
  return f;
}

void Apply_Window_Style(QWidget* window) {
  QPalette pal = window->palette();
  pal.setColor(QPalette::Window, Window_Colour());
  window->setPalette(pal);
  window->setAutoFillBackground(true);
  window->setFont(Window_Font());
  Show_Hints_As_Plain_Text();
}

QLabel* Plain_Label(QWidget* parent, const QString& text) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

namespace {
// Shows every hint itself, escaped, instead of letting the tooltip guess
// whether the text is rich text. The widgets keep their hint text unchanged.
class Plain_Hint_Filter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->toolTip().isEmpty()) return false;
    auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(widget->toolTip(), Qt::WhiteSpaceNormal), widget);
    return true;
  }
};
}  // namespace

void Show_Hints_As_Plain_Text() {
  static Plain_Hint_Filter* filter = nullptr;
  if (filter || !qApp) return;
  filter = new Plain_Hint_Filter(qApp);
  qApp->installEventFilter(filter);
}

QIcon Standard_Icon(QStyle::StandardPixmap which) {
  static QHash<int, QIcon> cache;
  auto it = cache.find(int(which));
  if (it == cache.end()) it = cache.insert(int(which), QApplication::style()->standardIcon(which));
  return *it;
}

QString Q(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
std::string S(const QString& text) { return text.toUtf8().toStdString(); }

TLbButton::TLbButton(QWidget* parent, const QIcon& icon, const QString& caption) : QToolButton(parent) {
  setAutoRaise(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  if (!icon.isNull()) {
    setIcon(icon);
    setIconSize(QSize(24, 24));
  }
  setText(caption);
  // Captions are usually set later by Set_Lang: the text stands beside the icon
  // (a button without caption shows its icon alone).
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // Hot-track colour when the mouse is over the button.
  setStyleSheet(QStringLiteral(
      "QToolButton { border: 1px solid #c8c4b0; border-radius: 3px; background: #fbfaf4; text-align: left; "
      "padding-left: 4px; }"
      "QToolButton:hover { background: #e6e1c8; border-color: #9a9270; }"
      "QToolButton:pressed { background: #d6d0b0; }"
      "QToolButton:focus { border-color: #6a6250; }"
      "QToolButton:disabled { color: #a0a0a0; }"));
}

void TLbButton::Set_Icon_Right(bool right) { setLayoutDirection(right ? Qt::RightToLeft : Qt::LeftToRight); }

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

TForm::TForm(Workspace_State& ws, Text_Table& texts, App_Services& services, QWidget* parent)
    : QDialog(parent), WS(ws), Texts(texts), Services(services) {
  Apply_Window_Style(this);
  setModal(true);
  // Fixed border with only the close box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
}

void TForm::Set_Client_Size(int width, int height) {
  setFixedSize(width, height);
  if (Button_Bar) Button_Bar->setGeometry(0, height - 40, width, 40);
}

void TForm::Create_Title_Panel(QLabel*& code, QLabel*& desc) {
  code = Plain_Label(this);
  code->setObjectName(QStringLiteral("L_SW_Code"));
  code->setFont(Window_Font(32));
  QPalette pal = code->palette();
  pal.setColor(QPalette::WindowText, Grey_Colour());
  code->setPalette(pal);
  code->move(16, 8);
  desc = Plain_Label(this);
  desc->setObjectName(QStringLiteral("L_SW_Desc"));
  desc->setFont(Window_Font(11, true));
  desc->setPalette(pal);
  desc->move(16, 42);
}

QWidget* TForm::Create_Button_Bar() {
  Button_Bar = new QWidget(this);
  Button_Bar->setObjectName(QStringLiteral("Button_Bar"));
  Button_Bar->setGeometry(0, height() - 40, width(), 40);
  return Button_Bar;
}

void TForm::Error(const QString& text) {
  if (Services.Messages) Services.Messages->Show_Error(this, text);
}

bool TForm::Ask(const QString& text) { return Services.Messages && Services.Messages->Ask_Yes_No(this, text); }

void Centre_On_Screen(QWidget* window) {
  if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
    QRect avail = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    window->move(avail.center() - QPoint(frame.width() / 2, frame.height() / 2));
  }
}

void TForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Centre_On_Screen(this);
}

void TForm::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();  // no default or cancel button
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

}  // namespace tessora
