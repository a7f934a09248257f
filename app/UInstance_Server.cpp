/*
 * Watches the instance's listening descriptor from the event loop and turns waiting requests into
 * a callback.
 */
#include "app/UInstance_Server.h"

namespace tessora {

TInstance_Server::TInstance_Server(Single_Instance& instance, std::function<void()> on_raise, QObject* parent)
    : QObject(parent), instance_(instance), on_raise_(std::move(on_raise)) {
  if (instance_.Listen_Fd() < 0) return;
  notifier_ = new QSocketNotifier(instance_.Listen_Fd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    // One callback per wake-up, however many requests were taken.
    if (instance_.Take_Requests() > 0 && on_raise_) on_raise_();
  });
}

}  // namespace tessora
