/*
 * Checks how a program run by RunProgram ends: by returning, by Halt, by a run-time error or by an
 * exception. Exit procedures and the error output write to one shared log, so a single comparison
 * covers their order, the exit code each procedure saw and the place of the error message. Proc
 * builds the logging procedures, and the tests register them inside the program body because the
 * registrations belong to that run.
 */
#include "rtl/halt.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records exit procedures, the exit code each saw, and the error output, in one event log.
struct HaltFixture : ::testing::Test {
  std::vector<std::string> log;

  void SetUp() override {
    rtl::ResetRuntime();
    rtl::SetErrorOutput([this](const std::string& line) { log.push_back("out: " + line); });
  }
  void TearDown() override { rtl::ResetRuntime(); }

  // The entry is written before then runs, because then may end the program and not come back. It
  // therefore shows the code as it was before this procedure changed it.
  std::function<void()> Proc(const std::string& name, std::function<void()> then = nullptr) {
    return [this, name, then] {
      log.push_back(name + " sees " + std::to_string(rtl::ExitCode()));
      if (then) then();
    };
  }
  void RegisterThree() {
    rtl::AddExitProc(Proc("first"));
    rtl::AddExitProc(Proc("second"));
    rtl::AddExitProc(Proc("third"));
  }
};

// Halt from `depth` calls down, through a local with a destructor in every frame.
void DeepHalt(int depth, int code) {
  const std::string frame = "frame " + std::to_string(depth);
  if (depth < 0) return;
  // Halt does not return, so the recursion stops here. DeepHalt(20, 255) has 21 frames to unwind
  // at this point, depths 20 down to 0.
  if (depth == 0) rtl::Halt(code);
  DeepHalt(depth - 1, code);
}

TEST_F(HaltFixture, ExitProceduresRunAtEveryEndInReverseOrder) {
  const struct {
    const char* name;
    std::function<void()> end;
    int want_code;
    std::vector<std::string> want_tail;  // after the three procedures
  } cases[] = {
      {"normal return", [] {}, 0, {}},
      {"Halt", [] { rtl::Halt(3); }, 3, {}},
      {"Halt from deep inside", [] { DeepHalt(20, 255); }, 255, {}},
      {"RunError", [] { rtl::RunError(2); }, 2, {"out: Runtime error 2"}},
      {"RunError 106", [] { rtl::RunError(106); }, 106, {"out: Runtime error 106"}},
      {"heap exhausted", [] { throw std::bad_alloc(); }, 203, {"out: Runtime error 203"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log lives as long as the fixture, so each case starts by emptying it.
    log.clear();
    bool after_end = false;
    const int code = rtl::RunProgram([&] {
      RegisterThree();
      c.end();
      after_end = true;
    });
    EXPECT_EQ(code, c.want_code);
    // The normal return is the one case with code 0, so the code also tells whether the line after
    // end() may be reached.
    EXPECT_EQ(after_end, c.want_code == 0);
    const std::string seen = " sees " + std::to_string(c.want_code);
    std::vector<std::string> want = {"third" + seen, "second" + seen, "first" + seen};
    // The error message follows the exit procedures, since one of them may still replace it.
    want.insert(want.end(), c.want_tail.begin(), c.want_tail.end());
    EXPECT_EQ(log, want);
  }
}

// The procedure in the middle acts, so the effect shows on both sides. With Halt(9) in the body
// and Halt(1) in "second", "third" and "second" log 9, "first" logs 1, and the program ends with
// 1. A procedure registered meanwhile goes on top of those waiting and runs before "first".
TEST_F(HaltFixture, ExitProcedureEndingTheProgramSetsTheCodeAndTheRestStillRun) {
  const struct {
    const char* name;
    std::function<void()> body_end;
    std::function<void()> second_does;
    int want_code;
    std::vector<std::string> want;
  } cases[] = {
      {"Halt after a normal end",
       [] {},
       [] { rtl::Halt(4); },
       4,
       {"third sees 0", "second sees 0", "first sees 4"}},
      {"later Halt wins",
       [] { rtl::Halt(9); },
       [] { rtl::Halt(1); },
       1,
       {"third sees 9", "second sees 9", "first sees 1"}},
      {"Halt drops the error message",
       [] { rtl::RunError(2); },
       [] { rtl::Halt(0); },
       0,
       {"third sees 2", "second sees 2", "first sees 0"}},
      {"RunError in an exit procedure",
       [] { rtl::Halt(1); },
       [] { rtl::RunError(7); },
       7,
       {"third sees 1", "second sees 1", "first sees 7", "out: Runtime error 7"}},
      {"registering another runs it next",
       [] {},
       [this] { rtl::AddExitProc(Proc("late")); },
       0,
       {"third sees 0", "second sees 0", "late sees 0", "first sees 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    const int code = rtl::RunProgram([&] {
      rtl::AddExitProc(Proc("first"));
      rtl::AddExitProc(Proc("second", c.second_does));
      rtl::AddExitProc(Proc("third"));
      c.body_end();
    });
    EXPECT_EQ(code, c.want_code);
    EXPECT_EQ(log, c.want);
  }
}

TEST_F(HaltFixture, EachProgramHasItsOwnExitProcedures) {
  EXPECT_EQ(rtl::RunProgram([&] { RegisterThree(); }), 0);
  log.clear();
  EXPECT_EQ(rtl::RunProgram([] { rtl::Halt(5); }), 5);
  // The message is evaluated on failure alone, so front() is not called on an empty log.
  EXPECT_TRUE(log.empty()) << log.front();

  // A program run from inside another keeps the outer one's procedures apart.
  const int code = rtl::RunProgram([&] {
    rtl::AddExitProc(Proc("outer"));
    const int inner = rtl::RunProgram([&] {
      rtl::AddExitProc(Proc("inner"));
      rtl::RunError(3);
    });
    log.push_back("inner ended " + std::to_string(inner));
    // The inner program ended with 3, but the outer one still has its own code, 0.
    EXPECT_EQ(rtl::ExitCode(), 0);
    rtl::Halt(6);
  });
  EXPECT_EQ(code, 6);
  EXPECT_EQ(log, (std::vector<std::string>{"inner sees 3", "out: Runtime error 3", "inner ended 3",
                                           "outer sees 6"}));
}

TEST_F(HaltFixture, ForeignExceptionPassesOnAfterTheExitProcedures) {
  EXPECT_THROW(rtl::RunProgram([&] {
                 RegisterThree();
                 throw std::logic_error("fault");
               }),
               std::logic_error);
  // The procedures see 0 and no error line appears: unlike bad_alloc, which becomes error 203,
  // this exception is not turned into a run-time error.
  EXPECT_EQ(log, (std::vector<std::string>{"third sees 0", "second sees 0", "first sees 0"}));
  log.clear();
  EXPECT_EQ(rtl::RunProgram([&] { RegisterThree(); }), 0);
  EXPECT_EQ(log.size(), 3u) << "a fresh program after the fault";
}

TEST_F(HaltFixture, DefaultErrorOutputIsStderr) {
  // A null handler selects the default, which adds the line feed that handlers do not receive.
  rtl::SetErrorOutput(nullptr);
  ::testing::internal::CaptureStderr();
  const int code = rtl::RunProgram([] { rtl::RunError(100); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Runtime error 100\n");
  EXPECT_EQ(code, 100);
}

}  // namespace
