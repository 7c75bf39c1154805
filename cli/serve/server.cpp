/*
 * Serves the web page and its JSON API for one player image, and turns each request on the player
 * into work for a single job queue. A request first passes Guard, then a handler in Routes checks
 * its parameters, receives any upload into the work folder and hands a closure to jobs_, where
 * player_ does the work. The Outcome comes back through SendOutcome as JSON or as a file streamed
 * and then deleted. Batches differ: they are answered with 202 at once and followed through the
 * event stream. Serve fixes the lifetimes: signals first, then the work folder, then the Site that
 * uses both.
 */
#include "cli/serve/server.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <thread>

#include "cli/serve/assets.h"
#include "cli/serve/batch.h"
#include "cli/serve/child_output.h"
#include "cli/serve/job_queue.h"
#include "cli/serve/player_service.h"
#include "cli/serve/json_value.h"
#include "cli/serve/request_guard.h"
#include "cli/story_slots.h"
#include "cli/util.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"

namespace serve {

namespace fs = std::filesystem;

namespace {

// Given to the job queue as its limit. A batch that is turned away shows as id 0 from Submit.
constexpr std::size_t kMaxWaitingChanges = 8;
// Files sent ahead of a batch: how many are kept, and for how long unused.
constexpr std::size_t kMaxUploads = 64;
constexpr auto kUploadIdle = std::chrono::minutes(30);
// Takes any one to three digits, so /api/stories/0 reaches a handler and gets the 400 from SlotOf,
// while /api/stories/1000 matches no route and gets a 404.
constexpr const char* kSlotPattern = R"(/api/stories/(\d{1,3}))";

// A private folder for uploads and exports, removed with its contents.
class WorkFolder {
 public:
  // Tries up to 16 random names. When all fail path_ stays empty instead of an exception being
  // thrown, and Serve checks for that.
  WorkFolder() {
    std::random_device rd;
    for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
      fs::path p = fs::path(plat::TempFolder()) / ("taledeck-serve-" + std::to_string(rd()));
      std::error_code ec;
      // True only when the folder was newly made. An existing one gives false and leads to another
      // name, so the destructor never removes a folder that was there before.
      if (fs::create_directory(p, ec)) {
        fs::permissions(p, fs::perms::owner_all, ec);
        path_ = p;
      }
    }
  }
  ~WorkFolder() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing, for example when a file in the
    // folder is still in use.
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A file that goes away with its owner unless it was handed on.
class TempFile {
 public:
  explicit TempFile(fs::path p) : path_(std::move(p)) {}
  ~TempFile() {
    std::error_code ec;
    // A file that is no longer at this path is not an error: remove just returns false. So the
    // owner may outlive its file.
    if (!path_.empty()) fs::remove(path_, ec);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Answers with the outcome's JSON, or with its file when one is named. The file belongs to the
// response from then on and is deleted when the response is done.
void SendOutcome(httplib::Response& res, const Outcome& o) {
  res.status = o.status;
  // An outcome without any JSON still gives a readable body, the empty object.
  if (o.file.empty()) {
    res.set_content(o.json.empty() ? "{}" : o.json, "application/json");
    return;
  }
  std::error_code ec;
  const auto size = fs::file_size(o.file, ec);
  // Shared, because the provider below must be copyable and a stream is not. It also keeps the
  // file open after this function has returned.
  auto in = std::make_shared<std::ifstream>(o.file, std::ios::binary);
  if (ec || !*in) {
    const Outcome e = ErrorOutcome(500, "the file made for this request cannot be read");
    res.status = e.status;
    res.set_content(e.json, "application/json");
    return;
  }
  // A plain fallback name, and the real one encoded.
  std::string plain, encoded;
  // For the UTF-8 name "Bär 1.wav" plain becomes "B__r 1.wav" (one underscore per byte) and
  // encoded "B%C3%A4r%201.wav". Quotes and line breaks become underscores too, so a name cannot
  // end the quoted string or the header. The unsigned char keeps isalnum defined for bytes above
  // 127.
  for (unsigned char c : o.fileName) {
    plain += std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ' ' ? static_cast<char>(c) : '_';
    // A percent sign, two digits and the closing zero.
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    encoded += std::isalnum(c) || c == '.' || c == '-' || c == '_' ? std::string(1, static_cast<char>(c)) : hex;
  }
  // A decoded WAV may play within the page; other files are offered as a download.
  const bool inline_ = o.contentType == "audio/wav";
  res.set_header("Content-Disposition", std::string(inline_ ? "inline" : "attachment") + "; filename=\"" + plain +
                                            "\"; filename*=UTF-8''" + encoded);
  // A copy, since the callbacks run after the handler has returned and the outcome may be gone by
  // then.
  const std::string path = o.file;
  res.set_content_provider(
      static_cast<std::size_t>(size), o.contentType,
      [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // Sends at most 65536 bytes a call; the library calls again with the next offset until the
        // announced size is reached. A file of 200000 bytes takes three full pieces and one of
        // 3392. Returning false, on a failed read or a client that left, ends the response.
        std::vector<char> buf(std::min<std::size_t>(length, 1 << 16));
        in->seekg(static_cast<std::streamoff>(offset));
        in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const auto got = in->gcount();
        return got > 0 && sink.write(buf.data(), static_cast<std::size_t>(got));
      },
      [path](bool) {
        // Runs whether or not the transfer succeeded, so the flag is ignored and an aborted
        // download leaves no file behind.
        std::error_code e;
        fs::remove(path, e);
      });
}

void SendError(httplib::Response& res, int status, const std::string& message) {
  SendOutcome(res, ErrorOutcome(status, message));
}

void SendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(DumpJson(body), "application/json");
}

// Reads the slot from the first group of the route's pattern. Gives nullopt for a route without a
// group and for numbers outside 1 to kStorySlots, so callers can use the value unchecked.
std::optional<std::uint32_t> SlotOf(const httplib::Request& req) {
  if (req.matches.size() < 2) return std::nullopt;
  const auto v = cli::ParseInt(req.matches[1].str());
  if (!v || *v < 1 || *v > cli::kStorySlots) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// A missing parameter and an empty one look the same here; callers that must tell them apart ask
// has_param first.
std::string Param(const httplib::Request& req, const char* key) {
  return req.has_param(key) ? req.get_param_value(key) : std::string();
}

// A value from the query, a form body or a JSON object body alike; nullopt
// when none holds it, with `why` set when the JSON body is not readable.
std::optional<std::string> Field(const httplib::Request& req, const char* key, std::string* why) {
  // Cleared first, so that after a nullopt an empty `why` means "not given" and a filled one "not
  // readable". Rename and move depend on that difference.
  why->clear();
  if (req.has_param(key)) return req.get_param_value(key);
  const std::string type = req.get_header_value("Content-Type");
  const auto first = req.body.find_first_not_of(" \t\r\n");
  // The prefix test also accepts "application/json; charset=utf-8". A body that starts with a
  // brace counts as JSON whatever its type, because curl -d, for one, labels its data as a form.
  const bool json = type.rfind("application/json", 0) == 0 || (first != std::string::npos && req.body[first] == '{');
  if (!json || req.body.empty()) return std::nullopt;
  return JsonField(req.body, key, why);
}

// Holds everything one running server shares between its request threads and the queue's worker.
// Handlers reach the player only through Change, Read or jobs_.Submit, never directly, which keeps
// PlayerService on the worker.
class Site {
 public:
  // Keeps references to both arguments, so they must outlive the Site. The image's path is made
  // absolute, so that it does not depend on the current folder later.
  Site(const ServeOptions& options, const WorkFolder& work)
      : options_(options),
        work_(work),
        uploads_(work.path(), kMaxUploads, kUploadIdle),
        jobs_(kMaxWaitingChanges),
        player_(fs::absolute(options.image).string(), work.path().string()) {}

  int Run(plat::StopSignals& signals);

 private:
  void Routes();
  httplib::Server::HandlerResponse Guard(const httplib::Request& req, httplib::Response& res);
  void Page(const httplib::Request& req, httplib::Response& res);
  void Events(const httplib::Request& req, httplib::Response& res);
  void Upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
              bool restore);
  void AddUpload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
  void Batch(const httplib::Request& req, httplib::Response& res, bool plan);
  std::unique_ptr<TempFile> Receive(const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader, const std::string& ext);
  // Zero when the space cannot be read. Receive then has a limit of zero and refuses the upload
  // rather than risk filling the disk.
  std::uint64_t TempAvailable() const {
    std::error_code ec;
    const auto space = fs::space(work_.path(), ec);
    return ec ? 0 : space.available;
  }
  std::string RoomText(std::uint64_t available) const;
  // A change runs as a visible job; the answer names it, so that the page
  // tells its own changes from others' in the event stream.
  Outcome Change(httplib::Response& res, const std::string& kind, const std::string& label, Work work) {
    std::uint64_t id = 0;
    // Gives back the outcome of the work itself, so the request waits here, unlike a batch, which
    // uses Submit.
    Outcome o = jobs_.Run(kind, label, true, std::move(work), &id);
    // The id stays 0 when no job was made, and then no header is sent.
    if (id) res.set_header("X-Taledeck-Job", std::to_string(id));
    return o;
  }
  // Reads go through the same queue, since the player service may be called only from its worker,
  // but they carry no label and their answer names no job.
  Outcome Read(Work work) { return jobs_.Run("read", "", false, std::move(work)); }

  const ServeOptions& options_;
  const WorkFolder& work_;
  httplib::Server http_;
  // Empty until Run has bound the port, which the guard needs. Routes and the listener come after
  // that, so handlers may use it without a check.
  std::optional<RequestGuard> guard_;
  UploadStore uploads_;  // before the jobs, whose worker ends first
  JobQueue jobs_;
  PlayerService player_;
  // Numbers the temporary files. Requests run on several threads, so it is changed only under
  // uploadMutex_.
  std::uint64_t received_ = 0;
  std::mutex uploadMutex_;
};

httplib::Server::HandlerResponse Site::Guard(const httplib::Request& req, httplib::Response& res) {
  // The first place that holds a token decides: header, then cookie, then query. A wrong token in
  // the header is refused even if the cookie is right.
  std::string token = req.get_header_value("X-Taledeck-Token");
  if (token.empty()) token = CookieValue(req.get_header_value("Cookie"), guard_->CookieName());
  if (token.empty()) token = Param(req, "token");
  const auto refusal = guard_->Check(req.method, req.get_header_value("Host"), req.get_header_value("Origin"),
                                     req.get_header_value("Sec-Fetch-Site"), token);
  // Unhandled lets the library go on to the routes; Handled below ends the request with the
  // refusal.
  if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
  SendError(res, refusal->status, refusal->message);
  // A refused upload is not read: the connection ends here.
  res.set_header("Connection", "close");
  return httplib::Server::HandlerResponse::Handled;
}

void Site::Page(const httplib::Request& req, httplib::Response& res) {
  const std::string path = req.path == "/" ? "/index.html" : req.path;
  const Asset* asset = FindAsset(path);
  if (!asset) return SendError(res, 404, "no such page");
  // The first visit brings the token in the address: keep it in a cookie
  // for the page's own requests and take it out of the address.
  if (req.has_param("token")) {
    // The cookie gets the server's own token, not the text from the query, which Guard may not
    // even have looked at if a header or cookie came along.
    res.set_header("Set-Cookie", guard_->CookieName() + "=" + guard_->token() + "; Path=/; HttpOnly; SameSite=Strict");
    res.set_redirect(path == "/index.html" ? "/" : path, 303);
    return;
  }
  res.set_content(reinterpret_cast<const char*>(asset->data), asset->size, std::string(asset->contentType).c_str());
}

void Site::Events(const httplib::Request&, httplib::Response& res) {
  // Taken before the snapshot of the queue is sent. An event that falls between the two is then
  // seen twice, in the snapshot and as an event, but none is missed.
  auto seq = std::make_shared<std::uint64_t>(jobs_.LastEvent());
  auto first = std::make_shared<bool>(true);
  res.set_chunked_content_provider("text/event-stream", [this, seq, first](std::size_t, httplib::DataSink& sink) {
    if (*first) {
      *first = false;
      // The stream opens with the whole queue under its own event name, so a page that connects or
      // reconnects starts from the current state.
      const std::string hello = "event: queue\ndata: " + jobs_.QueueJson() + "\n\n";
      return sink.write(hello.data(), hello.size());
    }
    // Ends the stream when the queue stops; an open page would otherwise keep its connection busy
    // and hold up the server's end.
    if (jobs_.stopping()) {
      sink.done();
      return true;
    }
    std::vector<std::string> events;
    *seq = jobs_.EventsAfter(*seq, 10000, &events);
    std::string text;
    // Each event must be a single line of JSON, as a line break would end its data field early.
    for (const auto& e : events) text += "event: job\ndata: " + e + "\n\n";
    // A line that starts with a colon is ignored by the browser. Writing it when nothing happened
    // shows whether the client is still there.
    if (text.empty()) text = ": still here\n\n";
    return sink.is_writable() && sink.write(text.data(), text.size());
  });
}

// The amount is passed in rather than measured again, so that a message shows the same number the
// limit was worked out from. The folder named is the parent, the temporary folder itself.
std::string Site::RoomText(std::uint64_t available) const {
  std::string text = "the temporary folder " + work_.path().parent_path().string() + " has " + Megabytes(available) +
                     " free";
  if (options_.uploadMargin) text += ", of which " + Megabytes(options_.uploadMargin) + " stay free for converting it";
  return text;
}

// Stores the request's body in a new file in the work folder. On nullptr the error has already
// been put in the response and the caller only returns; otherwise the caller owns the file, which
// goes when the pointer does.
std::unique_ptr<TempFile> Site::Receive(const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& reader, const std::string& ext) {
  // Whether the story fits on the player is for the command to say (before
  // it encodes): an upload is bounded only by where it is kept.
  const std::uint64_t available = TempAvailable();
  // With 900 MB free and a margin of 200 MB an upload may take 700 MB. With a margin above the
  // free space the limit is 0; a plain subtraction would wrap round to a huge number.
  const std::uint64_t limit = available > options_.uploadMargin ? available - options_.uploadMargin : 0;
  // For refusals that leave part of the body unread: on a kept connection those bytes would be
  // taken for the next request.
  const auto refuse = [&](int status, const std::string& message) {
    SendError(res, status, message);
    res.set_header("Connection", "close");
  };
  // A declared length is checked before anything is read. A chunked upload has none, so the count
  // in the reader below is what bounds it.
  if (req.has_header("Content-Length")) {
    const auto declared = cli::ParseInt(req.get_header_value("Content-Length"));
    if (!declared || *declared < 0) {
      SendError(res, 400, "the upload's length is not a number");
      return nullptr;
    }
    if (static_cast<std::uint64_t>(*declared) > limit) {
      refuse(413, "the upload needs " + Megabytes(static_cast<std::uint64_t>(*declared)) + " and " +
                      RoomText(available));
      return nullptr;
    }
  }
  std::uint64_t n;
  {
    std::lock_guard lock(uploadMutex_);
    n = ++received_;
  }
  // Our own name: what the browser called the file is never a path here.
  auto file = std::make_unique<TempFile>(work_.path() / ("upload-" + std::to_string(n) + (ext.empty() ? "" : "." + ext)));
  std::ofstream out(file->path(), std::ios::binary | std::ios::trunc);
  std::uint64_t got = 0;
  // `stored` follows the disk and `ok` the whole transfer. Together with `over` they tell the
  // three kinds of failure apart further down.
  bool over = false, stored = static_cast<bool>(out);
  // The body is not read at all when the file could not be opened.
  const bool ok = stored && reader([&](const char* data, std::size_t len) {
    // Counted before writing, so the piece that passes the limit never reaches the disk.
    got += len;
    if (got > limit) {
      over = true;
      return false;
    }
    out.write(data, static_cast<std::streamsize>(len));
    stored = static_cast<bool>(out);
    return stored;
  });
  // Closing writes out what is still buffered. A disk that fills up only now shows in `out`, which
  // is why it is tested again below.
  out.close();
  // Must come before the test for a cut-off upload: stopping the reader at the limit also leaves
  // `ok` false and `stored` true.
  if (over) {
    refuse(413, "the upload is larger than the room for it: " + RoomText(available));
    return nullptr;
  }
  // Every piece that came was stored, yet the body did not end as announced
  // (fewer bytes than its length, no last chunk): the client's doing.
  if (!ok && stored) {
    refuse(400, "the upload was cut off after " + std::to_string(got) + " bytes, before the end of the file; send it again");
    return nullptr;
  }
  if (!ok || !out) {
    // Measured anew, since the room has changed while the upload was being written.
    SendError(res, 500, "the upload could not be stored: " + RoomText(TempAvailable()));
    return nullptr;
  }
  if (got == 0) {
    SendError(res, 400, "the file is empty");
    return nullptr;
  }
  return file;
}

// Serves both a put into a slot and a restore. The parameters are checked before Receive, so a
// wrong one is answered without storing the file.
void Site::Upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                  bool restore) {
  std::string why;
  const std::string name = Param(req, "name");
  const auto title = TitleFromFileName(name, &why);
  // A restore uses only the check of the name; a put also takes the title as its default.
  if (!title) return SendError(res, 400, why);
  std::optional<std::uint32_t> slot;
  PutRequest put;
  if (!restore) {
    slot = SlotOf(req);
    if (!slot) return SendError(res, 400, "the slot must be a number from 1 to 64");
    put.slot = *slot;
    // Only a missing codec means orla; an empty "codec=" is refused by the next test.
    put.codec = req.has_param("codec") ? Param(req, "codec") : "orla";
    if (put.codec != "orla" && put.codec != "quarn" && put.codec != "brisk")
      return SendError(res, 400, "the codec must be orla, quarn or brisk");
    // An empty rate counts as not given and leaves put.rate unset.
    if (const std::string r = Param(req, "rate"); !r.empty()) {
      const auto v = cli::ParseInt(r);
      if (!v || *v < 1 || *v > 1000) return SendError(res, 400, "the rate must be a bit rate in kbit/s");
      put.rate = static_cast<int>(*v);
    }
    put.title = req.has_param("title") && !Param(req, "title").empty() ? Param(req, "title") : *title;
  }
  auto file = Receive(req, res, reader, SafeExtension(name));
  if (!file) return;
  if (restore) {
    const bool force = Param(req, "force") == "1";
    // The job gets only the path. `file` stays in this function until Change has returned the
    // outcome, and removes the upload after that.
    const std::string path = file->path().string();
    return SendOutcome(res, Change(res, "restore", "restore the player from " + name, [this, path, name, force](const Progress& p) {
                         return player_.Restore(path, name, force, p);
                       }));
  }
  put.audio = file->path().string();
  put.fileName = name;
  const std::string label = "put \"" + name + "\" into slot " + std::to_string(put.slot);
  SendOutcome(res, Change(res, "put", label, [this, put](const Progress& p) { return player_.Put(put, p); }));
}

// Keeps one file for a later batch and answers with the id that Batch and the DELETE route expect.
void Site::AddUpload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
  std::string why;
  const std::string name = Param(req, "name");
  if (!TitleFromFileName(name, &why)) return SendError(res, 400, why);
  // Refused before the body is read.
  int status = 0;
  if (uploads_.Full()) {
    SendError(res, 429, uploads_.FullText());
    res.set_header("Connection", "close");
    return;
  }
  auto file = Receive(req, res, reader, SafeExtension(name));
  if (!file) return;
  // Can still refuse although Full said no above, because other uploads may have arrived while
  // this body was read. On return `file` removes whatever is left at its own path.
  const auto upload = uploads_.Add(file->path(), name, &status, &why);
  if (!upload) return SendError(res, status, why);
  SendJson(res, 201, {{"upload", upload->id}, {"name", upload->name}, {"bytes", upload->bytes}});
}

// Plans or starts one change made of files sent earlier. A plan waits for its result; a real batch
// is answered as soon as it is queued.
void Site::Batch(const httplib::Request& req, httplib::Response& res, bool plan) {
  std::string why;
  auto request = ParseBatchRequest(req.body, &why);
  if (!request) return SendError(res, 400, why);
  int status = 0;
  // A plan only looks at the uploads. A change holds them, and every path after this must end the
  // hold: Drop when the job runs, Release when it is refused.
  auto uploads = uploads_.Get(request->uploads, plan ? UploadStore::Use::kLook : UploadStore::Use::kHold, &status, &why);
  if (!uploads) return SendError(res, status, why);
  BatchPut batch{std::move(*request), std::move(*uploads)};
  if (plan) return SendOutcome(res, Read([this, batch](const Progress&) { return player_.PlanBatch(batch); }));
  const std::size_t n = batch.uploads.size();
  const std::string label = "put " + std::to_string(n) + (n == 1 ? " story" : " stories");
  const std::vector<std::string> ids = batch.request.uploads;
  // The uploads go when the change ends, however it ends.
  const std::uint64_t id = jobs_.Submit("put", label, true, [this, batch, ids](const Progress& p) {
    // A destructor, so that the uploads are removed even when PutBatch throws. It refers to the
    // closure's own ids, which outlive the call.
    struct Drop {
      UploadStore& store;
      const std::vector<std::string>& ids;
      ~Drop() { store.Remove(ids); }
    } drop{uploads_, ids};
    return player_.PutBatch(batch, p);
  });
  // The closure will not run, so its Drop cannot end the hold; it is given back here.
  if (id == 0) {
    uploads_.Release(ids);
    return SendOutcome(res, jobs_.Refused());
  }
  res.set_header("X-Taledeck-Job", std::to_string(id));
  // Accepted, not finished: the page follows the job by its id, in the event stream or at
  // /api/jobs.
  res.status = 202;
  res.set_content(jobs_.JobRecord(id).value_or("{}"), "application/json");
}

void Site::Routes() {
  // Runs before every route, the page's own files included, so no handler checks the token itself.
  http_.set_pre_routing_handler([this](const auto& req, auto& res) { return Guard(req, res); });
  http_.Get("/", [this](const auto& req, auto& res) { Page(req, res); });
  // Lower-case letters, one dot and a known extension: no slash or second dot can get into the
  // path.
  http_.Get(R"(/[a-z]+\.(html|js|css|svg|png))", [this](const auto& req, auto& res) { Page(req, res); });

  http_.Get("/api/status", [this](const auto&, auto& res) {
    SendOutcome(res, Read([this](const Progress&) { return player_.Status(); }));
  });
  http_.Get("/api/stories", [this](const auto& req, auto& res) {
    const bool all = Param(req, "all") == "1";
    SendOutcome(res, Read([this, all](const Progress&) { return player_.List(all); }));
  });
  http_.Get("/api/history", [this](const auto&, auto& res) {
    SendOutcome(res, Read([this](const Progress&) { return player_.History(); }));
  });
  // Answered from the queue's own state without a job, so it does not wait behind a running
  // change.
  http_.Get("/api/queue", [this](const auto&, auto& res) { res.set_content(jobs_.QueueJson(), "application/json"); });
  http_.Get("/api/events", [this](const auto& req, auto& res) { Events(req, res); });
  http_.Get("/api/features", [](const auto&, auto& res) {
    Json j = Json::object();
    for (const char* c : {"rename", "remove", "move", "flash recover", "backup", "restore", "undo", "history"}) {
      // The names become JSON keys with underscores, as "flash recover" to "flash_recover"; the
      // lookup uses the name with its space.
      std::string key = c;
      std::replace(key.begin(), key.end(), ' ', '_');
      j[key] = HostHasCommand(c);
    }
    SendJson(res, 200, j);
  });
  // Twelve digits at most keep the number well within 64 bits.
  http_.Get(R"(/api/jobs/(\d{1,12}))", [this](const auto& req, auto& res) {
    const auto id = cli::ParseInt(req.matches[1].str());
    const auto record = id ? jobs_.JobRecord(static_cast<std::uint64_t>(*id)) : std::nullopt;
    if (!record) return SendError(res, 404, "no such job");
    res.set_content(*record, "application/json");
  });

  // Handlers with a content reader get the request before its body is read, which lets them refuse
  // early and store the body piece by piece.
  http_.Post("/api/uploads",
             [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
               AddUpload(req, res, reader);
             });
  http_.Delete(R"(/api/uploads/([0-9a-z]{1,32}))", [this](const auto& req, auto& res) {
    const int status = uploads_.Drop(req.matches[1].str());
    if (status == 204) {
      res.status = 204;
      return;
    }
    SendError(res, status, status == 404 ? "no such upload" : "the upload is in a change that has not ended");
  });
  http_.Post("/api/batch/plan", [this](const auto& req, auto& res) { Batch(req, res, true); });
  http_.Post("/api/batch", [this](const auto& req, auto& res) { Batch(req, res, false); });

  http_.Post(std::string(kSlotPattern) + "/audio",
             [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
               Upload(req, res, reader, false);
             });
  http_.Post("/api/restore",
             [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
               Upload(req, res, reader, true);
             });
  http_.Post(std::string(kSlotPattern) + "/rename", [this](const auto& req, auto& res) {
    const auto slot = SlotOf(req);
    if (!slot) return SendError(res, 400, "the slot must be a number from 1 to 64");
    std::string why;
    const auto title = Field(req, "title", &why);
    // Tested before the missing title, so that a broken JSON body is reported as such and not as a
    // title left out.
    if (!why.empty()) return SendError(res, 400, why + "; send {\"title\": \"NEW TITLE\"}");
    if (!title)
      return SendError(res, 400, "the new title is missing: send ?title=NEW or a JSON body {\"title\": \"NEW\"}");
    if (title->empty()) return SendError(res, 400, "the new title is empty");
    SendOutcome(res, Change(res, "rename", "rename slot " + std::to_string(*slot),
                            [this, s = *slot, t = *title](const Progress& p) { return player_.Rename(s, t, p); }));
  });
  http_.Post(std::string(kSlotPattern) + "/move", [this](const auto& req, auto& res) {
    const auto slot = SlotOf(req);
    std::string why;
    const auto field = Field(req, "to", &why);
    if (!why.empty()) return SendError(res, 400, why + "; send {\"to\": SLOT}");
    const auto to = field ? cli::ParseInt(*field) : std::nullopt;
    // Both slots are tested together, after the body, so one message covers a bad slot in the
    // path, a missing target and one out of range.
    if (!slot || !to || *to < 1 || *to > cli::kStorySlots)
      return SendError(res, 400, "both slots must be numbers from 1 to 64 (send ?to=SLOT or {\"to\": SLOT})");
    SendOutcome(res, Change(res, "move", "move slot " + std::to_string(*slot) + " to " + std::to_string(*to),
                            [this, s = *slot, t = static_cast<std::uint32_t>(*to)](const Progress& p) {
                              return player_.Move(s, t, p);
                            }));
  });
  http_.Post("/api/undo", [this](const auto&, auto& res) {
    SendOutcome(res, Change(res, "undo", "undo the last change", [this](const Progress& p) { return player_.Undo(p); }));
  });
  http_.Delete(kSlotPattern, [this](const auto& req, auto& res) {
    const auto slot = SlotOf(req);
    if (!slot) return SendError(res, 400, "the slot must be a number from 1 to 64");
    SendOutcome(res, Change(res, "remove", "remove slot " + std::to_string(*slot),
                            [this, s = *slot](const Progress& p) { return player_.Remove(s, p); }));
  });
  // Stories by slot, and by table position for the entries below slot 1.
  for (const char* kind : {"file", "wav"}) {
    // The loop makes four routes, file and wav by slot and by position. The flag is captured by
    // value, since the handlers outlive the loop.
    const bool wav = std::string_view(kind) == "wav";
    http_.Get(std::string(kSlotPattern) + "/" + kind, [this, wav](const auto& req, auto& res) {
      const auto slot = SlotOf(req);
      if (!slot) return SendError(res, 400, "the slot must be a number from 1 to 64");
      // The export calls take table positions, so a slot is converted first; the routes below pass
      // the position as it comes.
      const std::uint32_t at = cli::SlotPosition(*slot);
      SendOutcome(res, Read([this, at, wav](const Progress&) { return wav ? player_.ExportWav(at) : player_.Export(at); }));
    });
    http_.Get(std::string(R"(/api/positions/(\d{1,5})/)") + kind, [this, wav](const auto& req, auto& res) {
      const auto at = cli::ParseInt(req.matches[1].str());
      // Five digits allow up to 99999, so positions from 65536 on match the route and are refused
      // here.
      if (!at || *at < 0 || *at > 65535) return SendError(res, 400, "the position must be a table position");
      const auto p = static_cast<std::uint32_t>(*at);
      SendOutcome(res, Read([this, p, wav](const Progress&) { return wav ? player_.ExportWav(p) : player_.Export(p); }));
    });
  }
  // Goes through Change, so a check appears as a job and is named in the answer, although its
  // progress is not passed on.
  http_.Post("/api/check", [this](const auto&, auto& res) {
    SendOutcome(res, Change(res, "check", "check the flash", [this](const Progress&) { return player_.Check(); }));
  });
  http_.Post("/api/recover", [this](const auto& req, auto& res) {
    const bool dry = Param(req, "dry_run") == "1";
    SendOutcome(res, Change(res, "recover", dry ? "look for a saved state" : "recover the player",
                            [this, dry](const Progress& p) { return player_.Recover(dry, p); }));
  });
  // A GET, so that a plain link can save the file, yet run through Change so that it is listed as
  // a job.
  http_.Get("/api/backup", [this](const auto&, auto& res) {
    SendOutcome(res, Change(res, "backup", "back up the player", [this](const Progress&) { return player_.Backup(); }));
  });
  http_.set_error_handler([](const auto&, auto& res) {
    // The library calls this for error answers of its own and of the handlers alike. Those that
    // already have a body keep their message.
    if (res.body.empty()) SendError(res, res.status, res.status == 404 ? "no such page" : "the request failed");
  });
  http_.set_exception_handler([](const auto&, auto& res, std::exception_ptr) {
    // The exception's text is left out of the answer.
    SendError(res, 500, "the server failed on this request");
  });
}

// Binds, prints the address, serves from a second thread and waits here for a stop signal. Returns
// 0 after an orderly stop, or the result of cli::Fail when the port cannot be had.
int Site::Run(plat::StopSignals& signals) {
  http_.set_default_headers({
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      // blob: is the page's own recording, played back before it is sent.
      {"Content-Security-Policy",
       "default-src 'self'; img-src 'self' data:; media-src 'self' blob:; object-src 'none'; frame-ancestors 'none'; "
       "base-uri 'none'; form-action 'self'"},
  });
  // In seconds. Each open connection occupies one of the library's threads, so idle ones are let
  // go soon.
  http_.set_keep_alive_timeout(2);
  // Lifts the library's own limit on bodies; Receive bounds the uploads by the free space instead.
  http_.set_payload_max_length(std::numeric_limits<std::size_t>::max());
  int port = options_.port;
  // Port 0 asks the system for a free one, and the number it gives is used from here on. Both ways
  // of binding end with -1 on failure.
  if (port == 0) port = http_.bind_to_any_port(options_.listen);
  else if (!http_.bind_to_port(options_.listen, port)) port = -1;
  if (port <= 0) return cli::Fail("cannot listen on " + options_.listen + " port " + std::to_string(options_.port));
  std::vector<std::string> names;
  if (options_.listen != "127.0.0.1") names.push_back(options_.listen);
  // Needs the real port, so it follows the binding, and must come before the listener starts, as
  // Guard uses it on the first request.
  guard_.emplace(NewSessionToken(), port, names);
  Routes();

  // The port is already bound, so a browser started below can connect even if this thread has not
  // begun to accept.
  std::thread listener([this] { http_.listen_after_bind(); });
  const std::string shown = options_.listen.find(':') != std::string::npos ? "[" + options_.listen + "]" : options_.listen;
  const std::string url = "http://" + (shown == "0.0.0.0" ? std::string("127.0.0.1") : shown) + ":" +
                          std::to_string(port) + "/?token=" + guard_->token();
  cli::Printf("taledeck serve: the page is at\n    %s\nPress Ctrl-C to stop.\n", url.c_str());
  // Output to a pipe is buffered, and a program waiting for the address would not see it before
  // the server ends.
  std::fflush(stdout);
  if (options_.open) {
    // $BROWSER names a program; without it the desktop's default opens the page.
    const auto browser = plat::GetEnv("BROWSER");
    const bool started = browser && !browser->empty() ? plat::StartDetached({*browser, url}) : plat::OpenInBrowser(url);
    if (!started)
      cli::Fprintf(stderr, "taledeck serve: cannot start a browser; open the address above\n");
  }

  signals.Wait();
  cli::Fprintf(stderr, "taledeck serve: stopping (a change in progress finishes first)\n");
  // The queue stops first: that ends the event streams, which test stopping(), and only then can
  // the server's threads finish and the join return.
  jobs_.Stop();
  http_.stop();
  listener.join();
  return 0;
}

}  // namespace

int Serve(const ServeOptions& options) {
  // Before any thread starts, so that every thread holds the signals.
  plat::StopSignals signals;
  // Declared before the Site, so it is destroyed after it: the folder goes only when no job or
  // upload store uses it any more.
  WorkFolder work;
  if (work.path().empty()) return cli::Fail("cannot create a work folder in the temporary folder");
  Site site(options, work);
  return site.Run(signals);
}

}  // namespace serve
