/*
 * Builds fonts sized in pixels; the family is looked up once, on the first call, which needs an
 * existing QGuiApplication.
 */
#include "base/UFonts.h"

#include <QFontDatabase>

namespace tessora {

QFont Window_Font(int pixel_size, bool bold) {
  static const QString family =
      QFontDatabase::hasFamily(QStringLiteral("Verdana")) ? QStringLiteral("Verdana") : QStringLiteral("DejaVu Sans");
  QFont f(family);
  f.setPixelSize(pixel_size);
  f.setBold(bold);
  return f;
}

}  // namespace tessora
