/*
 * Checks the communication inputs against one table of rules, in table order. The window's values
 * are first flattened into an array of texts, which is then walked in step with the rules; the
 * first broken rule ends the walk. Its result carries the text number and suffix, from which the
 * message is built later, so checking needs no text table.
 */
#include "pargen/Controllo_Dati.h"

#include "base/Text_Table.h"
#include "base/Text_To_Int.h"

namespace tessora {

namespace {
constexpr int kNone = -1;
constexpr ParGen_Rule Byte(const char* field, int text, int gateway = 0) {
  return {field, 0, 255, kNone, kNone, text, "", gateway};
}
}  // namespace

// Row order decides which error is reported first. A row left out would still compile, filled with
// zeros, and no value could pass it.
const std::array<ParGen_Rule, kParGen_Rule_Count> kParGen_Rules = {{
    Byte("E_IP1", 445),
    Byte("E_IP2", 446),
    Byte("E_IP3", 447),
    Byte("E_IP4", 448),
    Byte("E_SM1", 449),
    Byte("E_SM2", 450),
    Byte("E_SM3", 451),
    Byte("E_SM4", 452),
    Byte("E_GAT1", 453, 1),
    Byte("E_GAT2", 454, 1),
    Byte("E_GAT3", 455, 1),
    Byte("E_GAT4", 456, 1),
    {"E_PORT", 44818, 44818, kNone, kNone, 457, "", 0},
    // The input area may be larger than the output area.
    {"E_NB_Input", 0, 500, kNone, kNone, 458, "500", 0},
    {"E_NB_Output", 0, 496, kNone, kNone, 459, "496", 0},
    // 10000 and 44818 are taken by the device's own services.
    {"E_Port_Modbus_TCP_Slave", 0, 65535, 10000, 44818, 504, "", 0},
    Byte("E_IP1_Modbus_TCP_Slave", 505),
    Byte("E_IP2_Modbus_TCP_Slave", 506),
    Byte("E_IP3_Modbus_TCP_Slave", 507),
    Byte("E_IP4_Modbus_TCP_Slave", 508),
    Byte("E_SM1_Modbus_TCP_Slave", 509),
    Byte("E_SM2_Modbus_TCP_Slave", 510),
    Byte("E_SM3_Modbus_TCP_Slave", 511),
    Byte("E_SM4_Modbus_TCP_Slave", 512),
    Byte("E_GAT1_Modbus_TCP_Slave", 513, 2),
    Byte("E_GAT2_Modbus_TCP_Slave", 514, 2),
    Byte("E_GAT3_Modbus_TCP_Slave", 515, 2),
    Byte("E_GAT4_Modbus_TCP_Slave", 516, 2),
}};

Controllo_Result Controllo_Dati(const std::array<std::string, kParGen_Rule_Count>& texts, bool en_gat,
                                bool en_gat_modbus) {
  for (int i = 0; i < kParGen_Rule_Count; ++i) {
    const ParGen_Rule& r = kParGen_Rules[i];
    if (r.Gateway == 1 && !en_gat) continue;
    if (r.Gateway == 2 && !en_gat_modbus) continue;
    int32_t v = Text_To_Int(texts[i], -1);
    // Unreadable text arrives as -1, below every Min, so it needs no test of its own. For the
    // Modbus port, 10000 lies within 0..65535 but equals Excluded1 and fails.
    bool holds = v >= r.Min && v <= r.Max && v != r.Excluded1 && v != r.Excluded2;
    if (!holds) return Controllo_Result{i, r.Text_Index, r.Appended};
  }
  return {};
}

std::array<std::string, kParGen_Rule_Count> ParGen_Texts(const ParGen_Values& values) {
  std::array<std::string, kParGen_Rule_Count> texts;
  // Texts and rules are paired by index alone, so both tables must change together.
  for (int i = 0; i < kParGen_Rule_Count; ++i) texts[i] = values.*kParGen_Text_Fields[i].Field;
  return texts;
}

Controllo_Result Controllo_Dati(const ParGen_Values& values) {
  return Controllo_Dati(ParGen_Texts(values), values.CB_EN_GAT, values.CB_En_GAT_Modbus_TCP_Slave);
}

// An output size of 497 breaks rule 14 and gives text 459 followed by "496".
std::string Controllo_Message(const Controllo_Result& result, const Text_Table& texts) {
  if (result.Ok()) return {};
  return texts[result.Text_Index] + result.Appended;
}

}  // namespace tessora
