// Linked into tessora_startup_probe beside the program's own app/main.cpp: the
// same start, ended once the main window is on the screen with its contents
// (Probe_End.h). The end is installed as the application object is made, by
// Qt's start-up function hook, so that the program's main knows nothing of
// the probe.
#include <QCoreApplication>

#include "Probe_End.h"

namespace {

void Install_Probe_End() {
  QCoreApplication* app = QCoreApplication::instance();
  auto* end = new tessora_probe::End_When_Exposed(*app);
  end->setParent(app);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Install_Probe_End)
