#include "app/USession_End.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

#include "platform/Termination_Signals.h"

namespace tessora {

TSession_End::TSession_End(std::function<void()> end, QObject* parent) : QObject(parent), end_(std::move(end)) {
  const int fd = Install_Termination_Signals();
  if (fd >= 0) {
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this, fd] {
      const int signal_number = Take_Termination_Signal(fd);
      if (signal_number == 0) return;
      last_signal_ = signal_number;
      if (end_) end_();
    });
  }
#ifndef QT_NO_SESSIONMANAGER
  // The session manager's request to save comes while the session ends; the
  // program then ends as through its close box, which saves the settings.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
      if (end_) end_();
    });
  }
#endif
}

}  // namespace tessora
