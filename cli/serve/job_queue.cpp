/*
 * Runs submitted work one job at a time on a worker thread while other threads submit, wait and
 * read events. A job moves from waiting_ to running_ to finished_; these, the job records and the
 * event log are guarded by mutex_, which the worker lets go of while the work itself runs. Submit
 * wakes the worker through wake_, and changed_ wakes the threads in Wait and EventsAfter. Stop
 * fails what still waits and joins the worker; from then on Submit returns 0.
 */
#include "cli/serve/job_queue.h"

#include <algorithm>
#include <chrono>


namespace serve {

namespace {
// The oldest go first, so a reader more than 512 events behind misses those dropped.
constexpr std::size_t kEventsKept = 512;
// Once 64 later jobs have finished, a job's record is gone and Wait answers 404 for its id.
constexpr std::size_t kFinishedKept = 64;
}  // namespace

Outcome ErrorOutcome(int status, const std::string& message) {
  return {status, DumpJson(Json{{"error", message}}), {}, {}, {}};
}

struct JobQueue::Job {
  std::uint64_t id = 0;
  std::string kind, label;
  bool visible = false;
  Work work;
  std::string state = "waiting";  // waiting, running, done, failed
  std::string step;
  int percent = 0;
  bool finished = false;
  Outcome outcome;
};

JobQueue::JobQueue(std::size_t maxWaitingChanges)
    : maxWaitingChanges_(maxWaitingChanges), worker_([this] { Loop(); }) {}

JobQueue::~JobQueue() { Stop(); }

std::uint64_t JobQueue::Submit(std::string kind, std::string label, bool visible, Work work) {
  std::lock_guard lock(mutex_);
  if (stopping_) return 0;
  if (visible) {
    // Only visible jobs still waiting count: with a limit of 2, one running and two waiting, the
    // next visible job is refused while an invisible one still goes in.
    const auto n = std::count_if(waiting_.begin(), waiting_.end(), [](const auto& j) { return j->visible; });
    if (static_cast<std::size_t>(n) >= maxWaitingChanges_) return 0;
  }
  auto job = std::make_shared<Job>();
  job->id = nextId_++;
  job->kind = std::move(kind);
  job->label = std::move(label);
  job->visible = visible;
  job->work = std::move(work);
  waiting_.push_back(job);
  Publish(*job);
  wake_.notify_one();
  return job->id;
}

Outcome JobQueue::Wait(std::uint64_t id) {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto match = [id](const auto& j) { return j->id == id; };
    if (auto it = std::find_if(finished_.begin(), finished_.end(), match); it != finished_.end())
      return (*it)->outcome;
    // Looked up under the same lock as finished_, so a job moving between the lists is not missed.
    // An id found in neither was not given out or its record was dropped, and waiting for it would
    // not end.
    const bool pending = (running_ && running_->id == id) ||
                         std::any_of(waiting_.begin(), waiting_.end(), match);
    if (!pending) return ErrorOutcome(404, "no such job");
    changed_.wait(lock);
  }
}

Outcome JobQueue::Run(std::string kind, std::string label, bool visible, Work work, std::uint64_t* jobId) {
  const auto id = Submit(std::move(kind), std::move(label), visible, std::move(work));
  if (jobId) *jobId = id;
  if (id == 0) return Refused();
  return Wait(id);
}

// Takes mutex_ through stopping(), so it must not be called with the lock held.
Outcome JobQueue::Refused() {
  return stopping() ? ErrorOutcome(503, "the server is stopping")
                    : ErrorOutcome(429, "too many changes are waiting; try again when one has finished");
}

Json JobQueue::JobJson(const Job& job) const {
  Json j = {{"id", job.id},       {"kind", job.kind}, {"label", job.label},
            {"state", job.state}, {"step", job.step}, {"percent", job.percent}};
  if (!job.finished) return j;
  j["status"] = job.outcome.status;
  if (job.outcome.json.empty()) return j;
  // A result that is not JSON (never from the service) goes as text.
  Json result = ParseJson(job.outcome.json);
  j["result"] = result.is_discarded() ? Json(job.outcome.json) : std::move(result);
  return j;
}

void JobQueue::Publish(const Job& job) {
  if (!job.visible) return;
  events_.emplace_back(++eventSeq_, DumpJson(JobJson(job)));
  while (events_.size() > kEventsKept) events_.pop_front();
  changed_.notify_all();
}

std::string JobQueue::QueueJson() {
  std::lock_guard lock(mutex_);
  Json waiting = Json::array();
  for (const auto& j : waiting_)
    if (j->visible) waiting.push_back(JobJson(*j));
  const Json out = {{"running", running_ && running_->visible ? JobJson(*running_) : Json(nullptr)},
                    {"waiting", std::move(waiting)}};
  return DumpJson(out);
}

std::optional<std::string> JobQueue::JobRecord(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto match = [id](const auto& j) { return j->id == id && j->visible; };
  std::shared_ptr<Job> job;
  if (running_ && match(running_)) job = running_;
  if (auto it = std::find_if(waiting_.begin(), waiting_.end(), match); !job && it != waiting_.end()) job = *it;
  if (auto it = std::find_if(finished_.begin(), finished_.end(), match); !job && it != finished_.end()) job = *it;
  if (!job) return std::nullopt;
  return DumpJson(JobJson(*job));
}

// Returns at once when newer events exist or the queue stops, otherwise after the timeout with
// `out` unchanged. With events up to 8 and `seq` 5 it appends 6, 7 and 8 and returns 8, the `seq`
// for the next call.
std::uint64_t JobQueue::EventsAfter(std::uint64_t seq, int timeoutMs, std::vector<std::string>* out) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return stopping_ || eventSeq_ > seq; });
  for (const auto& [s, text] : events_)
    if (s > seq) out->push_back(text);
  return eventSeq_;
}

std::uint64_t JobQueue::LastEvent() {
  std::lock_guard lock(mutex_);
  return eventSeq_;
}

bool JobQueue::stopping() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void JobQueue::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      stopping_ = true;
      // Waiting jobs move to finished_ as failed, so threads blocked in Wait get this 503 and not
      // a 404.
      for (auto& j : waiting_) {
        j->state = "failed";
        j->finished = true;
        j->outcome = ErrorOutcome(503, "the server stopped before this could run");
        Publish(*j);
        finished_.push_back(j);
      }
      waiting_.clear();
    }
    wake_.notify_all();
    changed_.notify_all();
  }
  // Joined without mutex_, which the worker needs to record the running job's end. A thread cannot
  // join itself, so a call from inside a job's work skips this.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void JobQueue::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // stopping with nothing left
    running_ = waiting_.front();
    waiting_.pop_front();
    running_->state = "running";
    Publish(*running_);
    auto job = running_;
    // `progress` locks mutex_ itself, so holding it during the work would deadlock, and would
    // block Submit and QueueJson for as long as the job runs.
    lock.unlock();
    const Progress progress = [this, job](const std::string& step, int percent) {
      std::lock_guard l(mutex_);
      job->step = step;
      job->percent = std::clamp(percent, 0, 100);
      Publish(*job);
    };
    Outcome outcome;
    try {
      outcome = job->work(progress);
    } catch (const std::exception& e) {
      outcome = ErrorOutcome(500, std::string("the operation failed: ") + e.what());
    }
    lock.lock();
    job->outcome = std::move(outcome);
    job->finished = true;
    // A failed job keeps the percentage it had reached.
    job->state = job->outcome.status < 400 ? "done" : "failed";
    if (job->state == "done") job->percent = 100;
    // The record stays in finished_ for a while; what the work captured is released now.
    job->work = nullptr;
    Publish(*job);
    finished_.push_back(job);
    if (finished_.size() > kFinishedKept) finished_.erase(finished_.begin());
    running_.reset();
    changed_.notify_all();
  }
}

}  // namespace serve
