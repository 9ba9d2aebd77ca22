#pragma once
// Commands posted to the user-interface thread.
//
// A command target is anything that handles commands on the UI thread (a
// window, a view, a test): it registers a handler and gets an id that is never
// reused. Any thread may post a command to an id; the post returns at once and
// the handler runs later on the UI thread, in posting order. A post to an id
// that is not (or no longer) registered is dropped, also when the target goes
// away while the post is queued.

#include <cstdint>
#include <functional>
#include <string>

namespace Platform {

using CommandTargetId = std::uint64_t;  // 0 is never a target
using CommandHandler = std::function<void(std::uint32_t id, std::intptr_t param)>;

// Register and unregister on the UI thread: a handler is never called after
// UnregisterCommandTarget has returned there.
CommandTargetId RegisterCommandTarget(CommandHandler handler);
void UnregisterCommandTarget(CommandTargetId target);

// Whether the target is registered now. Any thread.
bool IsCommandTarget(CommandTargetId target);

// Queues the command for the target's handler. Any thread; never waits.
// False (and nothing queued) when the target is not registered or there is no
// application object to deliver on.
bool PostCommand(CommandTargetId target, std::uint32_t id, std::intptr_t param);

// Queues a task to run on the UI thread, in order with the commands. Any
// thread; never waits. False when there is no application object.
bool PostToUiThread(std::function<void()> task);

// Whether the caller runs on the thread of the application object.
bool IsUiThread();
// The kernel thread id of the UI thread; 0 when there is no application object.
int GetUiThreadId();

// Registers a handler for the lifetime of the object (UI thread).
class CommandTarget {
 public:
  explicit CommandTarget(CommandHandler handler) : id_(RegisterCommandTarget(std::move(handler))) {}
  ~CommandTarget() { UnregisterCommandTarget(id_); }
  CommandTarget(const CommandTarget&) = delete;
  CommandTarget& operator=(const CommandTarget&) = delete;
  CommandTargetId Id() const { return id_; }

 private:
  CommandTargetId id_;
};

// Message boxes asked for off the UI thread (a failed background job). The
// presenter runs on the UI thread; the application sets one that shows a modal
// box, tests set one that records the text. Without a presenter the text goes
// to standard error. Returns the previous presenter.
using MessageBoxPresenter = std::function<void(const std::string& text)>;
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

// Queues a box with an OK button showing the text (UTF-8). Any thread; never
// waits, so a worker can report while the UI thread waits for that worker.
// Without an application object the text is presented at once on the caller.
void PostMessageBox(std::string text);

}  // namespace Platform
