#pragma once

// A fixed set of threads that run the tasks posted to them, in the order
// posted. Work that many answers do beside their handler (reading the next
// batches of a long list ahead) runs here instead of on threads of each
// answer's own: whatever the number of answers, the threads are these few,
// and nobody ever waits for one of them to end.
//
//   Workers ahead(4);
//   ahead.Post([state = shared] { state->MakeNext(); });  // owns what it uses
//
// Tasks must not throw. The destructor runs what is queued, then ends the
// threads; a task posted after it began is dropped, and Post says so.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vnx::platform::base {

class Workers {
 public:
  // At least one thread.
  explicit Workers(std::size_t threads);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  bool Post(std::function<void()> task);
  std::size_t Threads() const { return threads_.size(); }

 private:
  void run();

  std::mutex mu_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vnx::platform::base
