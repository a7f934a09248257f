#pragma once
// The rules a Set Communication input must meet before ParGen.xml is written.
// Window-free, so that every rule can be tested on plain texts.

#include <array>
#include <string>

#include "pargen/ParGen_File.h"

namespace tessora {

class Text_Table;

constexpr int kParGen_Rule_Count = 28;

// One rule: the field's text read by Text_To_Int (fallback -1) must lie in
// Min..Max and differ from both exclusions; the message is text Text_Index,
// followed by Appended (the bound of the byte counts, "" for the others).
struct ParGen_Rule {
  const char* Field;  // the window control the rule tests
  int Min, Max;
  int Excluded1, Excluded2;  // -1: none (-1 never passes anyway)
  int Text_Index;
  const char* Appended;
  int Gateway;  // 0: always tested; 1 / 2: only when the EtherNet/IP / Modbus TCP slave gateway is ticked
};

// The rules in the order they are tested; rule i tests kParGen_Text_Fields[i].
extern const std::array<ParGen_Rule, kParGen_Rule_Count> kParGen_Rules;

// The first broken rule, or none.
struct Controllo_Result {
  int Rule = -1;        // 0-based index into kParGen_Rules and the 28 texts; -1 when all hold
  int Text_Index = 0;   // text of the message
  std::string Appended; // appended to that text ("500", "496" or "")
  bool Ok() const { return Rule < 0; }
};

// Tests the 28 texts (in the order of kParGen_Text_Fields) rule after rule and
// stops at the first broken one. The gateway bytes of an interface are tested
// only when its gateway switch is on.
Controllo_Result Controllo_Dati(const std::array<std::string, kParGen_Rule_Count>& texts, bool en_gat,
                                bool en_gat_modbus);

// The same on the values of the window.
Controllo_Result Controllo_Dati(const ParGen_Values& values);

// The 28 texts of `values` in rule order.
std::array<std::string, kParGen_Rule_Count> ParGen_Texts(const ParGen_Values& values);

// The message of a broken rule in the active language: the table's text with the bound appended.
std::string Controllo_Message(const Controllo_Result& result, const Text_Table& texts);

}  // namespace tessora
