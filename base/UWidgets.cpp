#include "base/UWidgets.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCommonStyle>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionToolButton>
#include <QTimer>
#include <QToolTip>

#include "base/URounded_Box.h"

namespace tessora {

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
    // The focus frame is 2 pixels wide, so that it is seen at a glance.
    if (opt.state & QStyle::State_HasFocus) Draw_Rounded_Box(p, rect().adjusted(1, 1, -1, -1), border, QColor(), 2);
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

void TLbButton::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (!enter || !Enter_Clicks || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
    QToolButton::keyPressEvent(event);
    return;
  }
  event->accept();
  if (isEnabled() && !event->isAutoRepeat()) click();
}

void TLbButton::Set_Icon_Right(bool right) { setLayoutDirection(right ? Qt::RightToLeft : Qt::LeftToRight); }

TClickLabel::TClickLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

TClickLabel::TClickLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setText(text);
}

void TClickLabel::Set_Choice(QAccessible::Role role) {
  Install_Accessible_Factory();
  choice_ = true;
  role_ = role;
  setFocusPolicy(Qt::StrongFocus);
  // A label given a text before is already served as a plain label: made anew.
  if (QAccessibleInterface* served = QAccessible::queryAccessibleInterface(this); served && served->role() != role)
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(served));
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

void TClickLabel::keyPressEvent(QKeyEvent* event) {
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (choice_ && plain &&
      (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
    event->accept();
    emit clicked();
    return;
  }
  QLabel::keyPressEvent(event);
}

void TClickLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!choice_ || !hasFocus()) return;
  // The same dark frame the picture buttons draw while they have the focus.
  QPainter p(this);
  p.setPen(QPen(QColor(0x6a, 0x62, 0x50), 1, Qt::DotLine));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

TStatus_Label::TStatus_Label(QWidget* parent) : QLabel(parent) {
  Install_Accessible_Factory();
  setTextFormat(Qt::PlainText);
}

void TStatus_Label::Set_Status(const QString& text) {
  setText(text);
  if (!QAccessible::isActive()) return;
  // The label sends a change of name only when the text differs; the same
  // result twice is still a result, so it is announced as an alert each time.
  QAccessibleEvent name(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&name);
  if (text.isEmpty()) return;
  QAccessibleEvent alert(this, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}

namespace {

// A TClickLabel made a choice: a control named by its text with a press action.
class Accessible_Choice : public QAccessibleWidget {
 public:
  explicit Accessible_Choice(TClickLabel* label) : QAccessibleWidget(label, label->Choice_Role()) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return Label()->text();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.focusable = true;
    if (Label()->Choice_Role() == QAccessible::Link) s.linked = true;
    return s;
  }
  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    names.prepend(pressAction());
    return names;
  }
  void doAction(const QString& action) override {
    if (action != pressAction()) {
      QAccessibleWidget::doAction(action);
      return;
    }
    // After the call returns: a click may open a modal question, which must
    // not wait inside the assistive technology's request.
    QPointer<TClickLabel> label(Label());
    QTimer::singleShot(0, label, [label] {
      if (label) emit label->clicked();
    });
  }
  QStringList keyBindingsForAction(const QString& action) const override {
    if (action == pressAction()) return {QStringLiteral("Return"), QStringLiteral("Space")};
    return QAccessibleWidget::keyBindingsForAction(action);
  }

 private:
  TClickLabel* Label() const { return static_cast<TClickLabel*>(widget()); }
};

// A TStatus_Label: a status bar named by the text it shows.
class Accessible_Status : public QAccessibleWidget {
 public:
  explicit Accessible_Status(QLabel* label) : QAccessibleWidget(label, QAccessible::StatusBar) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
      return static_cast<QLabel*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* Program_Controls(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("tessora::TClickLabel")) {
    auto* label = static_cast<TClickLabel*>(object);
    // A label that is no choice (a picture) is served as any label.
    return label->Is_Choice() ? new Accessible_Choice(label) : nullptr;
  }
  if (class_name == QLatin1String("tessora::TStatus_Label")) return new Accessible_Status(static_cast<QLabel*>(object));
  // A frame around other controls is a group of them (named by the window);
  // a line between them a separator.
  if (class_name == QLatin1String("tessora::TShape"))
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
  if (class_name == QLatin1String("QFrame")) {
    auto* frame = static_cast<QFrame*>(object);
    if (frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine)
      return new QAccessibleWidget(frame, QAccessible::Separator);
  }
  return nullptr;
}

}  // namespace

void Install_Accessible_Factory() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(Program_Controls);
}

}  // namespace tessora
