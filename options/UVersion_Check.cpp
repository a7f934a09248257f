#include "options/UVersion_Check.h"

#include <QMetaObject>
#include <utility>

#include "options/Version_Check.h"

namespace tessora {

Version_Check_Function Version_Check_Of(Http_Client* client, Http_Request request) {
  return [client, request = std::move(request)](const std::function<void()>& idle) {
    return client != nullptr && Check_Version(*client, request, idle);
  };
}

TVersion_Check::TVersion_Check(QObject* parent) : QObject(parent) {}

TVersion_Check::~TVersion_Check() {
  if (cancel_) *cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

bool TVersion_Check::Start(Version_Check_Function check, std::function<void(bool newer)> done) {
  if (running_) return false;
  // The thread of the check before has ended: it posted its result last.
  if (worker_.joinable()) worker_.join();
  running_ = true;
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  struct Cancelled {};
  worker_ = std::thread([this, cancel = cancel_, check = std::move(check), done = std::move(done)]() mutable {
    bool newer = false;
    try {
      newer = check && check([&cancel] {
                if (*cancel) throw Cancelled{};
              });
    } catch (...) {
      newer = false;
    }
    if (*cancel) return;
    // Queued to this object: Qt drops it if the object is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, newer, done = std::move(done)] {
          running_ = false;
          if (done) done(newer);
        },
        Qt::QueuedConnection);
  });
  return true;
}

}  // namespace tessora
