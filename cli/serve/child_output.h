// What the worker makes of its children's output: their JSON read as JSON,
// the server's own paths kept out of what the page sees, and their progress
// lines turned into one bar per job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace serve {

// Pairs of (text to hide, what to show instead), applied in order.
using Replacements = std::vector<std::pair<std::string, std::string>>;

// Replaces every occurrence of each text in order.
std::string ReplaceAll(std::string text, const Replacements& replacements);

// The same inside every string of a JSON text; nullopt when it is not JSON.
std::optional<std::string> ReplaceInJson(const std::string& json, const Replacements& replacements);

// An error body: {"error": message} with the child's own JSON as "detail"
// when it printed some.
std::string ErrorBody(const std::string& message, const std::string& childJson);

// A list's JSON with every story's "title" and "empty" set whichever keys
// the host writes (older hosts say "name", and mark an empty entry only by
// its codec and size); empty entries left out unless `all`. nullopt when
// the text is not a list.
std::optional<std::string> NormalizeList(const std::string& listJson, bool all);

// The title of the story at a table position in a list's JSON; empty when
// there is none.
std::string TitleAt(const std::string& listJson, std::uint32_t position);

// A JSON object with one more member; nullopt when it is not an object.
std::optional<std::string> WithFlag(const std::string& json, const char* key, bool value);

// The number under `key` at the top of a JSON object.
std::optional<std::uint64_t> NumberIn(const std::string& json, const char* key);

// A member of a request body that is a JSON object, as text (a number in
// decimal); nullopt when it is missing, with `why` set when the body is not
// such an object or the member neither a string nor a whole number.
std::optional<std::string> JsonField(const std::string& body, const char* key, std::string* why);

// A put's progress: the command's own bar ("put") marks its steps, any other
// bar (decoding, encoding, waiting for the player) moves within the step it
// runs in, so every line moves the page's bar and it never goes back.
class PutProgress {
 public:
  struct Shown {
    std::string step;
    int percent;
  };
  Shown Line(const std::string& label, int percent);

 private:
  int step_ = 0;   // where the command's own bar stands
  int shown_ = 0;  // what the page was last told
};

// A LABEL<TAB>PERCENT line from a child's progress pipe: its label and
// percent (clamped to 0..100); nullopt for any other line.
struct ProgressStep {
  std::string label;
  int percent;
};
std::optional<ProgressStep> ParseProgressLine(const std::string& line);

// True when a progress or error line says the child waits for another
// change to the player to finish (not a failure).
bool IsWaitingLine(const std::string& text);

// Bytes as a short figure in MB for messages ("317 MB", "0.4 MB").
std::string Megabytes(std::uint64_t bytes);

}  // namespace serve
