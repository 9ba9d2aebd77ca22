#include "platform/command.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace Platform {

namespace {

// The registered handlers. Delivery copies a handler out under the lock and
// calls it without the lock, so a handler may post, register or unregister.
struct Registry {
  std::mutex mutex;
  std::map<CommandTargetId, std::shared_ptr<CommandHandler>> handlers;
  CommandTargetId lastId = 0;
};

Registry& GetRegistry() {
  static Registry* registry = new Registry;  // lives as long as the process
  return *registry;
}

// The tasks waiting for the UI thread. Qt's event queue only carries "run the
// queued tasks" events; the tasks themselves, and each event object, pass through
// this lock, which thread checkers see (Qt's own locking is not instrumented).
// Reached through a function-local static, so a thread that did not create it
// still synchronises with its creation.
struct TaskQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
};

TaskQueue& GetTaskQueue() {
  static TaskQueue* queue = new TaskQueue;  // lives as long as the process
  return *queue;
}

QEvent::Type TaskEventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// One long-lived object on the UI thread that runs the queued tasks. It holds
// no state of its own.
class Router : public QObject {
 public:
  void Enqueue(std::function<void()> task) {
    TaskQueue& queue = GetTaskQueue();
    QEvent* wake;
    {
      std::lock_guard<std::mutex> lock(queue.mutex);
      queue.tasks.push_back(std::move(task));
      wake = new QEvent(TaskEventType());
    }
    // Posted outside the lock: a child forked meanwhile must not inherit it
    // held for the length of a call into Qt.
    QCoreApplication::postEvent(this, wake);
  }

  bool event(QEvent* e) override {
    if (e->type() != TaskEventType()) return QObject::event(e);
    // Every event runs the tasks queued before it, not just one: two threads
    // may post their events in the other order than they queued their
    // tasks, and a task must not wait for another thread's event. An event
    // that finds the queue empty did its work earlier. Taken one at a time,
    // so a task that runs a nested event loop leaves the rest in order.
    TaskQueue& queue = GetTaskQueue();
    std::size_t count;
    {
      std::lock_guard<std::mutex> lock(queue.mutex);
      count = queue.tasks.size();
    }
    for (; count > 0; --count) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> lock(queue.mutex);
        if (queue.tasks.empty()) break;
        task = std::move(queue.tasks.front());
        queue.tasks.pop_front();
      }
      task();
    }
    return true;
  }
};

// Null when there is no application object. Created on first use from any
// thread and moved to the application's thread; never destroyed, so a post
// can never reach a deleted receiver.
Router* GetRouter() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return nullptr;
  static Router* router = [app] {
    auto* r = new Router;
    r->moveToThread(app->thread());
    return r;
  }();
  return router;
}

void DeliverCommand(CommandTargetId target, std::uint32_t id, std::intptr_t param) {
  std::shared_ptr<CommandHandler> handler;
  {
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.handlers.find(target);
    if (it == registry.handlers.end()) return;  // the target went away meanwhile
    handler = it->second;
  }
  if (*handler) (*handler)(id, param);
}

}  // namespace

CommandTargetId RegisterCommandTarget(CommandHandler handler) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  CommandTargetId id = ++registry.lastId;
  registry.handlers.emplace(id, std::make_shared<CommandHandler>(std::move(handler)));
  return id;
}

void UnregisterCommandTarget(CommandTargetId target) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.handlers.erase(target);
}

bool IsCommandTarget(CommandTargetId target) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return registry.handlers.count(target) != 0;
}

bool PostToUiThread(std::function<void()> task) {
  Router* router = GetRouter();
  if (!router) return false;
  router->Enqueue(std::move(task));
  return true;
}

bool PostCommand(CommandTargetId target, std::uint32_t id, std::intptr_t param) {
  if (!IsCommandTarget(target)) return false;
  return PostToUiThread([target, id, param] { DeliverCommand(target, id, param); });
}

bool IsUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

int GetUiThreadId() {
  // A Qt GUI application runs its UI on the process's first thread, whose
  // kernel thread id is the process id.
  return QCoreApplication::instance() ? static_cast<int>(::getpid()) : 0;
}

namespace {
std::mutex g_presenterMutex;
MessageBoxPresenter g_presenter;

void Present(const std::string& text) {
  MessageBoxPresenter presenter;
  {
    std::lock_guard<std::mutex> lock(g_presenterMutex);
    presenter = g_presenter;
  }
  if (presenter)
    presenter(text);
  else
    std::fprintf(stderr, "%s\n", text.c_str());
}
}  // namespace

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
  std::lock_guard<std::mutex> lock(g_presenterMutex);
  std::swap(g_presenter, presenter);
  return presenter;
}

void PostMessageBox(std::string text) {
  auto shared = std::make_shared<std::string>(std::move(text));
  if (!PostToUiThread([shared] { Present(*shared); })) Present(*shared);
}

}  // namespace Platform
