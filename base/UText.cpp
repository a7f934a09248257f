/*
 * Converts text between UTF-8 and QString; the explicit size keeps embedded zero bytes.
 */
#include "base/UText.h"

namespace tessora {

QString Q(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
std::string S(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace tessora
