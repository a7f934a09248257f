#pragma once
// The end of a start-up probe, the same rule for every probe and platform: the
// event loop's turn after the one in which a window was first exposed. An
// exposed window is mapped on the screen (on X, the server has sent its first
// Expose), and Qt paints a widget window and hands its picture to the window
// system while it delivers that event, so the probe ends once the window is
// on the screen with its contents. exit() rather than quit(): quit() would
// close the windows, and Tessora's main window writes its settings file on
// closing, which belongs to the end of a run, not its start.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWindow>

namespace tessora_probe {

class End_When_Exposed : public QObject {
 public:
  explicit End_When_Exposed(QCoreApplication& app) : app_(app) {
    app.installEventFilter(this);
    // A window that is never exposed (no screen) fails the probe instead of
    // leaving the benchmark waiting.
    QTimer::singleShot(10000, &app_, [this] { app_.exit(3); });
  }

  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (!ending_ && event->type() == QEvent::Expose) {
      auto* window = qobject_cast<QWindow*>(receiver);
      if (window && window->isExposed()) {
        ending_ = true;
        QTimer::singleShot(0, &app_, [this] { app_.exit(0); });
      }
    }
    return false;
  }

 private:
  QCoreApplication& app_;
  bool ending_ = false;
};

}  // namespace tessora_probe
