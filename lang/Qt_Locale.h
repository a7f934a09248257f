#pragma once
#include <string>

namespace tessora {

// The locale of the toolkit's own translations (the Yes, No, OK and Cancel of
// message boxes, the edit boxes' menus) for a language of the language page.
// The shipped languages map to theirs; English and every other language give
// "" and keep the toolkit's English.
const char* Qt_Locale_Of(const std::string& language_name);

}  // namespace tessora
