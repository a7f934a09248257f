#pragma once
#include <QFont>

namespace tessora {

// The font of every window: Verdana 11 px (DejaVu Sans where Verdana is not
// installed), or another pixel size, bold or not.
QFont Window_Font(int pixel_size = 11, bool bold = false);

}  // namespace tessora
