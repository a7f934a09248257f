#pragma once
#include <string>

namespace tessora {

// Puts the toolkit's own translations for `language_name` (lang/Qt_Locale.h)
// in place of those loaded before: qtbase_<locale>.qm from the toolkit's
// translation folder (Debian package qt6-translations-l10n). English, a
// language without a locale and a missing translation file leave the
// toolkit's English texts. True when a translation was loaded.
bool Load_Qt_Translation(const std::string& language_name);

}  // namespace tessora
