#include "base/UForm.h"

#include <QApplication>
#include <QCommonStyle>
#include <QStyleOptionToolButton>
#include <QFontDatabase>
#include <QHash>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QHelpEvent>
#include <QScreen>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSvgRenderer>
#include <QToolTip>

#include <memory>

// Registers the pictures compiled into the window library (a static library
// registers its resources only when asked to).
static bool Init_Pictures() {
  Q_INIT_RESOURCE(pictures);
  return true;
}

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

QPalette Window_Palette() {
  const QColor black(0, 0, 0), white(255, 255, 255), disabled_text(120, 120, 120);
  QPalette pal(Window_Colour());
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(group, QPalette::Window, Window_Colour());
    pal.setColor(group, QPalette::WindowText, black);
    pal.setColor(group, QPalette::Base, white);
    pal.setColor(group, QPalette::AlternateBase, QColor(240, 238, 226));
    pal.setColor(group, QPalette::Text, black);
    pal.setColor(group, QPalette::PlaceholderText, Grey_Colour());
    pal.setColor(group, QPalette::Button, QColor(251, 250, 244));
    pal.setColor(group, QPalette::ButtonText, black);
    pal.setColor(group, QPalette::BrightText, white);
    pal.setColor(group, QPalette::Highlight, QColor(0, 84, 166));
    pal.setColor(group, QPalette::HighlightedText, white);
    pal.setColor(group, QPalette::ToolTipBase, QColor(255, 255, 225));
    pal.setColor(group, QPalette::ToolTipText, black);
    pal.setColor(group, QPalette::Link, QColor(0, 0, 255));
    pal.setColor(group, QPalette::LinkVisited, QColor(128, 0, 128));
    pal.setColor(group, QPalette::Light, white);
    pal.setColor(group, QPalette::Midlight, QColor(228, 225, 210));
    pal.setColor(group, QPalette::Mid, QColor(200, 196, 176));
    pal.setColor(group, QPalette::Dark, QColor(154, 146, 112));
    pal.setColor(group, QPalette::Shadow, QColor(105, 105, 105));
  }
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    pal.setColor(QPalette::Disabled, role, disabled_text);
  pal.setColor(QPalette::Disabled, QPalette::Base, Window_Colour());
  pal.setColor(QPalette::Disabled, QPalette::Highlight, QColor(200, 196, 176));
  return pal;
}

void Set_Text_Colour(QWidget* control, const QColor& colour) {
  QPalette pal = control->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    pal.setColor(group, QPalette::WindowText, colour);
  control->setPalette(pal);
}

void Apply_Window_Style(QWidget* window) {
  const QPalette pal = Window_Palette();
  window->setPalette(pal);
  window->setAutoFillBackground(true);
  window->setFont(Window_Font());
  window->setWindowIcon(Picture(QStringLiteral("tessora")));
  // Hints are windows of the toolkit's own; they take the same colours.
  QPalette hint = pal;
  hint.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
  hint.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
  QToolTip::setPalette(hint);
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

// Draws one SVG file at whatever size and scale is asked for. The file is read
// and parsed once, when the picture is first drawn; every size drawn is kept.
// Copies of the icon share all of it.
class Svg_Picture_Engine : public QIconEngine {
 public:
  explicit Svg_Picture_Engine(const QString& file) : shared_(std::make_shared<Shared>()) { shared_->File = file; }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    QPixmap pm = pixmap((QSizeF(rect.size()) * scale).toSize(), mode, state);
    pm.setDevicePixelRatio(scale);
    painter->drawPixmap(rect, pm);
  }

  // QIcon asks for the device pixels it needs (the size times the scale).
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    if (size.isEmpty()) return QPixmap();
    const quint64 key = (quint64(size.width()) << 32) | (quint64(size.height()) << 2) | quint64(mode);
    auto it = shared_->Drawn.find(key);
    if (it != shared_->Drawn.end()) return *it;
    if (!shared_->Renderer) shared_->Renderer = std::make_unique<QSvgRenderer>(shared_->File);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (shared_->Renderer->isValid()) {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      shared_->Renderer->render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    if (mode == QIcon::Disabled) Grey_Out(image);
    return *shared_->Drawn.insert(key, QPixmap::fromImage(std::move(image)));
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  QIconEngine* clone() const override { return new Svg_Picture_Engine(*this); }
  QString key() const override { return QStringLiteral("tessora_svg"); }

 private:
  struct Shared {
    QString File;
    std::unique_ptr<QSvgRenderer> Renderer;
    QHash<quint64, QPixmap> Drawn;
  };
  std::shared_ptr<Shared> shared_;

  // A disabled button's picture: grey and faint.
  static void Grey_Out(QImage& image) {
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const int grey = qGray(line[x]);
        line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 2 / 5);
      }
    }
  }
};

}  // namespace

QIcon Picture(const QString& name) {
  static QHash<QString, QIcon> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    static const bool registered = Init_Pictures();
    (void)registered;
    // Nothing is read here: the engine reads the file when it first draws.
    it = cache.insert(name, QIcon(new Svg_Picture_Engine(QStringLiteral(":/pictures/") + name + QStringLiteral(".svg"))));
  }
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
}

void TLbButton::Set_Frameless() {
  Frameless = true;
  update();
}

namespace {
// Lays out a tool button's picture and caption: the toolkit's common layout,
// the same under every desktop style, so that the button looks alike
// everywhere. One per application object, which owns it.
QStyle& Common_Style() {
  static QPointer<QCommonStyle> style;
  if (!style) {
    style = new QCommonStyle;
    style->setParent(qApp);
  }
  return *style;
}
}  // namespace

void Draw_Rounded_Box(QPainter& p, const QRect& rect, const QColor& border, const QColor& fill, qreal radius) {
  const QRectF R(rect);
  const qreal r = radius, d = 2 * r - 1;  // corner arcs run through the middle of the border pixels
  const qreal left = R.left() + 0.5, top = R.top() + 0.5, right = R.right() - 0.5, bottom = R.bottom() - 0.5;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (fill.isValid()) {
    QPainterPath path;
    path.moveTo(R.left() + r, top);
    path.lineTo(R.right() - r, top);
    path.arcTo(right - d, top, d, d, 90, -90);
    path.lineTo(right, R.bottom() - r);
    path.arcTo(right - d, bottom - d, d, d, 0, -90);
    path.lineTo(R.left() + r, bottom);
    path.arcTo(left, bottom - d, d, d, 270, -90);
    path.lineTo(left, R.top() + r);
    path.arcTo(left, top, d, d, 180, -90);
    path.closeSubpath();
    p.fillPath(path, fill);
  }
  // Each edge a filled strip between the corners, each corner two 45-degree
  // arcs; bottom, right, left, top, in that order (the antialiased pixels
  // where arcs meet depend on it).
  QPen pen(border, 1);
  pen.setCapStyle(Qt::SquareCap);
  const QRectF top_left(left, top, d, d), top_right(right - d, top, d, d), bottom_left(left, bottom - d, d, d),
      bottom_right(right - d, bottom - d, d, d);
  auto edge = [&](const QPointF& a, const QPointF& b) {
    p.setPen(Qt::NoPen);
    p.setBrush(border);
    p.drawRect(QRectF(a, b));
    p.setBrush(Qt::NoBrush);
    p.setPen(pen);
  };
  edge(QPointF(R.left() + r, R.bottom() - 1), QPointF(R.right() - r, R.bottom()));
  p.drawArc(bottom_left, -90 * 16, -45 * 16);
  p.drawArc(bottom_right, -90 * 16, 45 * 16);
  edge(QPointF(R.right() - 1, R.top() + r), QPointF(R.right(), R.bottom() - r));
  p.drawArc(top_right, 45 * 16, -45 * 16);
  p.drawArc(bottom_right, 315 * 16, 45 * 16);
  edge(QPointF(R.left(), R.top() + r), QPointF(R.left() + 1, R.bottom() - r));
  p.drawArc(top_left, 135 * 16, 45 * 16);
  p.drawArc(bottom_left, 180 * 16, 45 * 16);
  edge(QPointF(R.left() + r, R.top()), QPointF(R.right() - r, R.top() + 1));
  p.drawArc(top_left, 135 * 16, -45 * 16);
  p.drawArc(top_right, 45 * 16, 45 * 16);
  p.restore();
}

void TLbButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionToolButton opt;
  initStyleOption(&opt);
  QRect content = rect();
  if (!Frameless) {
    // Border and background by state; when several apply, the later one in
    // this order wins: hover, pressed, focus.
    QColor border(0xc8, 0xc4, 0xb0), fill(0xfb, 0xfa, 0xf4);
    if (opt.state & QStyle::State_MouseOver) border = QColor(0x9a, 0x92, 0x70), fill = QColor(0xe6, 0xe1, 0xc8);
    if (opt.state & QStyle::State_Sunken) fill = QColor(0xd6, 0xd0, 0xb0);
    if (opt.state & QStyle::State_HasFocus) border = QColor(0x6a, 0x62, 0x50);
    Draw_Rounded_Box(p, rect(), border, fill, 3);
    content.adjust(5, 1, -1, -1);  // border 1, left padding 4
  }
  opt.rect = content;
  // Captions black, grey when disabled, whatever the desktop's colours.
  const QColor text = isEnabled() ? QColor(0, 0, 0) : QColor(0x78, 0x78, 0x78);
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    opt.palette.setColor(group, QPalette::ButtonText, text);
  // A pressed button keeps its picture and caption where they are.
  opt.state &= ~QStyle::State_Sunken;
  Common_Style().drawControl(QStyle::CE_ToolButtonLabel, &opt, &p, this);
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(Pen);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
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
  Set_Text_Colour(code, Grey_Colour());
  code->move(16, 8);
  desc = Plain_Label(this);
  desc->setObjectName(QStringLiteral("L_SW_Desc"));
  desc->setFont(Window_Font(11, true));
  Set_Text_Colour(desc, Grey_Colour());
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
