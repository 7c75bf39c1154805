// One worker thread runs every player operation, in the order they came.
// Changes waiting behind the running one are visible, and every step of a
// visible job becomes an event for the page's progress stream.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/serve/json_value.h"

namespace serve {

// What an operation ended with: an HTTP status and a JSON body.
struct Outcome {
  int status = 200;
  std::string json;  // an object
  std::string file;  // a file to send instead of json, when set
  std::string fileName;
  std::string contentType;
};

Outcome ErrorOutcome(int status, const std::string& message);

// Reports a step of the running job: a short text and a percentage.
using Progress = std::function<void(const std::string& step, int percent)>;
using Work = std::function<Outcome(const Progress&)>;

class JobQueue {
 public:
  explicit JobQueue(std::size_t maxWaitingChanges);
  ~JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Queues work; 0 when refused (stopping, or too many changes waiting).
  // Visible jobs appear in the queue and send events.
  std::uint64_t Submit(std::string kind, std::string label, bool visible, Work work);
  // Waits for a job's end; an error outcome for an unknown job.
  Outcome Wait(std::uint64_t id);
  // Why Submit refused: the server stops, or too many changes wait.
  Outcome Refused();
  // Submits and waits; the refusal as an outcome. `id` gets the job's
  // number (0 when refused).
  Outcome Run(std::string kind, std::string label, bool visible, Work work, std::uint64_t* id = nullptr);

  // {"running":..., "waiting":[...]} of the visible jobs.
  std::string QueueJson();
  // A visible job's record as its events show it, while it waits or runs
  // and for a while after; nullopt for one not known.
  std::optional<std::string> JobRecord(std::uint64_t id);
  // Events after `seq` (each one JSON object), waiting up to `timeoutMs`
  // for one to come; returns the last sequence number seen.
  std::uint64_t EventsAfter(std::uint64_t seq, int timeoutMs, std::vector<std::string>* out);
  std::uint64_t LastEvent();

  // Refuses new work, drops what waits, lets the running job finish and
  // stops the worker.
  void Stop();
  bool stopping();

 private:
  struct Job;
  void Loop();
  void Publish(const Job& job);  // with mutex_ held
  Json JobJson(const Job& job) const;

  std::mutex mutex_;
  std::condition_variable wake_;     // the worker
  std::condition_variable changed_;  // waiters and event readers
  std::deque<std::shared_ptr<Job>> waiting_;
  std::shared_ptr<Job> running_;
  std::vector<std::shared_ptr<Job>> finished_;  // kept a while for Wait()
  std::deque<std::pair<std::uint64_t, std::string>> events_;
  std::uint64_t nextId_ = 1;
  std::uint64_t eventSeq_ = 0;
  std::size_t maxWaitingChanges_;
  bool stopping_ = false;
  std::thread worker_;  // last: starts when the rest is ready
};

}  // namespace serve
