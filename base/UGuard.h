#pragma once
#include <exception>
#include <utility>

#include <QString>

#include "base/UServices.h"

namespace tessora {

// The one place where an error that escapes an event handler (an unparsable XML
// file, for instance) ends: the standard error box with the error's own text.
// The rest of the handler does not run.
template <class Handler>
bool Guarded(App_Services& services, QWidget* parent, Handler&& handler) {
  try {
    std::forward<Handler>(handler)();
    return true;
  } catch (const std::exception& e) {
    if (services.Messages) services.Messages->Show_Error(parent, QString::fromUtf8(e.what()));
  } catch (...) {
    if (services.Messages) services.Messages->Show_Error(parent, QStringLiteral("Unexpected error"));
  }
  return false;
}

}  // namespace tessora
