#pragma once
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "base/Http_Client.h"

namespace tessora {

// One version check: true only when the version service names a valid version
// newer than this program's. It calls `idle` while it waits; `idle` throws to
// end the request early (the check then gives false).
using Version_Check_Function = std::function<bool(const std::function<void()>& idle)>;

// The check of options/Version_Check.h through `client` with `request`; no
// client gives false. Never throws.
Version_Check_Function Version_Check_Of(Http_Client* client, Http_Request request);

// Runs a version check on a thread of its own, so that the window's thread
// never waits for the network (a request may take up to 15 s), and delivers
// the result on the thread this object lives on. One check at a time. The
// destructor ends a running check at its next idle call and waits for its
// thread; a result that arrives after that is dropped.
class TVersion_Check : public QObject {
  Q_OBJECT
 public:
  explicit TVersion_Check(QObject* parent = nullptr);
  ~TVersion_Check() override;

  // Starts `check`; `done(newer)` runs later on this object's thread. False,
  // and nothing started, while a check is still running.
  bool Start(Version_Check_Function check, std::function<void(bool newer)> done);
  bool Running() const { return running_; }

 private:
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  bool running_ = false;
};

}  // namespace tessora
