#pragma once
#include <functional>

#include <QObject>

class QSocketNotifier;

namespace tessora {

// Ends the run in order when the process is asked to end (SIGTERM, SIGINT,
// SIGHUP: platform/Termination_Signals.h) or the desktop session ends (the
// session manager asks the program to save its data): `End` runs on the
// event loop, once per request.
class TSession_End : public QObject {
  Q_OBJECT
 public:
  TSession_End(std::function<void()> end, QObject* parent = nullptr);
  // The number of the last signal that arrived, 0 when none did.
  int Last_Signal() const { return last_signal_; }

 private:
  std::function<void()> end_;
  QSocketNotifier* notifier_ = nullptr;
  int last_signal_ = 0;
};

}  // namespace tessora
