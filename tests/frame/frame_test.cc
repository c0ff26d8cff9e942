// The frame's entry points, routine tables and string resources of both
// plug-ins, seen through our host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/host.h"

namespace {

using host::Kind;

// The values that differ between the two plug-ins, one row each; the tests load the plug-in by
// `name` and compare it with its row. Answers that both plug-ins share are written into the tests
// instead.
struct PluginCase {
  const char* name;
  uint32_t identifier;
  // The first three are the routine counts; `settings` is the expected `settingsSize`.
  uint16_t conditions, actions, expressions, settings;
  const char* objectName;
};
const PluginCase kPlugins[] = {
    {"email", 0x4D41494C, 11, 42, 69, 30, "E-mail object"},
    {"wordsift", 0x47724D5F, 9, 26, 10, 6028, "Wordsift Object"},
};

TEST(FrameTest, GetInfosAnswersFixedQueries) {
  // Each pair is a query number and its answer. The pairs answering 0 cover -1 and numbers next to
  // the known queries, so an unknown query must give 0.
  const int32_t cases[][2] = {{0, 768}, {6, 3}, {7, 228}, {1, 0}, {-1, 0}, {5, 0}, {8, 0}};
  for (const PluginCase& p : kPlugins) {
    host::Plugin plugin(host::PluginPath(p.name));
    for (const auto& c : cases) EXPECT_EQ(c[1], plugin.GetInfos(c[0])) << p.name << " " << c[0];
  }
}

TEST(FrameTest, RunObjectInfosFillEveryFieldButByte25) {
  for (const PluginCase& p : kPlugins) {
    host::Plugin plugin(host::PluginPath(p.name));
    unsigned char bytes[40];
    // The buffer is larger than the record and filled with a marker, so a byte that still reads
    // 0xA5 afterwards was left alone. That is how the checks on bytes 25 and 34 work.
    std::memset(bytes, 0xA5, sizeof bytes);
    auto* tables = reinterpret_cast<frame::RoutineTables*>(bytes);
    EXPECT_EQ(1, plugin.GetRunObjectInfos(tables)) << p.name;
    // Byte 25 lies inside the record but must keep what the caller had there.
    EXPECT_EQ(0xA5, bytes[25]) << p.name;
    EXPECT_NE(nullptr, tables->conditions);
    EXPECT_NE(nullptr, tables->actions);
    EXPECT_NE(nullptr, tables->expressions);
    EXPECT_EQ(p.conditions, tables->conditionCount) << p.name;
    EXPECT_EQ(p.actions, tables->actionCount) << p.name;
    EXPECT_EQ(p.expressions, tables->expressionCount) << p.name;
    EXPECT_EQ(p.settings, tables->settingsSize) << p.name;
    EXPECT_EQ(0u, tables->hostOptions);
    EXPECT_EQ(100, tables->hostByte);
    EXPECT_EQ(0, tables->hostHalf);
    EXPECT_EQ(p.identifier, tables->identifier) << p.name;
    EXPECT_EQ(1, tables->hostTrailer);
    // The record covers bytes 0 to 33, so byte 34 is the first one beyond it.
    EXPECT_EQ(0xA5, bytes[34]) << "wrote past the record";
    EXPECT_EQ(248, plugin.dataSize()) << p.name;
  }
}

TEST(FrameTest, IdentifiersSpellTheirCharactersFromTheTopByte) {
  // 'M' is 0x4D and lands in the top byte, 'A' is 0x41, 'I' is 0x49 and 'L' is 0x4C. The cast on
  // the first character makes the whole expression unsigned, like the constant it is compared
  // with.
  EXPECT_EQ(0x4D41494Cu, (uint32_t('M') << 24) | ('A' << 16) | ('I' << 8) | 'L');
  EXPECT_EQ(0x47724D5Fu, (uint32_t('G') << 24) | ('r' << 16) | ('M' << 8) | '_');
}

TEST(FrameTest, EmailStartAppGetsSockets11) {
  host::Plugin plugin(host::PluginPath("email"));
  EXPECT_EQ(1, plugin.startAppResult());
  EXPECT_EQ(1, plugin.StartApp());  // a second start is granted too
  EXPECT_FALSE(plugin.HasEndApp());
  // This plug-in has no frame hooks, whereas wordsift must export both `StartFrame` and
  // `EndFrame`.
  EXPECT_EQ(nullptr, plugin.FindExport("StartFrame"));
}

TEST(FrameTest, WordsiftStartAndEndAppCountUsers) {
  host::Plugin plugin(host::PluginPath("wordsift"));
  ASSERT_TRUE(plugin.HasEndApp());
  // One start has already been counted before the test makes its own, so the calls below go 2, 3
  // and then back to 2, 1. The last `EndApp` here still leaves that first user counted.
  EXPECT_EQ(1, plugin.startAppResult());
  EXPECT_EQ(2, plugin.StartApp());
  EXPECT_EQ(3, plugin.StartApp());
  EXPECT_EQ(2, plugin.EndApp());
  EXPECT_EQ(1, plugin.EndApp());
  EXPECT_NE(nullptr, plugin.FindExport("StartFrame"));
  EXPECT_NE(nullptr, plugin.FindExport("EndFrame"));
}

// Editor entry points of a run-time build: fixed answers, whatever the
// arguments.
TEST(FrameTest, EditorStubsGiveFixedAnswers) {
  struct Stub {
    const char* name;
    // Selects the function type used for the call in the switch below. It must equal the export's
    // real parameter count, because calling through a mismatched function type is undefined.
    int args;
    int32_t result;
    // Set where only the low 16 bits of the answer count.
    bool sixteenBit;
  };
  const Stub stubs[] = {
      {"LoadObject", 4, 0, false},
      {"MakeIcon", 5, 0, false},
      {"CreateObject", 3, 0, false},
      {"EditObject", 4, 0, false},
      {"IsTransparent", 5, 0, false},
      {"EnumElts", 6, 0, false},
      {"Initialize", 2, 0, false},
      {"Free", 1, 0, false},
      {"UsesFile", 2, 0, false},
      {"HandleRunObject", 1, 1, true},
      {"DisplayRunObject", 1, 0, true},
      {"PauseRunObject", 1, 0, true},
      {"ContinueRunObject", 1, 0, true},
      {"GetConditionMenu", 3, 0, false},
      {"GetActionMenu", 3, 0, false},
      {"GetExpressionMenu", 3, 0, false},
      {"GetConditionCodeFromMenu", 2, -1, true},
      {"GetActionCodeFromMenu", 2, -1, true},
      {"GetExpressionCodeFromMenu", 2, -1, true},
      {"GetConditionInfos", 2, 0, false},
      {"GetActionInfos", 2, 0, false},
      {"GetExpressionInfos", 2, 0, false},
      {"UpdateEditStructure", 2, 0, false},
      {"GetHelpFileName", 0, 0, false},
  };
  for (const PluginCase& p : kPlugins) {
    host::Plugin plugin(host::PluginPath(p.name));
    for (const Stub& s : stubs) {
      void* address = plugin.FindExport(s.name);
      // An assertion rather than an expectation, since the address is called right below and a
      // null one must stop the test.
      ASSERT_NE(nullptr, address) << p.name << " " << s.name;
      int32_t result = 0;
      switch (s.args) {
        case 0: result = reinterpret_cast<int32_t(FRAME_CALL*)()>(address)(); break;
        // The arguments are arbitrary non-zero numbers; a stub's answer must not depend on them.
        case 1: result = reinterpret_cast<int32_t(FRAME_CALL*)(int32_t)>(address)(3); break;
        case 2:
          result = reinterpret_cast<int32_t(FRAME_CALL*)(int32_t, int32_t)>(address)(3, 4);
          break;
        case 3:
          result =
              reinterpret_cast<int32_t(FRAME_CALL*)(int32_t, int32_t, int32_t)>(address)(3, 4, 5);
          break;
        case 4:
          result = reinterpret_cast<int32_t(FRAME_CALL*)(int32_t, int32_t, int32_t, int32_t)>(
              address)(3, 4, 5, 6);
          break;
        case 5:
          result =
              reinterpret_cast<int32_t(FRAME_CALL*)(int32_t, int32_t, int32_t, int32_t, int32_t)>(
                  address)(3, 4, 5, 6, 7);
          break;
        // Reached by the six-argument `EnumElts`. A row with more arguments would also land here
        // and needs a case of its own.
        default:
          result = reinterpret_cast<int32_t(FRAME_CALL*)(
              int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>(address)(3, 4, 5, 6, 7, 8);
      }
      // Drops the upper half and restores the sign: 0x0000FFFF becomes 0xFFFF and then -1, which
      // matches the expected value of the code-from-menu stubs.
      if (s.sixteenBit) result = static_cast<int16_t>(result & 0xFFFF);
      EXPECT_EQ(s.result, result) << p.name << " " << s.name;
    }
  }
}

TEST(FrameTest, StringResourcesHoldTheTexts) {
  struct Text {
    const char* plugin;
    uint32_t id;
    const char* text;
  };
  // The e-mail expression ids here fit 7000 + 5 * index: 7175 belongs to expression 35 and 7340 to
  // expression 68, the index that the name lookup in the next test expects for `POPBytesSent`. The
  // spellings are compared exactly, mistakes included.
  const Text texts[] = {
      {"email", 1, "ZNQ"},
      {"email", 2, "E-mail object"},
      {"email", 128, "E-mail object"},
      {"email", 5041,
       "Authentication method (0 = None, 1 = Cram MD5, 2 = Auththenticate, 3 = Plain"},
      {"email", 5107, "01SMTP: Remove recipiant at index %s from CC"},
      {"email", 5175, "01SMTP: Save attachment %s to %s"},
      {"email", 5056, "Recipants. May be seperated by ',' or ';'"},
      {"email", 6045, "11%s: %s is valid address"},
      {"email", 7340, "POPBytesSent("},
      {"email", 7175, ""},  // expressions 35-37 have no name
      {"wordsift", 1, "ZNQ"},
      {"wordsift", 2, "Wordsift Object"},
      {"wordsift", 128, "Wordsift Object"},
      {"wordsift", 25093, "Allow any two words joined with a Hyphen (0=No,1=Yes)"},
      {"wordsift", 25221, "String (e.g '\\')"},
      {"wordsift", 25210,
       "Add Spell-check key (Start: %0 , End: %1 , Allow escapes: %2  , Allow quotes: %3)"},
      {"wordsift", 25091, "Relavence (0% to 100%) - See Docs"},
      {"wordsift", 26001, "%o: Word"},
      {"wordsift", 27090, "ParseStr$("},
  };
  for (const PluginCase& p : kPlugins) {
    host::Plugin plugin(host::PluginPath(p.name));
    // These four ids only have to hold some text in both plug-ins; their wording is not compared.
    for (uint32_t id = 129; id <= 132; ++id) EXPECT_NE("", plugin.String(id)) << id;
    for (const Text& t : texts) {
      // Building a string makes this compare characters instead of pointers.
      if (std::string(t.plugin) == p.name) {
        EXPECT_EQ(t.text, plugin.String(t.id)) << t.id;
      }
    }
  }
}

TEST(FrameTest, EveryRoutineHasItsTextAndNamesFindThem) {
  for (const PluginCase& p : kPlugins) {
    host::Plugin plugin(host::PluginPath(p.name));
    bool email = std::string(p.name) == "email";
    for (Kind kind : {Kind::kCondition, Kind::kAction, Kind::kExpression}) {
      for (int i = 0; i < plugin.Count(kind); ++i) {
        std::string name = plugin.Name(kind, i);
        bool unnamed = email && kind == Kind::kExpression && i >= 35 && i <= 37;
        // Works in both directions: a name missing elsewhere fails, and so does a name turning up
        // on expressions 35 to 37.
        EXPECT_EQ(unnamed, name.empty()) << p.name << " " << host::KindName(kind) << " " << i;
        // An empty name has no last character to inspect, and three routines share it, so it could
        // not lead back to one index.
        if (name.empty()) continue;
        if (kind == Kind::kExpression) {
          EXPECT_EQ('(', name.back()) << name;
        }
        // The round trip also proves names unique within a kind: if two routines shared one,
        // `Find` could match only one of the two indexes.
        EXPECT_EQ(i, plugin.Find(kind, name)) << name;
      }
    }
  }
  host::Plugin email(host::PluginPath("email"));
  // The stored name is `POPBytesSent(`, so this shows that a lookup without the parenthesis works
  // too, while the loop above covers the full form.
  EXPECT_EQ(68, email.Find(Kind::kExpression, "POPBytesSent"));
  EXPECT_EQ(34, email.Find(Kind::kAction, "01SMTP: Save attachment %s to %s"));
  EXPECT_EQ(35, email.Find(Kind::kAction, "01POP3: Load mail from file %s"));
  // An unknown name gives -1, which cannot be mistaken for index 0.
  EXPECT_EQ(-1, email.Find(Kind::kAction, "no such action"));
}

TEST(FrameTest, ParameterCountsComeFromTheMenuTexts) {
  struct Count {
    const char* plugin;
    Kind kind;
    int index;
    // For an expression the expected value is -1, which keeps it apart from a condition or action
    // with 0 parameters.
    int count;
  };
  const Count counts[] = {
      {"email", Kind::kCondition, 0, 0},    {"email", Kind::kCondition, 9, 1},
      {"email", Kind::kAction, 8, 6},       {"email", Kind::kAction, 26, 0},
      {"email", Kind::kAction, 28, 2},      {"email", Kind::kAction, 33, 3},
      {"email", Kind::kExpression, 0, -1},  {"wordsift", Kind::kCondition, 1, 1},
      {"wordsift", Kind::kCondition, 7, 0}, {"wordsift", Kind::kAction, 24, 5},
      {"wordsift", Kind::kAction, 20, 4},   {"wordsift", Kind::kAction, 17, 0},
  };
  for (const PluginCase& p : kPlugins) {
    host::Plugin plugin(host::PluginPath(p.name));
    for (const Count& c : counts) {
      // The table mixes both plug-ins, and an index only has meaning within its own.
      if (std::string(c.plugin) != p.name) continue;
      EXPECT_EQ(c.count, plugin.ParameterCount(c.kind, c.index))
          << p.name << " " << host::KindName(c.kind) << " " << c.index;
    }
  }
}

}  // namespace
