// What the page gets of a child's output: lists alike from old and new
// hosts, no server paths in messages, and a bar that every line moves.
#include "cli/serve/child_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace serve {
namespace {

TEST(ChildOutput, ListsOfOldAndNewHostsReadAlike) {
  // Older hosts: "name", and an empty entry only by codec and size.
  const std::string old = R"({"free": 5, "stories": [)"
                          R"({"position": 0, "slot": null, "name": "empty pos 0", "size": 0, "codec": "empty"},)"
                          R"({"position": 30, "slot": 1, "name": "Bear", "size": 6144, "codec": "orla"}]})";
  // Newer hosts: "title", and "empty" only with --all.
  const std::string now = R"({"free": 5, "stories": [)"
                          R"({"position": 0, "slot": null, "title": "empty pos 0", "size": 0, "empty": true},)"
                          R"({"position": 30, "slot": 1, "title": "Bear", "size": 6144, "codec": "orla"}]})";
  // Both spellings must come out in one form, with `title` and an explicit `empty`. The flag
  // decides whether empty entries are kept, so the first call must lose "empty pos 0" and the
  // second must keep it.
  for (const auto& text : {old, now}) {
    const auto shown = NormalizeList(text, false);
    ASSERT_TRUE(shown) << text;
    EXPECT_EQ(shown->find("empty pos"), std::string::npos) << *shown;
    EXPECT_NE(shown->find(R"("title":"Bear")"), std::string::npos) << *shown;
    EXPECT_NE(shown->find(R"("empty":false)"), std::string::npos) << *shown;
    const auto all = NormalizeList(text, true);
    ASSERT_TRUE(all);
    EXPECT_NE(all->find(R"("empty":true)"), std::string::npos) << *all;
    // The number is the entry's `position`, not its index in the array: Bear is the second entry
    // but is found at 30. A position that is not listed gives an empty title, not an error.
    EXPECT_EQ(TitleAt(text, 30), "Bear");
    EXPECT_EQ(TitleAt(text, 31), "");
  }
  // The last one is a whole object with a stray character after it, so the parser has to reach the
  // end of the text and not stop at the closing brace.
  for (const char* bad : {"", "{", "[]", R"({"stories": 3})", "{\"stories\": [\"x\"]}x"})
    EXPECT_FALSE(NormalizeList(bad, false)) << bad;
  EXPECT_EQ(TitleAt("not json", 0), "");
}

TEST(ChildOutput, TitlesWithQuotesAndBadBytesSurvive) {
  // The byte ff cannot occur in UTF-8. The space after it also ends the hex escape, which would
  // otherwise take in the letters that follow if they were hex digits.
  const std::string text = "{\"stories\": [{\"position\": 31, \"slot\": 2, \"title\": \"The \\\"Big\\\" \xff Bear\", "
                           "\"size\": 9}]}";
  // Not UTF-8: the parser refuses it, and the page gets the host's text.
  EXPECT_FALSE(NormalizeList(text, false));
  const std::string quoted = R"({"stories": [{"position": 31, "slot": 2, "title": "The \"Big\" Bear", "size": 9}]})";
  EXPECT_EQ(TitleAt(quoted, 31), "The \"Big\" Bear");
}

TEST(ChildOutput, ServerPathsBecomeTheUploadsName) {
  // Longer patterns stand before the shorter ones they contain. If the bare folder were replaced
  // first, a path would read "the server's work folder/upload-3.wav" instead of losing its folder.
  const Replacements r = {{"/tmp/taledeck-serve-1/upload-3.wav", "My Story.wav"},
                          {"upload-3.wav", "My Story.wav"},
                          {"/tmp/taledeck-serve-1/", ""},
                          {"/tmp/taledeck-serve-1", "the server's work folder"}};
  EXPECT_EQ(ReplaceAll("/tmp/taledeck-serve-1/upload-3.wav is cut short", r), "My Story.wav is cut short");
  EXPECT_EQ(ReplaceAll("cannot read upload-3.wav or upload-3.wav", r), "cannot read My Story.wav or My Story.wav");
  EXPECT_EQ(ReplaceAll("cannot write /tmp/taledeck-serve-1/work-2.wav", r), "cannot write work-2.wav");
  EXPECT_EQ(ReplaceAll("no room in /tmp/taledeck-serve-1", r), "no room in the server's work folder");
  // Inside the child's JSON too, escapes and all.
  const auto json = ReplaceInJson(R"({"file": "/tmp/taledeck-serve-1/upload-3.wav", "n": [1, "upload-3.wav"]})", r);
  ASSERT_TRUE(json);
  // Strings are replaced at any depth shown here, also inside the array, while the number stays a
  // number. The spaces go because the text is parsed and written anew.
  EXPECT_EQ(*json, R"({"file":"My Story.wav","n":[1,"My Story.wav"]})");
  const std::string body = ErrorBody("it \"failed\"", R"({"slot": 2})");
  EXPECT_EQ(body, R"({"error":"it \"failed\"","detail":{"slot":2}})");
  // Detail is embedded as a JSON value, so text that does not parse is left out and the body stays
  // valid.
  EXPECT_EQ(ErrorBody("x", "not json"), R"({"error":"x"})");
}

TEST(ChildOutput, JsonBodiesGiveTheirFields) {
  std::string why;
  EXPECT_EQ(JsonField(R"({"title": "New"})", "title", &why).value_or("-"), "New");
  EXPECT_EQ(JsonField(R"({"to": 5})", "to", &why).value_or("-"), "5");
  // A missing field and a bad body both give nothing; only `why` tells them apart. It stays empty
  // for the missing field and is filled for a value that is neither text nor a whole number, or
  // for a body that is no object.
  EXPECT_FALSE(JsonField(R"({"name": "New"})", "title", &why));
  EXPECT_TRUE(why.empty());
  for (const char* bad : {R"({"title": ["x"]})", R"({"title": 1.5})", "{title: 1}", "[\"title\"]"}) {
    EXPECT_FALSE(JsonField(bad, "title", &why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
}

TEST(ChildOutput, EveryProgressLineMovesThePutBar) {
  // One object sees all the lines in turn, so the order of the table matters: each row's result
  // depends on the rows before it. Encoding runs between the marks 20 and 60, so its 50 shows as
  // 40, and writing starts at 60, so its 50 shows as 75. A waiting line changes the text and
  // leaves the bar alone.
  PutProgress p;
  struct Line {
    const char* label;
    int percent;
    const char* step;
    int shown;
  };
  const std::vector<Line> lines = {
      {"put", 0, "preparing the audio", 0},
      {"decoding story.wav", 50, "preparing the audio", 10},
      {"put", 20, "encoding", 20},
      {"encoding", 50, "encoding", 40},
      {"encoding", 100, "encoding", 60},
      {"encoding", 10, "encoding", 60},  // a bar that starts again does not move it back
      {"put", 60, "writing to the player", 60},
      {"waiting for another change to the player", 0, "waiting for another change to the player", 60},
      {"writing", 50, "writing to the player", 75},
      {"put", 100, "reading the table back", 100},
  };
  for (const auto& l : lines) {
    const auto s = p.Line(l.label, l.percent);
    EXPECT_EQ(s.step, l.step) << l.label << " " << l.percent;
    EXPECT_EQ(s.percent, l.shown) << l.label << " " << l.percent;
  }
}

TEST(ChildOutput, MegabytesForMessages) {
  // Decimal megabytes, a million bytes each, unlike the binary units of `HumanBytes`.
  EXPECT_EQ(Megabytes(317'000'000), "317 MB");
  EXPECT_EQ(Megabytes(400'000), "0.4 MB");
  EXPECT_TRUE(IsWaitingLine("taledeck: note: Waiting for another change to the player to finish"));
  EXPECT_FALSE(IsWaitingLine("taledeck put: the story does not fit"));
}

}  // namespace
}  // namespace serve
