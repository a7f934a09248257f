#include "base/UForm.h"

#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>

#include "base/UFonts.h"
#include "base/UPalette.h"
#include "base/UWidgets.h"

namespace tessora {

TForm::TForm(Workspace_State& ws, Text_Table& texts, App_Services& services, QWidget* parent)
    : QDialog(parent), WS(ws), Texts(texts), Services(services) {
  Apply_Window_Style(this);
  setModal(true);
  // Fixed border with only the close box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
}

void TForm::Set_Client_Size(int width, int height, int bar_height) {
  client_size_ = QSize(width, height);
  if (bar_height >= 0) bar_height_ = bar_height;
  Fit_To_Screen();
}

QSize Client_Room(const QWidget* window) {
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  const QRect available = screen->availableGeometry();
  const QRect frame = window->frameGeometry(), client = window->geometry();
  const int frame_width = frame.width() - client.width();
  const int frame_height = std::max(frame.height() - client.height(), kTitle_Bar_Allowance);
  return QSize(available.width() - frame_width, available.height() - frame_height);
}

void TForm::Fit_To_Screen() {
  if (client_size_.isEmpty()) return;
  const QSize room = Client_Room(this);
  const int bar = Button_Bar ? bar_height_ : 0;
  const bool fits = client_size_.width() <= room.width() && client_size_.height() <= room.height();
  if (fits && !scroll_) {
    setFixedSize(client_size_);
    if (Button_Bar) Button_Bar->setGeometry(0, client_size_.height() - bar, client_size_.width(), bar);
    return;
  }
  Move_Controls_Into_Scroll_Area();
  scroll_content_->setFixedSize(client_size_.width(), client_size_.height() - bar);
  // Never smaller than the button bar and a little of the controls; a
  // scroll bar takes its width (or height) beside the controls.
  const int bar_extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
  int height = std::max(std::min(client_size_.height(), room.height()), bar + 3 * bar_extent);
  int width = client_size_.width() + (height < client_size_.height() ? bar_extent : 0);
  if (width > room.width()) {
    width = std::max(room.width(), 3 * bar_extent);
    height = std::min(height + bar_extent, std::max(room.height(), bar + 3 * bar_extent));
  }
  setFixedSize(width, height);
  scroll_->setGeometry(0, 0, width, height - bar);
  if (Button_Bar) {
    Button_Bar->setGeometry(0, height - bar, width, bar);
    Button_Bar->raise();
  }
}

void TForm::Move_Controls_Into_Scroll_Area() {
  if (!scroll_) {
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("Scroll_Area"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);  // no tab stop of its own
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_content_ = new QWidget;
    scroll_content_->setObjectName(QStringLiteral("Scroll_Content"));
    scroll_->setWidget(scroll_content_);
    scroll_->lower();
    scroll_->show();
    // Tab, the full-stop jump or a click on a half-hidden control: the
    // control that takes the focus is brought into view.
    connect(qApp, &QApplication::focusChanged, scroll_, [this](QWidget*, QWidget* now) {
      if (now && scroll_content_->isAncestorOf(now)) scroll_->ensureWidgetVisible(now, 8, 8);
    });
  }
  // Also the controls a window makes after the first time (pages made later).
  const QObjectList controls = children();  // a copy: moving a control changes the list
  for (QObject* child : controls) {
    auto* control = qobject_cast<QWidget*>(child);
    if (!control || control == scroll_ || control == Button_Bar || control->isWindow()) continue;
    const bool hidden = control->isHidden();
    const QRect place = control->geometry();
    control->setParent(scroll_content_);  // the same window: the tab order stays
    control->setGeometry(place);
    control->setVisible(!hidden);
  }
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

QWidget* TForm::Create_Button_Bar(int height) {
  bar_height_ = height;
  Button_Bar = new QWidget(this);
  Button_Bar->setObjectName(QStringLiteral("Button_Bar"));
  Button_Bar->setGeometry(0, this->height() - height, width(), height);
  return Button_Bar;
}

void TForm::Error(const QString& text) {
  if (Services.Messages) Services.Messages->Show_Error(this, text);
}

bool TForm::Ask(const QString& text) { return Services.Messages && Services.Messages->Ask_Yes_No(this, text); }

void Keep_On_Screen(QWidget* window) {
  if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
    const QRect avail = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    // The frame's size may not be known yet: the title bar is assumed then.
    const int frame_height = std::max(frame.height(), window->height() + kTitle_Bar_Allowance);
    QPoint at = frame.topLeft();
    at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - frame.width())));
    at.setY(std::clamp(at.y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - frame_height)));
    if (at != frame.topLeft()) window->move(at);
  }
}

void Centre_On_Screen(QWidget* window) {
  if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
    QRect avail = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    window->move(avail.center() - QPoint(frame.width() / 2, frame.height() / 2));
  }
}

void TForm::showEvent(QShowEvent* event) {
  Fit_To_Screen();  // the screen it opens on may have another size
  QDialog::showEvent(event);
  Centre_On_Screen(this);
}

void TForm::Make_Enter_And_Escape_Inert() {
  keys_inert_ = true;
  for (TLbButton* b : findChildren<TLbButton*>()) b->Set_Enter_Clicks(false);
}

void TForm::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      if (keys_inert_) break;
      QDialog::keyPressEvent(event);  // reject(): as Cancel and the close box
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A focused picture button has clicked itself already; elsewhere there
      // is no default button to click.
      break;
    default:
      QDialog::keyPressEvent(event);
      return;
  }
  event->accept();
}

}  // namespace tessora
