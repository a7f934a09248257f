#pragma once
#include <array>

#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "base/UWidgets.h"

namespace tessora {

// The language page of the Software Options dialog: the language in use at the
// top, six flag slots in two columns of three (picture 48 x 48 with its name
// to the right), and the page buttons with the page number between them.
// The page only shows; which language sits in which slot is decided by the
// dialog (TFSoftOptions), which also handles the clicks. Each language's name
// is a control of the keyboard and of screen readers: Tab reaches it, the
// arrow keys move between the languages shown, Enter or Space chooses as a
// click does.
class TLang_Page : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSlots = 6;

  explicit TLang_Page(QWidget* parent = nullptr);

  // Slot k (0..5) shows `name`, with the picture of `flag_file` (full path)
  // when that file reads as a picture; otherwise the picture is hidden and
  // the name stands alone.
  void Show_Slot(int k, const QString& name, const QString& flag_file);
  // Picture and name of slot k visible or hidden together.
  void Set_Slot_Visible(int k, bool visible);
  // Slot number (0..5) of one of the slots' pictures or labels, else -1.
  int Slot_Of(const QObject* control) const;

  QLabel* L_Sel_Lang = nullptr;
  std::array<TClickLabel*, kSlots> I_L{};  // I_L1 .. I_L6
  std::array<TClickLabel*, kSlots> L_L{};  // L_L1 .. L_L6
  TLbButton* Btn_Prev = nullptr;
  TLbButton* Btn_Next = nullptr;
  QLabel* L_Page_Lang = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Place_Page_Controls();
  // The slot an arrow key leads to from slot k, or -1 when none is shown there.
  int Slot_Towards(int k, int key) const;
};

// A picture file as the language page draws it: unscaled, and transparent
// wherever it has the colour of its bottom-left pixel (the usual convention
// for flag bitmaps). Null when the file is missing or is not a readable picture.
QPixmap Transparent_Picture(const QString& file);

}  // namespace tessora
