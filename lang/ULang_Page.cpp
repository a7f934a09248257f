#include "lang/ULang_Page.h"

#include <algorithm>

#include <QImage>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QStyle>

#include "base/UFonts.h"
#include "base/UIcons.h"

namespace tessora {

namespace {

constexpr int kPicture_Left[2] = {24, 254};
constexpr int kLabel_Left[2] = {80, 310};
constexpr int kSlot_Top[3] = {40, 94, 148};
constexpr int kPicture_Size = 48;
constexpr int kLabel_Drop = 16;  // a name stands this far below its picture's top
constexpr int kPage_Button_Width = 110;
constexpr int kPage_Button_Height = 26;

}  // namespace

QPixmap Transparent_Picture(const QString& file) {
  QImage image;
  if (file.isEmpty() || !image.load(file) || image.isNull() || image.width() <= 0 || image.height() <= 0)
    return QPixmap();
  image = image.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = image.pixel(0, image.height() - 1);
  // Every pixel of the key colour becomes transparent, the rest stays opaque.
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) line[x] = (line[x] == key) ? 0u : (line[x] | 0xFF000000u);
  }
  return QPixmap::fromImage(image);
}

TLang_Page::TLang_Page(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TS_Language"));
  L_Sel_Lang = Plain_Label(this);
  L_Sel_Lang->setObjectName(QStringLiteral("L_Sel_Lang"));
  L_Sel_Lang->setFont(Window_Font(11, true));
  L_Sel_Lang->move(24, 12);

  for (int k = 0; k < kSlots; ++k) {
    const int column = k / 3, row = k % 3;
    auto* picture = new TClickLabel(this);
    picture->setObjectName(QStringLiteral("I_L%1").arg(k + 1));
    picture->setGeometry(kPicture_Left[column], kSlot_Top[row], kPicture_Size, kPicture_Size);
    // Unscaled, from the top-left corner.
    picture->setScaledContents(false);
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picture->setAttribute(Qt::WA_TranslucentBackground);
    picture->setCursor(Qt::PointingHandCursor);
    auto* name = new TClickLabel(this);
    name->setObjectName(QStringLiteral("L_L%1").arg(k + 1));
    name->move(kLabel_Left[column], kSlot_Top[row] + kLabel_Drop);
    name->setCursor(Qt::PointingHandCursor);
    // The name is the language's control; the flag beside it only a picture.
    name->Set_Choice(QAccessible::Button);
    name->installEventFilter(this);
    I_L[static_cast<size_t>(k)] = picture;
    L_L[static_cast<size_t>(k)] = name;
  }

  Btn_Prev = new TLbButton(this, Picture(QStringLiteral("previous")));
  Btn_Prev->setObjectName(QStringLiteral("Btn_Prev"));
  Btn_Prev->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  Btn_Prev->setIconSize(QSize(16, 16));
  Btn_Next = new TLbButton(this, Picture(QStringLiteral("next")));
  Btn_Next->setObjectName(QStringLiteral("Btn_Next"));
  Btn_Next->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  Btn_Next->setIconSize(QSize(16, 16));
  Btn_Next->Set_Icon_Right(true);
  L_Page_Lang = Plain_Label(this);
  L_Page_Lang->setObjectName(QStringLiteral("L_Page_Lang"));
  L_Page_Lang->setAlignment(Qt::AlignCenter);
  Place_Page_Controls();
}

void TLang_Page::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Place_Page_Controls();
}

void TLang_Page::Place_Page_Controls() {
  // Previous at the bottom left, Next at the bottom right, the page number between.
  const int top = std::max(kSlot_Top[2] + kPicture_Size + 6, height() - kPage_Button_Height - 8);
  Btn_Prev->setGeometry(kPicture_Left[0], top, kPage_Button_Width, kPage_Button_Height);
  const int next_left = std::max(kLabel_Left[1] + 60, width() - kPicture_Left[0] - kPage_Button_Width);
  Btn_Next->setGeometry(next_left, top, kPage_Button_Width, kPage_Button_Height);
  const int between = kPicture_Left[0] + kPage_Button_Width;
  L_Page_Lang->setGeometry(between, top, next_left - between, kPage_Button_Height);
}

bool TLang_Page::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int k = Slot_Of(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    if (k >= 0 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      const int to = Slot_Towards(k, key->key());
      if (to >= 0) {
        L_L[static_cast<size_t>(to)]->setFocus(Qt::OtherFocusReason);
        return true;
      }
      // An arrow key at the edge stays on the slot.
      if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_Left ||
          key->key() == Qt::Key_Right)
        return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

int TLang_Page::Slot_Towards(int k, int key) const {
  // Up and Down go through the slots in their order (down the left column,
  // then the right one); Left and Right to the same row of the other column,
  // else to the nearest slot shown on that side.
  std::array<int, 3> candidates{-1, -1, -1};
  switch (key) {
    case Qt::Key_Up: candidates = {k - 1, -1, -1}; break;
    case Qt::Key_Down: candidates = {k + 1, -1, -1}; break;
    case Qt::Key_Left: candidates = {k - 3, -1, -1}; break;
    case Qt::Key_Right: candidates = {k + 3, k + 2, k + 1}; break;
    default: return -1;
  }
  for (int c : candidates) {
    if (c < 0 || c >= kSlots || (key == Qt::Key_Right && c / 3 == k / 3)) continue;
    if (!L_L[static_cast<size_t>(c)]->isHidden()) return c;
  }
  return -1;
}

void TLang_Page::Show_Slot(int k, const QString& name, const QString& flag_file) {
  if (k < 0 || k >= kSlots) return;
  TClickLabel* label = L_L[static_cast<size_t>(k)];
  TClickLabel* picture = I_L[static_cast<size_t>(k)];
  label->setText(name);
  label->adjustSize();
  picture->setAccessibleName(name);  // the flag stands for its language
  const QPixmap flag = Transparent_Picture(flag_file);
  if (flag.isNull()) {
    // No picture, or one that does not read: the name stands alone.
    picture->clear();
    picture->hide();
  } else {
    picture->setPixmap(flag);
  }
}

void TLang_Page::Set_Slot_Visible(int k, bool visible) {
  if (k < 0 || k >= kSlots) return;
  I_L[static_cast<size_t>(k)]->setVisible(visible);
  L_L[static_cast<size_t>(k)]->setVisible(visible);
}

int TLang_Page::Slot_Of(const QObject* control) const {
  if (!control) return -1;
  for (int k = 0; k < kSlots; ++k)
    if (control == I_L[static_cast<size_t>(k)] || control == L_L[static_cast<size_t>(k)]) return k;
  return -1;
}

}  // namespace tessora
