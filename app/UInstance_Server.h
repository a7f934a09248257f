#pragma once
#include <functional>

#include <QObject>
#include <QSocketNotifier>

#include "base/Single_Instance.h"

namespace tessora {

// The listening side of one window program per settings file
// (base/Single_Instance.h) in the event loop: each request of a later start
// is answered and calls On_Raise.
class TInstance_Server : public QObject {
  Q_OBJECT
 public:
  // `instance` must have claimed the Server role and outlive this object.
  TInstance_Server(Single_Instance& instance, std::function<void()> on_raise, QObject* parent = nullptr);

 private:
  Single_Instance& instance_;
  std::function<void()> on_raise_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tessora
