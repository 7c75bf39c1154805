// One worker, in order: what waits is visible, what is too much is refused,
// and stopping lets the running job finish.
#include "cli/serve/job_queue.h"

#include "cli/json_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

namespace serve {
namespace {

// A job that runs until it is let go.
struct Gate {
  // Must be declared before `opened`, whose initialiser takes the future from it. A promise can be
  // fulfilled only once, so each held job needs its own gate.
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::promise<void> entered;
};

// The gate is captured by reference and must outlive the job; the result is copied. Progress is
// reported before `entered` is set, so once a test has seen the job start, its step is already
// recorded.
Work Held(Gate& gate, std::string result) {
  return [&gate, result](const Progress& progress) {
    progress("working", 50);
    gate.entered.set_value();
    gate.opened.wait();
    return Outcome{200, result, {}, {}, {}};
  };
}

TEST(JobQueue, RunsInOrderAndShowsWhatWaits) {
  Gate gate;  // outlives the queue's worker
  JobQueue queue(8);
  auto entered = gate.entered.get_future();
  const auto first = queue.Submit("put", "first", true, Held(gate, "{\"n\":1}"));
  // Until the worker is inside the first job, that job might itself still be listed as waiting and
  // the checks on the queue's state would depend on timing.
  entered.wait();
  std::vector<int> order;
  const auto second = queue.Submit("put", "second", true, [&order](const Progress&) {
    // No lock is needed: the worker writes this only after the gate opens, and the test next reads
    // it after `Wait(second)` has returned.
    order.push_back(2);
    return Outcome{200, "{}", {}, {}, {}};
  });
  ASSERT_NE(second, 0u);
  const Json q = ParseJson(queue.QueueJson());
  EXPECT_EQ(q["running"]["label"], "first") << q;
  EXPECT_EQ(q["running"]["state"], "running") << q;
  ASSERT_EQ(q["waiting"].size(), 1u) << q;
  EXPECT_EQ(q["waiting"][0]["label"], "second") << q;
  EXPECT_EQ(q["waiting"][0]["state"], "waiting") << q;
  EXPECT_TRUE(order.empty());
  gate.open.set_value();
  EXPECT_EQ(queue.Wait(first).json, "{\"n\":1}");
  EXPECT_EQ(queue.Wait(second).status, 200);
  EXPECT_EQ(order, std::vector<int>{2});

  std::vector<std::string> events;
  queue.EventsAfter(0, 0, &events);
  // waiting, running, the step, done for the first; the second waited before the first was done.
  ASSERT_GE(events.size(), 6u);
  EXPECT_EQ(ParseJson(events[2])["step"], "working") << events[2];
  EXPECT_EQ(ParseJson(events[3])["label"], "second") << events[3];
  const Json done = ParseJson(events[4]);
  EXPECT_EQ(done["state"], "done") << events[4];
  // The job's outcome is a value in its record, not text.
  EXPECT_EQ(done["result"], Json({{"n", 1}})) << events[4];
  // A job's record is the same text as its latest event, so a page that polls and one that follows
  // events see the same thing.
  EXPECT_EQ(queue.JobRecord(first), events[4]);
  EXPECT_FALSE(queue.JobRecord(first + 100));
  for (const std::string& e : events) {
    const Json record = ParseJson(e);
    for (const auto& [key, value] : record.items()) EXPECT_TRUE(cli::IsSnakeCase(key)) << e;
  }
}

TEST(JobQueue, RefusesChangesBeyondTheLimitButNotReads) {
  Gate gate;
  JobQueue queue(1);
  auto entered = gate.entered.get_future();
  queue.Submit("put", "running", true, Held(gate, "{}"));
  entered.wait();
  const auto quick = [](const Progress&) { return Outcome{200, "{}", {}, {}, {}}; };
  // The limit counts waiting changes, not the running one, so with a limit of 1 this one still
  // fits. The next gets id 0, which means refused, while a job submitted with `false` is let in
  // regardless.
  EXPECT_NE(queue.Submit("put", "waits", true, quick), 0u);
  EXPECT_EQ(queue.Submit("put", "one too many", true, quick), 0u);
  EXPECT_NE(queue.Submit("read", "", false, quick), 0u);
  // Run would block until its job is done, yet a refused job gets its 429 at once, even with the
  // worker still held.
  auto refused = queue.Run("put", "again", true, quick);
  EXPECT_EQ(refused.status, 429);
  EXPECT_NE(refused.json.find("waiting"), std::string::npos);
  // The held job can end only after this, so it has to come before the queue goes out of scope.
  gate.open.set_value();
}

TEST(JobQueue, StopFinishesTheRunningJobAndDropsTheWaiting) {
  Gate gate;  // outlives the queue's worker
  JobQueue queue(8);
  auto entered = gate.entered.get_future();
  const auto running = queue.Submit("put", "running", true, Held(gate, "{\"kept\":true}"));
  entered.wait();
  std::atomic<bool> ran{false};
  const auto waiting = queue.Submit("put", "waiting", true, [&ran](const Progress&) {
    ran = true;
    return Outcome{200, "{}", {}, {}, {}};
  });
  // Stop needs a thread of its own because it waits for the running job, and that job waits for
  // the gate which this thread opens further down. The waiting job gets its 503 before then.
  auto stopped = std::async(std::launch::async, [&queue] { queue.Stop(); });
  EXPECT_EQ(queue.Wait(waiting).status, 503);
  gate.open.set_value();
  stopped.wait();
  EXPECT_EQ(queue.Wait(running).json, "{\"kept\":true}");
  EXPECT_FALSE(ran);
  EXPECT_EQ(queue.Submit("put", "late", true, [](const Progress&) { return Outcome{}; }), 0u);
}

TEST(JobQueue, AThrowingJobBecomesAnError) {
  JobQueue queue(8);
  // The return type is spelled out because a body that only throws would otherwise be deduced as
  // returning void. The exception's text must reach the outcome.
  const auto o = queue.Run("put", "throws", true, [](const Progress&) -> Outcome { throw std::runtime_error("disk"); });
  EXPECT_EQ(o.status, 500);
  EXPECT_NE(o.json.find("disk"), std::string::npos);
}

}  // namespace
}  // namespace serve
