// Yardstick of the start-up benchmark: a bare QWidget window of the main
// window's client size, ended after the event loop's first turn once shown.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(694, 352);
  window.show();
  QTimer::singleShot(0, &app, [&app] { app.exit(0); });
  return app.exec();
}
