// Yardsticks of the start-up benchmark: a bare QWidget window of the main
// window's client size, ended once shown, exposed and painted (Probe_End.h).
// Built twice: bare_window_probe, the window alone (the yardstick of the
// goal), and, with TESSORA_ONE_LABEL, label_window_probe, the same window
// showing one short text: what the first text of any window costs (the font
// configuration, the font file, text shaping), which a window without text
// never pays.
#include <QApplication>
#ifdef TESSORA_ONE_LABEL
#include <QLabel>
#endif
#include <QWidget>

#include "Probe_End.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tessora_probe::End_When_Exposed end(app);
  QWidget window;
  window.resize(694, 352);
#ifdef TESSORA_ONE_LABEL
  QLabel label(QStringLiteral("Begin"), &window);
  label.move(16, 84);
#endif
  window.show();
  return app.exec();
}
