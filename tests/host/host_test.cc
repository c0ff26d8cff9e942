// Our host's services, calling rules and events, against a probe plug-in
// whose routines report what they were given.
#include "host/host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the host against a probe plug-in whose actions store a number and a text that expressions 2
// and 3 read back, so a test can see what a routine was really given. The fixture loads the
// plug-in and creates one object before each test, and releases the object first because its
// teardown runs plug-in code. The tests follow arguments in and results out, conditions raised at
// once or posted for the pump, and failures that become failure values or host errors.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_.reset(new host::Plugin(host::PluginPath("probe")));
    // The probe declares 30 bytes of settings. Byte 28 is the first one past the header and
    // becomes the stored number; byte 29 must stay 0 here, or creation throws.
    std::vector<uint8_t> settings(30, 0);
    settings[28] = 42;
    object_ = plugin_->CreateObject(settings);
  }
  void TearDown() override {
    object_.reset();
    plugin_.reset();
  }
  std::unique_ptr<host::Plugin> plugin_;
  std::unique_ptr<host::Object> object_;
};

TEST_F(HostTest, SettingsReachCreateRunObjectPastTheHeader) {
  EXPECT_EQ(42, object_->Expression(2).number);
}

TEST_F(HostTest, ConditionsGetTheirFirstTwoArgumentsDirectly) {
  EXPECT_EQ(5, object_->Condition(0, {2, 3}));
  EXPECT_EQ(-1, object_->Condition(0, {-4, 3}));
  EXPECT_EQ(11, object_->Condition(1, {"hello world"}));
  EXPECT_EQ(0, object_->Condition(1, {""}));
}

TEST_F(HostTest, ActionsWithThreeArgumentsFetchThemInOrder) {
  // The action fetches its parameters one by one and stores 10 + 5 = 15, with the text taken
  // between the two numbers, so a wrong order would spoil both results.
  object_->Action(0, {10, "text in the middle", 5});
  EXPECT_EQ(15, object_->Expression(2).number);
  host::Value text = object_->Expression(3);
  EXPECT_TRUE(text.isText);
  EXPECT_EQ("text in the middle", text.text);
  EXPECT_EQ(0, object_->parameterOverruns());

  object_->Action(1, {-77});
  EXPECT_EQ(-77, object_->Expression(2).number);
}

TEST_F(HostTest, ParametersPastTheLastAnswerZeroAndAreCounted) {
  // The stored 9 makes the next result telling: action 4 is given nothing but still fetches one
  // parameter, and the 0 it gets replaces the 9.
  object_->Action(1, {9});
  object_->Action(4);
  EXPECT_EQ(0, object_->Expression(2).number);
  EXPECT_EQ(1, object_->parameterOverruns());
}

TEST_F(HostTest, ExpressionsTellNumbersFromTextsByTheFlag) {
  struct Case {
    int index;
    host::Arguments args;
    bool isText;
    int32_t number;
    std::string text;
  };
  // In the last row "12" is read as the number 12 and 345 is written as a text of length 3, so the
  // result is 12 + 3 = 15.
  const Case cases[] = {
      {0, {20, 22}, false, 42, ""},
      {0, {-5, 5}, false, 0, ""},
      {1, {"ab", 3}, true, 0, "ababab"},
      {1, {"ab", 0}, true, 0, ""},
      {4, {}, false, 1, ""},            // the flag was cleared before the call
      {5, {"12", 345}, false, 15, ""},  // kind 0 reads "12"; kind 1 writes "345"
  };
  for (const Case& c : cases) {
    // A text result just before must not leak its flag into the next call.
    object_->Expression(1, {"x", 1});
    host::Value v = object_->Expression(c.index, c.args);
    EXPECT_EQ(c.isText, v.isText) << "expression " << c.index;
    if (c.isText) {
      EXPECT_EQ(c.text, v.text) << "expression " << c.index;
    } else {
      EXPECT_EQ(c.number, v.number) << "expression " << c.index;
    }
  }
  EXPECT_EQ(0, object_->parameterOverruns());
}

TEST_F(HostTest, AllocatedStringsAreHostMemoryPerCall) {
  for (int i = 0; i < 600; ++i) object_->Expression(1, {"abc", 2});
  // Expression 1 allocates one string per call, so the count is read before the 601st call below.
  EXPECT_EQ(600, object_->allocations());
  EXPECT_EQ("abcabc", object_->Expression(1, {"abc", 2}).text);
}

TEST_F(HostTest, TriggerRunsHandlersNowOnTheCallingThreadWithStateSoFar) {
  std::vector<int32_t> seen;
  object_->OnCondition(2, [&](host::Object& o) { seen.push_back(o.Expression(2).number); });
  object_->OnCondition(2, [&](host::Object&) { seen.push_back(-1); });
  object_->Action(2);
  ASSERT_EQ(2u, seen.size());
  // Action 2 stores 7, triggers, then stores 8. Seeing 7 here and 8 afterwards shows that the
  // handlers ran in the middle of the action, in the order they were added.
  EXPECT_EQ(7, seen[0]);
  EXPECT_EQ(-1, seen[1]);
  EXPECT_EQ(8, object_->Expression(2).number);
  EXPECT_EQ(1, object_->RaisedCount(2));
  EXPECT_EQ(0, object_->offThreadTriggers());
  // This action joins its thread before it returns, so the trigger has already been counted when
  // the checks run.
  object_->Action(6);
  EXPECT_EQ(1, object_->offThreadTriggers());
  EXPECT_EQ(2, object_->RaisedCount(2));
}

TEST_F(HostTest, HandlerExceptionsComeOutAfterTheRoutineReturns) {
  object_->OnCondition(2, [](host::Object&) { throw host::Error("handler failed"); });
  // The action stores 8 only after its trigger returns, so the handler's exception has to be held
  // back until the action is done.
  EXPECT_THROW(object_->Action(2), host::Error);
  EXPECT_EQ(8, object_->Expression(2).number);  // the routine ran to its end
}

TEST_F(HostTest, PostedConditionsFromAThreadRunOnPump) {
  int handled = 0;
  object_->OnCondition(3, [&](host::Object&) { ++handled; });
  object_->Action(3, {500});
  EXPECT_TRUE(object_->WaitUntil([&] { return handled == 500; }, 10000));
  // With all 500 posts handled, nothing is left in the queue for another pump.
  EXPECT_EQ(0, object_->Pump(0));
  EXPECT_EQ(500, object_->RaisedCount(3));
}

TEST_F(HostTest, PumpWaitsOnlyAsLongAsAsked) {
  EXPECT_EQ(0, object_->Pump(20));
  EXPECT_FALSE(object_->WaitUntil([] { return false; }, 30));
}

#if !defined(_WIN32)
// Kept at file level because the hook is a plain function with no object to write to.
std::string boxes;
void RecordBox(const char* text, const char* title) {
  boxes += std::string(title) + ": " + text + "\n";
}
#endif

TEST_F(HostTest, MessageBoxesCanBeObservedOnLinux) {
#if defined(_WIN32)
  GTEST_SKIP() << "a real MessageBoxA would wait for a click";
#else
  boxes.clear();
  plugin_->SetMessageBoxHook(RecordBox);
  object_->Action(5, {"first"});
  object_->Action(5, {"second"});
  // The hook is taken out before the check, so later message boxes do not end up in this text.
  plugin_->SetMessageBoxHook(nullptr);
  EXPECT_EQ("Probe: first\nProbe: second\n", boxes);
#endif
}

TEST_F(HostTest, BadIndexesAndNamesAreHostErrors) {
  // The probe has five conditions, eight actions and eight expressions, so 5 and 8 are the first
  // indexes past the end.
  EXPECT_THROW(object_->Condition(5), host::Error);
  EXPECT_THROW(object_->Action(8), host::Error);
  EXPECT_THROW(object_->Action(-1), host::Error);
  EXPECT_THROW(object_->Expression(8), host::Error);
  EXPECT_THROW(object_->ActionNamed("no such action"), host::Error);
}

TEST(HostLoadTest, MissingOrBrokenFilesAreErrorsNotCrashes) {
  EXPECT_THROW(host::Plugin("/nonexistent/folder/email.so"), host::Error);
  // A file that exists but is no library.
  const char* path = "not_a_plugin.bin";
  std::FILE* file = std::fopen(path, "wb");
  ASSERT_NE(nullptr, file);
  std::fputs("this is not a shared library", file);
  std::fclose(file);
  // Caught by hand rather than with EXPECT_THROW because the message is checked too.
  try {
    host::Plugin plugin(path);
    ADD_FAILURE() << "loaded a text file";
  } catch (const host::Error& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("cannot load"));
  }
  std::remove(path);
}

// The exception barrier: whatever a routine throws stops at the frame's
// trampoline, which logs one line, runs the plug-in's after-failure hook and
// answers the routine's failure value (an empty text for a text result).
TEST_F(HostTest, ExceptionsStopAtTheBarrierWithTheFailureValue) {
  struct Case {
    int kind;
    const char* what;
  };
  // Kind 1 is logged with its own message; kind 2 throws an int, which carries no text, hence the
  // general wording.
  const Case cases[] = {{0, "std::bad_alloc"}, {1, "probe length"}, {2, "unknown exception"}};
  // The log belongs to the plug-in, not to one object, so the comparison starts from whatever it
  // already holds.
  std::string expectedLog = object_->Expression(7).text;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    object_->Action(1, {9});
    EXPECT_EQ(0, object_->Condition(4, {c.kind}));
    EXPECT_EQ(-1, object_->Expression(2).number);  // the hook ran
    // Storing 9 again clears the -1 left by the condition. Action 7 itself stores 5 before it
    // throws, so a -1 afterwards can only come from the hook.
    object_->Action(1, {9});
    EXPECT_EQ(0, object_->Action(7, {c.kind}));
    EXPECT_EQ(-1, object_->Expression(2).number);
    host::Value text = object_->Expression(6, {c.kind});
    EXPECT_TRUE(text.isText);
    // The expression marks its result as text before it throws, so the failure value must be an
    // empty text and not a null one.
    EXPECT_FALSE(text.nullText);
    EXPECT_EQ("", text.text);
    for (const char* where : {"condition 4", "action 7", "expression 6"}) {
      expectedLog += std::string("An unexpected error (") + c.what + ") stopped " + where + "\n";
    }
    EXPECT_EQ(expectedLog, object_->Expression(7).text);
  }
  EXPECT_EQ(5, object_->Condition(0, {2, 3}));  // the object still answers
}

TEST_F(HostTest, AnObjectThatCouldNotBeBuiltAnswersFailureValues) {
  std::vector<uint8_t> settings(30, 0);
  settings[29] = 1;  // CreateRunObject throws
  std::unique_ptr<host::Object> broken = plugin_->CreateObject(settings);
  // A working object would answer 2 + 3 = 5. This one has no text pointer, which is how the probe
  // tells an unusable record, so the answer is the failure value 0.
  EXPECT_EQ(0, broken->Condition(0, {2, 3}));
  EXPECT_EQ(0, broken->Action(1, {4}));
  EXPECT_EQ(0, broken->Expression(2).number);
  // Read through the fixture's working object, since the broken one answers only failure values.
  EXPECT_NE(std::string::npos,
            object_->Expression(7).text.find("(std::bad_alloc) stopped CreateRunObject 0"));
  // Creation sets the thread and text pointers to null before it throws, so there is nothing to
  // join and the delete does nothing.
  broken.reset();  // DestroyRunObject copes with the half-built record
}

}  // namespace
