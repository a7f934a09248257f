#pragma once
#include <QString>
#include <string>

namespace tessora {

// The program keeps its texts as UTF-8 std::string; the windows show QString.
QString Q(const std::string& utf8);
std::string S(const QString& text);

}  // namespace tessora
