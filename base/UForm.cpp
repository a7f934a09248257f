#include "base/UForm.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QIconEngine>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QHelpEvent>
#include <QScreen>
#include <QToolTip>

#include <memory>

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

namespace {

// A picture of the desktop style that asks the style for it only when it is
// first drawn or measured: decoding every picture of every window at start
// (several sizes each, and the image plug-ins that the decoding loads) costs
// more than creating the windows. Each call goes to the style's own icon with
// the same arguments, so the pictures are the style's, pixel for pixel.
class Style_Icon_Engine : public QIconEngine {
 public:
  explicit Style_Icon_Engine(QStyle::StandardPixmap which) : which_(which), icon_(std::make_shared<QIcon>()) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().pixmap(size, 1.0, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    if (!(scale > 1.0)) return pixmap(size, mode, state);
    return Icon().pixmap(size / scale, scale, mode, state);
  }
  // The size of the picture that pixmap() gives for `size`, without the desktop's
  // scale factor that QIcon::actualSize would apply a second time.
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return pixmap(size, mode, state).size();
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return Icon().availableSizes(mode, state);
  }
  QString iconName() override { return Icon().name(); }
  // Present until the style has been asked: the styles have a picture for every
  // StandardPixmap, and a button asks this when it is created.
  bool isNull() override { return asked_ && icon_->isNull(); }
  QString key() const override { return QStringLiteral("Tessora_Style_Icon"); }
  QIconEngine* clone() const override { return new Style_Icon_Engine(*this); }
  void virtual_hook(int id, void* data) override {
    switch (id) {
      case QIconEngine::IsNullHook:
        *static_cast<bool*>(data) = isNull();
        break;
      case QIconEngine::ScaledPixmapHook: {
        auto* arg = static_cast<QIconEngine::ScaledPixmapArgument*>(data);
        arg->pixmap = scaledPixmap(arg->size, arg->mode, arg->state, arg->scale);
        break;
      }
      default:
        QIconEngine::virtual_hook(id, data);
    }
  }

 private:
  const QIcon& Icon() const {
    if (icon_->isNull() && !asked_) {
      *icon_ = QApplication::style()->standardIcon(which_);
      asked_ = true;
    }
    return *icon_;
  }

  QStyle::StandardPixmap which_;
  // Shared by the clones, so that the style is asked once.
  std::shared_ptr<QIcon> icon_;
  mutable bool asked_ = false;
};

}  // namespace

QIcon Standard_Icon(QStyle::StandardPixmap which) {
  static QHash<int, QIcon> cache;
  auto it = cache.find(int(which));
  if (it == cache.end()) it = cache.insert(int(which), QIcon(new Style_Icon_Engine(which)));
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
