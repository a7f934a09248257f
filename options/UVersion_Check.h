#pragma once
#include "base/Http_Client.h"

namespace tessora {

// The version check as the windows run it (options/Version_Check.h): true only
// when the version service names a valid version newer than this program's.
// Never throws; every failure, and no client, gives false. The request blocks
// this thread; meanwhile the windows keep repainting and timers keep running,
// but clicks and keys wait until the request has ended. Used by the main
// window's timer and by the options dialog's button alike.
bool Check_Version_In_Windows(Http_Client* client, const Http_Request& request);

}  // namespace tessora
