#pragma once
#include <QColor>
#include <QPalette>

class QWidget;

namespace tessora {

// Shared look of every window: background RGB 248, 247, 237, grey captions.
// Grey, red (a failure) and green (a success) texts read at 4.5:1 or more on
// the window colour and on white.
QColor Window_Colour();
QColor Grey_Colour();
QColor Red_Colour();
QColor Green_Colour();

// Every palette role a window shows (window, texts, edit fields, buttons,
// selection, disabled texts, hints, links, frame shades), in the common look,
// so that a window looks the same under any system theme.
QPalette Window_Palette();
// A control's own text colour (grey captions, red or green results).
void Set_Text_Colour(QWidget* control, const QColor& colour);
// The common look on a window: its palette, background, font (base/UFonts.h),
// the program's picture as window icon, hints in the same colours, shown as
// plain text.
void Apply_Window_Style(QWidget* window);

}  // namespace tessora
