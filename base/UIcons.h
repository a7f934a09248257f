#pragma once
#include <QIcon>
#include <QString>

namespace tessora {

// One of the program's own pictures (":/pictures/<name>.svg"), drawn from its
// SVG at every size and scale (a disabled button's picture greyed). The SVG is
// read and parsed once, when the picture is first drawn; the icon is created
// once per run and shared by every window.
QIcon Picture(const QString& name);

}  // namespace tessora
