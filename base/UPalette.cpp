/*
 * Builds one palette from fixed colours and puts it on windows and on the toolkit's hints.
 * Apply_Window_Style sets the whole look of a window, while Set_Text_Colour changes only one
 * control's own copy of its palette. Nothing is cached: each call of Window_Palette builds the
 * palette anew.
 */
#include "base/UPalette.h"

#include <QToolTip>
#include <QWidget>

#include "base/UFonts.h"
#include "base/UIcons.h"
#include "base/UWidgets.h"

namespace tessora {

QColor Window_Colour() { return QColor(248, 247, 237); }
// The darkest tones that still read as grey and as red: each is the lightest
// of its hue with a contrast of 4.5:1 or more on the window colour (and so on
// white), what text needs to be read by everybody.
QColor Grey_Colour() { return QColor(113, 113, 113); }
QColor Red_Colour() { return QColor(229, 0, 0); }
QColor Green_Colour() { return QColor(0, 128, 0); }

QPalette Window_Palette() {
  const QColor black(0, 0, 0), white(255, 255, 255), disabled_text(120, 120, 120);
  // This constructor derives a full set of roles from the one colour; a role not set below keeps
  // that derived colour.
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
  // Must come after the loop, which has just made these three roles black in the Disabled group
  // too.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    pal.setColor(QPalette::Disabled, role, disabled_text);
  // A disabled edit field takes the window's background instead of white.
  pal.setColor(QPalette::Disabled, QPalette::Base, Window_Colour());
  pal.setColor(QPalette::Disabled, QPalette::Highlight, QColor(200, 196, 176));
  return pal;
}

// Only WindowText changes, the role labels draw with; Text and ButtonText stay as they were. The
// Disabled group is left out, so a disabled control keeps its palette's disabled text colour.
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
  // Without a group, color() reads the current group and setColor() writes all three; nothing is
  // lost, as the hint roles are equal in every group.
  hint.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
  hint.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
  // The hint palette belongs to the whole program, not to this window; each call sets the same
  // colours again.
  QToolTip::setPalette(hint);
  Show_Hints_As_Plain_Text();
}

}  // namespace tessora
