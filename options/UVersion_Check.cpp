#include "options/UVersion_Check.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "options/Version_Check.h"

namespace tessora {

bool Check_Version_In_Windows(Http_Client* client, const Http_Request& request) {
  if (!client) return false;
  const auto idle = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
  return Check_Version(*client, request, idle);
}

}  // namespace tessora
