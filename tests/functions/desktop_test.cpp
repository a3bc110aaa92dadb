// The seven desktop functions: their argument checks (made before the
// window system is touched), creation options, results, the class list in
// a stem, and the anchor block of a thread that holds one already.
#include <gtest/gtest.h>

#include <thread>

#include "frame/call.h"
#include "host/desktop/desktop_fixture.h"
#include "host/linux/core/fault.h"

extern "C" RexxFunctionHandler SYSCREATEOBJECT, SYSSETOBJECTDATA, SYSDESTROYOBJECT,
    SYSREGISTEROBJECTCLASS, SYSDEREGISTEROBJECTCLASS, SYSQUERYCLASSLIST, SYSSETICON, SYSGETEA;

namespace {

using namespace tavin;
using namespace tavin_test;

// The functions make their own anchor blocks: the fixture's is given back.
class DesktopFunctionTest : public DesktopTest {
 protected:
  void SetUp() override {
    WinTerminate(hab_);
    hab_ = 0;
  }
  std::string Valid(RexxFunctionHandler* entry, const std::vector<Arg>& args) {
    CallResult result = Invoke(entry, args);
    EXPECT_EQ(result.rc, CALL_VALID);
    return result.text;
  }
};

TEST_F(DesktopFunctionTest, IncorrectCallsNeverTouchTheWindowSystem) {
  const struct {
    RexxFunctionHandler* entry;
    std::vector<Arg> args;
  } calls[] = {
      {SYSCREATEOBJECT, {Arg("KTXFolder"), Arg("T")}},
      {SYSCREATEOBJECT, {Arg("KTXFolder"), Arg(""), Arg("<KTX_DESKTOP>")}},
      {SYSCREATEOBJECT, {Arg("KTXFolder"), Arg("T"), omitted}},
      {SYSCREATEOBJECT, {omitted, Arg("T"), Arg("<KTX_DESKTOP>")}},
      {SYSCREATEOBJECT, {Arg("KTXFolder"), Arg("T"), Arg("<KTX_DESKTOP>"), Arg(""), Arg("Z")}},
      {SYSCREATEOBJECT, {Arg("KTXFolder"), Arg("T"), Arg("<KTX_DESKTOP>"), Arg(""), Arg("")}},
      {SYSCREATEOBJECT, {Arg("KTXFolder"), Arg("T"), Arg("<KTX_DESKTOP>"), Arg(""), omitted}},
      {SYSCREATEOBJECT,
       {Arg("KTXFolder"), Arg("T"), Arg("<KTX_DESKTOP>"), Arg(""), Arg("F"), Arg("x")}},
      {SYSSETOBJECTDATA, {Arg(""), Arg("TITLE=x")}},
      {SYSSETOBJECTDATA, {}},
      {SYSSETOBJECTDATA, {Arg("<X>"), Arg("TITLE=x"), Arg("y")}},
      {SYSDESTROYOBJECT, {}},
      {SYSDESTROYOBJECT, {Arg("a"), Arg("b")}},
      {SYSREGISTEROBJECTCLASS, {Arg("C"), Arg("")}},
      {SYSREGISTEROBJECTCLASS, {omitted, Arg("m")}},
      {SYSDEREGISTEROBJECTCLASS, {Arg("")}},
      {SYSQUERYCLASSLIST, {Arg("")}},
      {SYSQUERYCLASSLIST, {Arg("a"), Arg("b")}},
      {SYSQUERYCLASSLIST, {Arg(std::string(241, 'S'))}},  // no room for its index
      {SYSSETICON, {Arg("file"), omitted}},
      {SYSSETICON, {Arg(""), Arg("icon")}},
  };
  ktx::ArmFault("WinInitialize", 0, 1000000);  // counts calls, fails none
  for (const auto& call : calls) {
    SCOPED_TRACE(call.args.size());
    EXPECT_EQ(Invoke(call.entry, call.args).rc, CALL_INCORRECT);
  }
  EXPECT_EQ(ktx::FaultCalls("WinInitialize"), 0u);
  EXPECT_TRUE(Interpreter().set_order.empty());
  EXPECT_EQ(Listing(Desktop()), "");
}

TEST_F(DesktopFunctionTest, TheOptionsFirstCharacterDecidesTheCreationFlags) {
  const struct {
    std::vector<Arg> option;  // after the four first arguments
    const char* answer;
    const char* parameters;  // of the entry afterwards
  } cases[] = {
      {{}, "0", "old"},  // four arguments: fail if it exists
      {{Arg("FAIL")}, "0", "old"},
      {{Arg("f")}, "0", "old"},
      {{Arg("replace")}, "1", "new"},
      {{Arg("R")}, "1", "new"},
      {{Arg("UPDATE")}, "1", "new"},
      {{Arg("u")}, "1", "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option.empty() ? "(none)" : *c.option[0]);
    std::vector<Arg> first = {Arg("KTXProgram"), Arg("P"), Arg("<KTX_DESKTOP>"),
                              Arg("EXENAME=/bin/echo;PARAMETERS=old")};
    ASSERT_EQ(Valid(SYSCREATEOBJECT, {first[0], first[1], first[2], first[3], Arg("r")}), "1");
    std::vector<Arg> args = {first[0], first[1], first[2], Arg("EXENAME=/bin/echo;PARAMETERS=new")};
    args.insert(args.end(), c.option.begin(), c.option.end());
    EXPECT_EQ(Valid(SYSCREATEOBJECT, args), c.answer);
    EXPECT_NE(scratch_.ReadFile("home/Desktop/P.desktop")
                  .find("Exec=/bin/echo " + std::string(c.parameters) + "\n"),
              std::string::npos);
  }
  // No setup string, or an empty one, is the empty setup string.
  EXPECT_EQ(Valid(SYSCREATEOBJECT, {Arg("KTXFolder"), Arg("A"), Arg("<KTX_DESKTOP>")}), "1");
  EXPECT_EQ(Valid(SYSCREATEOBJECT, {Arg("KTXFolder"), Arg("B"), Arg("<KTX_DESKTOP>"), omitted}),
            "1");
  EXPECT_EQ(Valid(SYSCREATEOBJECT, {Arg("KTXFolder"), Arg("C"), Arg("<KTX_DESKTOP>"), Arg("")}),
            "1");
  EXPECT_EQ(Listing(Desktop()), "A\nB\nC\nP.desktop\n");
}

TEST_F(DesktopFunctionTest, ObjectsAreChangedAndDestroyedByName) {
  ASSERT_EQ(Valid(SYSCREATEOBJECT,
                  {Arg("KTXFolder"), Arg("F"), Arg("<KTX_DESKTOP>"), Arg("OBJECTID=<F>")}),
            "1");
  EXPECT_EQ(Valid(SYSSETOBJECTDATA, {Arg("<F>"), Arg("TITLE=G")}), "1");
  EXPECT_EQ(Valid(SYSSETOBJECTDATA, {Arg("<F>"), omitted}), "1");  // the empty setup string
  // As the interpreter passes SysSetObjectData('<F>', ): the same.
  EXPECT_EQ(Valid(SYSSETOBJECTDATA, {Arg("<F>")}), "1");
  EXPECT_EQ(Valid(SYSSETOBJECTDATA, {Arg("<F>"), Arg("TITLE")}), "0");
  EXPECT_EQ(Valid(SYSSETOBJECTDATA, {Arg("<NONE>"), Arg("TITLE=x")}), "0");
  EXPECT_EQ(Valid(SYSDESTROYOBJECT, {Arg("<NONE>")}), "0");
  EXPECT_EQ(Valid(SYSDESTROYOBJECT, {Arg("")}), "0");
  EXPECT_EQ(Valid(SYSDESTROYOBJECT, {omitted}), "0");
  EXPECT_EQ(Valid(SYSDESTROYOBJECT, {Arg("<F>")}), "1");
  EXPECT_EQ(Listing(Desktop()), "");
  // A refusal of the host is "0".
  ktx::ArmFault("WinCreateObject", 5);
  EXPECT_EQ(Valid(SYSCREATEOBJECT, {Arg("KTXFolder"), Arg("F"), Arg("<KTX_DESKTOP>")}), "0");
}

TEST_F(DesktopFunctionTest, ClassesAndIconsAnswerTheHostsTruth) {
  scratch_.WriteFile("module.so", "m");
  const std::string icon("\x89PNG\r\n\x1a\n\0\0\xff", 11);
  scratch_.WriteFile("icon.png", icon);
  scratch_.WriteFile("file.txt", "f");
  EXPECT_EQ(Valid(SYSREGISTEROBJECTCLASS, {Arg("Mine"), Arg("T:\\module.so")}), "1");
  EXPECT_EQ(Valid(SYSREGISTEROBJECTCLASS, {Arg("KTXFolder"), Arg("T:\\module.so")}), "0");
  EXPECT_EQ(Valid(SYSDEREGISTEROBJECTCLASS, {Arg("mine")}), "1");
  EXPECT_EQ(Valid(SYSDEREGISTEROBJECTCLASS, {Arg("mine")}), "0");
  EXPECT_EQ(Valid(SYSSETICON, {Arg("T:\\file.txt"), Arg("T:\\icon.png")}), "1");
  EXPECT_EQ(Valid(SYSGETEA, {Arg("T:\\file.txt"), Arg(".icon"), Arg("v")}), "0");
  EXPECT_EQ(Interpreter().Get("V"), icon);
  EXPECT_EQ(Valid(SYSSETICON, {Arg("T:\\file.txt"), Arg("T:\\none.png")}), "0");
}

TEST_F(DesktopFunctionTest, TheClassListFillsAStemAndAnswersItsCount) {
  scratch_.WriteFile("module.so", "m");
  ASSERT_EQ(Valid(SYSREGISTEROBJECTCLASS, {Arg("Extra"), Arg("T:\\module.so")}), "1");
  for (const char* stem : {"classes", "Classes."}) {
    SCOPED_TRACE(stem);
    Interpreter().Reset();
    EXPECT_EQ(Valid(SYSQUERYCLASSLIST, {Arg(stem)}), "6");
    EXPECT_EQ(Interpreter().Get("CLASSES.0"), "6");
    EXPECT_EQ(Interpreter().Get("CLASSES.1"), "KTXFolder KTXDESK");
    EXPECT_EQ(Interpreter().Get("CLASSES.5"), "KTXLink KTXDESK");
    EXPECT_EQ(Interpreter().Get("CLASSES.6"), "Extra T:\\module.so");
  }
  // The longest stem that leaves room for an index.
  EXPECT_EQ(Valid(SYSQUERYCLASSLIST, {Arg(std::string(240, 'S'))}), "6");

  // A refused element stops the call; what was set stays, the count is not
  // set. A refused count is not examined.
  Interpreter().Reset();
  Interpreter().refuse = [](const std::string& name) { return name == "L.2"; };
  EXPECT_EQ(Invoke(SYSQUERYCLASSLIST, {Arg("l")}).rc, CALL_INCORRECT);
  EXPECT_EQ(Interpreter().set_order, std::vector<std::string>{"L.1"});
  Interpreter().refuse = [](const std::string& name) { return name == "L.0"; };
  EXPECT_EQ(Valid(SYSQUERYCLASSLIST, {Arg("l")}), "6");
  Interpreter().refuse = nullptr;
}

TEST_F(DesktopFunctionTest, AClassListThatCannotBeHadIsZeroAndSetsNothing) {
  const struct {
    const char* service;
    ULONG skip;
  } faults[] = {{"WinEnumObjectClasses", 0}, {"WinEnumObjectClasses", 1}, {"DosAllocMem", 0}};
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.service);
    ktx::ArmFault(fault.service, 8, fault.skip);
    EXPECT_EQ(Valid(SYSQUERYCLASSLIST, {Arg("c")}), "0");
    ktx::DisarmAllFaults();
  }
  EXPECT_TRUE(Interpreter().set_order.empty());
}

TEST_F(DesktopFunctionTest, AClassTooLongForTheValueBufferMakesTheCallIncorrect) {
  scratch_.WriteFile("module.so", "m");
  // "NAME T:\module.so" in 499 bytes and its zero byte fits the 500.
  ASSERT_EQ(Valid(SYSREGISTEROBJECTCLASS, {Arg(std::string(486, 'c')), Arg("T:\\module.so")}), "1");
  EXPECT_EQ(Valid(SYSQUERYCLASSLIST, {Arg("c")}), "6");
  EXPECT_EQ(Interpreter().Get("C.6").size(), 499u);
  Interpreter().Reset();
  // The host refuses a class one byte longer, which no list could hand
  // back; one written into the profile by other means makes the list an
  // incorrect call.
  EXPECT_EQ(Valid(SYSREGISTEROBJECTCLASS, {Arg(std::string(487, 'd')), Arg("T:\\module.so")}), "0");
  EXPECT_EQ(Valid(SYSQUERYCLASSLIST, {Arg("c")}), "6");
  Interpreter().Reset();
  std::string module = "T:\\module.so";
  ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "KTX.Classes", std::string(487, 'd').c_str(),
                                  module.data(), static_cast<ULONG>(module.size())));
  EXPECT_EQ(Invoke(SYSQUERYCLASSLIST, {Arg("c")}).rc, CALL_INCORRECT);
  EXPECT_TRUE(Interpreter().set_order.empty());  // not even the classes before it
}

TEST_F(DesktopFunctionTest, AThreadsOwnAnchorBlockIsUsedAndLeftToIt) {
  std::thread holder([this] {
    HAB hab = WinInitialize(0);
    ASSERT_NE(hab, 0u);
    EXPECT_EQ(Valid(SYSCREATEOBJECT, {Arg("KTXFolder"), Arg("A"), Arg("<KTX_DESKTOP>")}), "1");
    EXPECT_EQ(Valid(SYSQUERYCLASSLIST, {Arg("c")}), "5");
    EXPECT_EQ(WinQueryAnchorBlock(HWND_DESKTOP), hab);
    EXPECT_TRUE(WinTerminate(hab));
  });
  holder.join();
  std::thread plain([this] {
    EXPECT_EQ(Valid(SYSCREATEOBJECT, {Arg("KTXFolder"), Arg("B"), Arg("<KTX_DESKTOP>")}), "1");
    EXPECT_EQ(WinQueryAnchorBlock(HWND_DESKTOP), 0u);  // given back
  });
  plain.join();
  // Without any anchor block to be had, the host refuses.
  ktx::ArmFault("WinInitialize", 0);
  EXPECT_EQ(Valid(SYSCREATEOBJECT, {Arg("KTXFolder"), Arg("C"), Arg("<KTX_DESKTOP>")}), "0");
  EXPECT_EQ(Listing(Desktop()), "A\nB\n");
}

}  // namespace
