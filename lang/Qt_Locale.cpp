#include "lang/Qt_Locale.h"

#include <array>
#include <string_view>

namespace tessora {

namespace {

struct Language_Locale {
  std::string_view Language;  // the language file's name, as the language page lists it
  const char* Locale;
};

constexpr std::array<Language_Locale, 6> kLocales = {{
    {"Deutsch", "de"},
    {"English", ""},
    {"Espa\xC3\xB1ol", "es"},
    {"Fran\xC3\xA7" "ais", "fr"},
    {"Italiano", "it"},
    {"Polski", "pl"},
}};

}  // namespace

const char* Qt_Locale_Of(const std::string& language_name) {
  for (const Language_Locale& l : kLocales)
    if (l.Language == language_name) return l.Locale;
  return "";
}

}  // namespace tessora
