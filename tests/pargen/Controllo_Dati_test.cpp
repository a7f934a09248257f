/*
 * Exercises the rule check on a set of parameter values and the error text built from its result.
 * Each test starts from the defaults, changes single fields and passes the values to
 * Controllo_Dati, whose result carries the rule's position, a text index and the bound to append.
 * Controllo_Message then joins that result with a Text_Table. Because only the first broken rule
 * is reported, a row that checks a late rule needs every earlier field to be valid.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/Language_File.h"
#include "pargen/Controllo_Dati.h"
#include "pargen/ParGen_File.h"

using tessora::Controllo_Dati;
using tessora::Controllo_Message;
using tessora::Controllo_Result;
using tessora::ParGen_Defaults;
using tessora::ParGen_Values;

namespace {

using Field = std::string ParGen_Values::*;

// Defaults with both gateways ticked, so that every rule is live.
ParGen_Values All_Live() {
  ParGen_Values v = ParGen_Defaults();
  // The gateway bytes count only while their box is ticked. Without these two lines the rows for
  // rules 8 to 11 and 24 to 27 would pass the check instead of failing it.
  v.CB_EN_GAT = true;
  v.CB_En_GAT_Modbus_TCP_Slave = true;
  return v;
}

// The row for "4294967296" is 2^32, which would wrap to an acceptable 0 in 32 bits, and "$100" is
// 256 in hexadecimal, one past the largest byte.
struct Broken {
  // Pointer to member, so that a row can name the text box to break and the loop can write it with
  // v.*field.
  Field field;
  const char* text;
  int rule;        // 0-based
  // Position in the Text_Table. It runs from 445 to 459 for rules 0 to 14 and goes on from 504 to
  // 516 for rules 15 to 27, so it cannot be had from the rule by one fixed offset.
  int text_index;
  // Upper bound put at the end of the message; empty except for the two byte counts, 500 and 496.
  const char* appended;
};

// One broken text per rule (various kinds of wrong), each alone in otherwise valid values.
const std::vector<Broken> kBroken = {
    {&ParGen_Values::E_IP1, "", 0, 445, ""},
    {&ParGen_Values::E_IP2, "256", 1, 446, ""},
    {&ParGen_Values::E_IP3, "-1", 2, 447, ""},
    {&ParGen_Values::E_IP4, "abc", 3, 448, ""},
    {&ParGen_Values::E_SM1, "12 ", 4, 449, ""},
    {&ParGen_Values::E_SM2, "1.5", 5, 450, ""},
    {&ParGen_Values::E_SM3, "$100", 6, 451, ""},
    {&ParGen_Values::E_SM4, "4294967296", 7, 452, ""},
    {&ParGen_Values::E_GAT1, "abc", 8, 453, ""},
    {&ParGen_Values::E_GAT2, "256", 9, 454, ""},
    {&ParGen_Values::E_GAT3, "", 10, 455, ""},
    {&ParGen_Values::E_GAT4, "-0x1", 11, 456, ""},
    {&ParGen_Values::E_PORT, "502", 12, 457, ""},
    {&ParGen_Values::E_NB_Input, "501", 13, 458, "500"},
    {&ParGen_Values::E_NB_Output, "500", 14, 459, "496"},
    {&ParGen_Values::E_Port_Modbus_TCP_Slave, "65536", 15, 504, ""},
    {&ParGen_Values::E_Port_Modbus_TCP_Slave, "10000", 15, 504, ""},
    {&ParGen_Values::E_Port_Modbus_TCP_Slave, "44818", 15, 504, ""},
    {&ParGen_Values::E_Port_Modbus_TCP_Slave, "-1", 15, 504, ""},
    {&ParGen_Values::E_Port_Modbus_TCP_Slave, "", 15, 504, ""},
    {&ParGen_Values::E_IP1_Modbus_TCP_Slave, "x", 16, 505, ""},
    {&ParGen_Values::E_IP2_Modbus_TCP_Slave, "300", 17, 506, ""},
    {&ParGen_Values::E_IP3_Modbus_TCP_Slave, "", 18, 507, ""},
    {&ParGen_Values::E_IP4_Modbus_TCP_Slave, "1 2", 19, 508, ""},
    {&ParGen_Values::E_SM1_Modbus_TCP_Slave, "256", 20, 509, ""},
    {&ParGen_Values::E_SM2_Modbus_TCP_Slave, "-255", 21, 510, ""},
    {&ParGen_Values::E_SM3_Modbus_TCP_Slave, "0,0", 22, 511, ""},
    {&ParGen_Values::E_SM4_Modbus_TCP_Slave, " ", 23, 512, ""},
    {&ParGen_Values::E_GAT1_Modbus_TCP_Slave, "abc", 24, 513, ""},
    {&ParGen_Values::E_GAT2_Modbus_TCP_Slave, "1000", 25, 514, ""},
    {&ParGen_Values::E_GAT3_Modbus_TCP_Slave, "", 26, 515, ""},
    {&ParGen_Values::E_GAT4_Modbus_TCP_Slave, "256", 27, 516, ""},
};

TEST(Controllo_Dati, EveryRuleReportsItsFieldTextAndBound) {
  // Both starting points must be valid first, otherwise a row below could report a rule that it
  // did not break.
  ASSERT_TRUE(Controllo_Dati(All_Live()).Ok());
  ASSERT_TRUE(Controllo_Dati(ParGen_Defaults()).Ok());
  for (const Broken& b : kBroken) {
    SCOPED_TRACE(std::string(tessora::kParGen_Rules[b.rule].Field) + " = \"" + b.text + "\"");
    // A fresh copy for each row: a text left broken by an earlier row would be reported in place
    // of a later rule.
    ParGen_Values v = All_Live();
    v.*b.field = b.text;
    Controllo_Result r = Controllo_Dati(v);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Rule, b.rule);
    EXPECT_EQ(r.Text_Index, b.text_index);
    EXPECT_EQ(r.Appended, b.appended);
  }
}

TEST(Controllo_Dati, BoundsAndAcceptedSpellingsPass) {
  struct Passing {
    Field field;
    const char* text;
  };
  // Both ends of each range, and the neighbours 9999 and 10001 of the refused port 10000. A
  // leading space passes, while the trailing one in "12 " is refused above. $AF12 is 40960 + 3840
  // + 18 = 44818, which E_PORT accepts and the Modbus port refuses.
  const std::vector<Passing> cases = {
      {&ParGen_Values::E_NB_Input, "500"},
      {&ParGen_Values::E_NB_Input, "0"},
      {&ParGen_Values::E_NB_Output, "496"},
      {&ParGen_Values::E_NB_Output, "0"},
      {&ParGen_Values::E_Port_Modbus_TCP_Slave, "0"},
      {&ParGen_Values::E_Port_Modbus_TCP_Slave, "65535"},
      {&ParGen_Values::E_Port_Modbus_TCP_Slave, "9999"},
      {&ParGen_Values::E_Port_Modbus_TCP_Slave, "10001"},
      {&ParGen_Values::E_IP1, "$FF"},
      {&ParGen_Values::E_IP1, "0xff"},
      {&ParGen_Values::E_IP1, " 12"},
      {&ParGen_Values::E_IP1, "+0"},
      {&ParGen_Values::E_SM4, "255"},
      {&ParGen_Values::E_GAT4_Modbus_TCP_Slave, "0"},
      {&ParGen_Values::E_PORT, "$AF12"},  // 44818
  };
  for (const Passing& p : cases) {
    SCOPED_TRACE(p.text);
    ParGen_Values v = All_Live();
    v.*p.field = p.text;
    EXPECT_TRUE(Controllo_Dati(v).Ok());
  }
}

TEST(Controllo_Dati, UntickedGatewayBytesAreNotTested) {
  ParGen_Values v = ParGen_Defaults();
  v.E_GAT1 = "abc";
  v.E_GAT4 = "";
  v.E_GAT2_Modbus_TCP_Slave = "999";
  EXPECT_TRUE(Controllo_Dati(v).Ok());
  v.CB_EN_GAT = true;
  // E_GAT1 is rule 8 and E_GAT4 rule 11, so of the two bad bytes the first gives the index, 453.
  EXPECT_EQ(Controllo_Dati(v).Text_Index, 453);
  // Unticked again, since rule 8 would otherwise still hide the Modbus gateway byte of rule 25.
  v.CB_EN_GAT = false;
  v.CB_En_GAT_Modbus_TCP_Slave = true;
  EXPECT_EQ(Controllo_Dati(v).Text_Index, 514);
}

TEST(Controllo_Dati, OnlyTheFirstBrokenRuleIsReportedThenTheNext) {
  ParGen_Values v = All_Live();
  // The fields are broken from the last rule to the first, so the expected sequence 450, 459, 516
  // can come only from rule order and not from the order of assignment.
  v.E_GAT4_Modbus_TCP_Slave = "-1";
  v.E_NB_Output = "497";
  v.E_SM2 = "";
  EXPECT_EQ(Controllo_Dati(v).Text_Index, 450);
  v.E_SM2 = "255";
  EXPECT_EQ(Controllo_Dati(v).Text_Index, 459);
  v.E_NB_Output = "496";
  EXPECT_EQ(Controllo_Dati(v).Text_Index, 516);
  v.E_GAT4_Modbus_TCP_Slave = "1";
  EXPECT_TRUE(Controllo_Dati(v).Ok());
}

TEST(Controllo_Dati, MessageAppendsTheBoundToTheActiveLanguagesText) {
  tessora::Text_Table t;
  Fill_Text_Table(t);
  ParGen_Values v = ParGen_Defaults();
  v.E_NB_Input = "1000";
  EXPECT_EQ(Controllo_Message(Controllo_Dati(v), t),
            "Error EtherNet/IP!! Number Byte Input must be between 0 and 500");
  v = ParGen_Defaults();
  v.E_NB_Output = "500";
  // Replaces one text in the table. The 496 expected below comes from the result, so a translation
  // has to end where the number can follow, here with a space.
  t.Set(459, "Errore: byte in uscita tra 0 e ");
  EXPECT_EQ(Controllo_Message(Controllo_Dati(v), t), "Errore: byte in uscita tra 0 e 496");
  v = ParGen_Defaults();
  v.E_Port_Modbus_TCP_Slave = "10000";
  EXPECT_EQ(Controllo_Message(Controllo_Dati(v), t),
            "Error Modbus TCP Slave!! Port must be between 0 and 65535, and different from 10000 and 44818");
  // Valid values give an empty message.
  EXPECT_EQ(Controllo_Message(Controllo_Dati(ParGen_Defaults()), t), "");
}

}  // namespace
