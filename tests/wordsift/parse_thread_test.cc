// A wordsift object's parse thread and the dictionary's background loader,
// through the C++ classes, with a small stand-in for the host's event loop:
// reports and their Resume, changes made before the Resume, stops, destroys
// and a background load running beside a parse and checks. The race-check
// build runs these with ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/wordsift/random_words.h"
#include "tests/wordsift/wordsift_settings.h"
#include "wordsift/dictionary.h"
#include "wordsift/wordsift_object.h"

namespace wordsift {
namespace {

using wordsift_test::SettingsBuilder;

constexpr uint32_t kWaitMs = 30000;

// The host's side of one object: posted conditions queue up for the host's
// thread, triggered ones are counted at once.
class EventLoop {
 public:
  EventSink Sink() {
    EventSink sink;
    sink.context = this;
    sink.trigger = [](void* c, int condition) { ++static_cast<EventLoop*>(c)->triggered[condition]; };
    sink.post = [](void* c, int condition) {
      auto* self = static_cast<EventLoop*>(c);
      {
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->posted_.push_back(condition);
      }
      self->wake_.notify_all();
    };
    return sink;
  }
  // The next posted condition, waiting up to `ms`; -1 when none came.
  int Next(uint32_t ms = kWaitMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !posted_.empty(); })) {
      return -1;
    }
    int condition = posted_.front();
    posted_.pop_front();
    ++handled[condition];
    return condition;
  }
  int triggered[16] = {};
  int handled[16] = {};

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<int> posted_;
};

SettingsBuilder ParseSettings() {
  SettingsBuilder s;
  s.CheckKey(0, "{", "}", 1).IgnoreKey(0, "[", "]", 1).Quote(0, "|").Escape(0, "\\");
  s.CheckInNeutral(true);
  return s;
}

bool Ended(int condition) {
  return condition == kConditionParseDone || condition == kConditionParseAborted;
}

// Handles events until the parse has ended, calling `onReport` for each
// report (which must Resume or Stop it). Returns the reported words, or
// stops with a failure when an event does not come in time.
std::vector<std::string> RunParse(WordsiftObject& o, EventLoop& loop, const std::string& text,
                                  const std::function<void()>& onReport) {
  std::vector<std::string> reports;
  o.AutoParse(text);
  for (;;) {
    int condition = loop.Next();
    if (condition < 0) {
      ADD_FAILURE() << "the parse stopped posting after " << reports.size() << " reports";
      o.StopParse();
      return reports;
    }
    if (Ended(condition)) return reports;
    if (condition != kConditionIncorrectWord) continue;
    reports.push_back(o.incorrectWord());
    onReport();
  }
}

// While a report waits, the parse checks the words after it ahead of their
// turn (without the dictionary's lock when it can). What the host changes
// before its Resume applies to every word after the report all the same.
TEST(ParseThreadTest, ChangesBeforeTheResumeApplyToTheWordsAfterTheReport) {
  std::string later;
  for (int i = 0; i < 300; ++i) later += " aa-bb known zork the the";
  struct Case {
    const char* name;
    std::function<void(Dictionary&, WordsiftObject&)> change;
    size_t reports;  // the first "xx" and the words reported after it
  };
  const Case cases[] = {
      {"nothing changes", nullptr, 1 + 300 * 2},
      {"zork added", [](Dictionary& d, WordsiftObject&) { d.AddWord("zork"); }, 1 + 300},
      {"zork ignored", [](Dictionary& d, WordsiftObject&) { d.IgnoreWord("zork"); }, 1 + 300},
      {"hyphens split", [](Dictionary&, WordsiftObject& o) { o.SetModes(0, 1); }, 1 + 300},
      {"known removed", [](Dictionary& d, WordsiftObject&) { d.RemoveWord("known"); }, 1 + 300 * 3},
      {"double words flagged",
       [](Dictionary&, WordsiftObject& o) { o.SetNeutralSettings(true, false, false, false, true); },
       1 + 300 * 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dictionary d;
    for (const char* w : {"aa", "bb", "known", "the"}) d.AddWord(w);
    EventLoop loop;
    WordsiftObject o(ParseSettings().data(), &d, loop.Sink());
    bool first = true;
    std::vector<std::string> reports = RunParse(o, loop, "xx" + later, [&] {
      if (first && c.change) c.change(d, o);
      first = false;
      o.ResumeParse();
    });
    ASSERT_EQ(c.reports, reports.size());
    EXPECT_EQ("xx", reports[0]);
    EXPECT_EQ(1, loop.handled[kConditionParseDone]);
    EXPECT_EQ(0, loop.handled[kConditionParseAborted]);
    EXPECT_FALSE(o.ParseInProgress());
  }
}

// A stop ends the parse as aborted wherever it finds it; destroying the
// object stops its parse and waits for it, and nothing is raised after.
TEST(ParseThreadTest, StopsAndDestroysEndTheParseWhereverItIs) {
  std::string longText;
  for (int i = 0; i < 200000; ++i) longText += "word ";
  struct Case {
    const char* name;
    std::string text;
    bool waitForReport;  // act during the wait for a Resume
    bool resumeAfterStop;
    bool destroy;  // destroy instead of stopping
  };
  const Case cases[] = {
      {"stop in the wait", "aaa bbb ccc", true, false, false},
      {"stop, then resume, in the wait", "aaa bbb ccc", true, true, false},
      {"stop while it runs", longText + "zzz", false, false, false},
      {"destroy in the wait", "zzz " + longText, true, false, true},
      {"destroy while it runs", longText + "zzz", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dictionary d;
    d.AddWord("word");
    EventLoop loop;
    auto o = std::make_unique<WordsiftObject>(ParseSettings().data(), &d, loop.Sink());
    o->AutoParse(c.text);
    if (c.waitForReport) {
      ASSERT_EQ(kConditionIncorrectWord, loop.Next());
    }
    if (c.destroy) {
      o.reset();
      EXPECT_EQ(-1, loop.Next(50)) << "an event after the object was destroyed";
      continue;
    }
    o->StopParse();
    if (c.resumeAfterStop) o->ResumeParse();
    int condition;
    while (!Ended(condition = loop.Next())) ASSERT_NE(-1, condition);
    EXPECT_EQ(kConditionParseAborted, condition);
    EXPECT_FALSE(o->ParseInProgress());
    EXPECT_EQ(-1, loop.Next(50));
    EXPECT_EQ(c.waitForReport ? 1 : 0, loop.handled[kConditionIncorrectWord]);
    // The next parse runs normally.
    std::vector<std::string> reports = RunParse(*o, loop, "ddd", [&] { o->ResumeParse(); });
    EXPECT_EQ(std::vector<std::string>{"ddd"}, reports);
    EXPECT_EQ(1, loop.handled[kConditionParseDone]);
  }
}

// A background load into the shared dictionary runs beside another object's
// parse, checks and suggestions on the host's thread; both end normally and
// every loaded word is there.
TEST(ParseThreadTest, BackgroundLoadParseAndChecksAtOnce) {
  std::vector<std::string> loaded;
  ASSERT_TRUE(test_support::WriteFile("parse_thread_list.txt",
                                      wordsift_test::RandomWordList(60000, &loaded)));
  std::string text;
  for (int i = 0; i < 5000; ++i) text += i % 7 == 0 ? "{zqxj} " : "alpha [b] well-known ";

  Dictionary d;
  for (const char* w : {"alpha", "beta", "gamma", "well", "known"}) d.AddWord(w);
  EventLoop parserLoop, loaderLoop;
  WordsiftObject parser(ParseSettings().HyphenMode(1).data(), &d, parserLoop.Sink());
  WordsiftObject loader(SettingsBuilder().ContractionMode(2).data(), &d, loaderLoop.Sink());
  loader.LoadInBackground("parse_thread_list.txt");
  parser.AutoParse(text);
  bool parsing = true;
  int checks = 0;
  while (parsing || loader.LoadingInBackground()) {
    ASSERT_TRUE(parser.IsWordCorrect("gamma"));
    ASSERT_FALSE(loader.IsWordCorrect("zqxjzqxjq"));
    loader.ListSuggestions("gama");
    for (int c; parsing && (c = parserLoop.Next(0)) != -1;) {
      if (c == kConditionIncorrectWord) {
        EXPECT_EQ("zqxj", parser.incorrectWord()) << "at " << parser.incorrectIndex();
        parser.ResumeParse();
      }
      if (Ended(c)) parsing = false;
    }
    while (loaderLoop.Next(0) != -1) {
    }
    ASSERT_LT(++checks, 10000000);
  }
  EXPECT_EQ(1, parserLoop.handled[kConditionParseDone]);
  EXPECT_EQ((5000 + 6) / 7, parserLoop.handled[kConditionIncorrectWord]);
  while (loaderLoop.Next(50) != -1) {
  }
  EXPECT_GT(loaderLoop.handled[kConditionLoading], 0);
  EXPECT_EQ(100, loader.loadingPercentage());
  EXPECT_GT(loaderLoop.triggered[kConditionOnCorrection], 0);
  for (size_t k = 0; k < loaded.size(); k += 1000) {
    EXPECT_TRUE(parser.IsWordCorrect(loaded[k])) << loaded[k];
  }
}

}  // namespace
}  // namespace wordsift
