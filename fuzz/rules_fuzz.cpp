// The 28 rules of Set Communication on typed texts. Input: one byte of
// switches (bit 0 the EtherNet/IP gateway, bit 1 the Modbus TCP slave
// gateway), then the 28 texts in rule order, one per line; missing lines keep
// the field's default (inputs that no edit box can hold are skipped). The rules stop at the first broken one, in order, and
// name its message; when all hold, the saved file builds an image that holds
// every typed number unchanged and reads back as what was typed (but for
// U+FFFE and U+FFFF, which XML cannot hold: each reads back as one U+FFFD).
#include <string>

#include "base/Text_Table.h"
#include "fuzz/Fuzz_ParGen.h"
#include "fuzz/Fuzz_Support.h"
#include "fuzz/Fuzz_Targets.h"
#include "lang/Language_File.h"
#include "pargen/Controllo_Dati.h"

namespace tessora {

namespace {

// What an edit box holds: UTF-8 (the window converts its UTF-16 text), one
// line, and no control characters but the tab (none can be typed, and XML
// cannot carry them).
bool Typeable(std::string_view input) {
  for (char c : input)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') return false;
  return fuzz::Is_Valid_Utf8(input);
}

ParGen_Values Values_Of(std::string_view input) {
  ParGen_Values v = ParGen_Defaults();
  if (input.empty()) return v;
  v.CB_EN_GAT = (input[0] & 1) != 0;
  v.CB_En_GAT_Modbus_TCP_Slave = (input[0] & 2) != 0;
  input.remove_prefix(1);
  for (const ParGen_Text_Field& f : kParGen_Text_Fields) {
    if (input.empty()) break;
    const size_t end = input.find('\n');
    v.*f.Field = std::string(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  return v;
}

// What the file keeps of a typed text: U+FFFE and U+FFFF (EF BF BE, EF BF
// BF) become U+FFFD each, every other character stays.
std::string As_Saved(const std::string& typed) {
  std::string out;
  for (size_t i = 0; i < typed.size(); ++i) {
    if (i + 2 < typed.size() && typed.compare(i, 2, "\xEF\xBF") == 0 &&
        (typed[i + 2] == '\xBE' || typed[i + 2] == '\xBF')) {
      out += "\xEF\xBF\xBD";
      i += 2;
    } else {
      out += typed[i];
    }
  }
  return out;
}

const Text_Table& English() {
  static const Text_Table table = [] {
    Text_Table t;
    Fill_Text_Table(t);
    return t;
  }();
  return table;
}

}  // namespace

int Fuzz_Rules(const uint8_t* data, size_t size) {
  if (size > 1 && !Typeable(fuzz::As_Text(data + 1, size - 1))) return 0;
  const ParGen_Values typed = Values_Of(fuzz::As_Text(data, size));
  const Controllo_Result result = Controllo_Dati(typed);

  if (!result.Ok()) {
    fuzz::Check(result.Rule >= 0 && result.Rule < kParGen_Rule_Count, "rule index out of range");
    const ParGen_Rule& rule = kParGen_Rules[result.Rule];
    fuzz::Check(result.Text_Index == rule.Text_Index && result.Appended == rule.Appended,
                std::string("the message does not belong to the broken rule ") + rule.Field);
    fuzz::Check(Controllo_Message(result, English()).size() > result.Appended.size(),
                std::string("no message text for ") + rule.Field);
    // The first broken rule: mending that one field moves the complaint to a
    // later field or ends it. (The defaults hold every rule.)
    ParGen_Values mended = typed;
    mended.*kParGen_Text_Fields[result.Rule].Field = kParGen_Text_Fields[result.Rule].Default;
    const Controllo_Result next = Controllo_Dati(mended);
    fuzz::Check(next.Ok() || next.Rule > result.Rule,
                std::string("mending ") + rule.Field + " brings up an earlier rule " +
                    (next.Ok() ? "" : kParGen_Rules[next.Rule].Field));
    return 0;
  }

  // All rules hold: the window saves the file and Update Device builds from it.
  const std::string path = fuzz::Scratch_Subfolder("rules") + "/ParGen.xml";
  fuzz::Write_File(path, ParGen_To_Xml(typed));
  ParGen_Values shown = Read_ParGen_File(path);
  fuzz::Check(shown.E_PORT == kEtherNetIP_Port_Text, "the window shows the port " + fuzz::Quoted(shown.E_PORT));
  shown.E_PORT = typed.E_PORT;
  ParGen_Values kept = typed;
  for (const ParGen_Text_Field& f : kParGen_Text_Fields) {
    kept.*f.Field = As_Saved(typed.*f.Field);
    fuzz::Check(shown.*f.Field == kept.*f.Field, std::string("saved and read back: ") + f.Element + " was " +
                                                     fuzz::Quoted(typed.*f.Field) + ", reads back as " +
                                                     fuzz::Quoted(shown.*f.Field));
  }
  fuzz::Check(shown == kept, "saved and read back: a gateway switch changed");

  Device_Parameters p;
  Device_Image image{};
  Build_Device_Image(p, image, path);
  const std::string difference = fuzz::First_Difference(fuzz::Image_Record_Of(typed), p);
  fuzz::Check(difference.empty(), "the image build reads " + difference);
  fuzz::Check(Image_Is_Consistent(image), "the built image's checksum does not match");
  fuzz::Check_Accepted_Values_In_Record(typed, p);
  fuzz::Check(p.Modbus_TCP_Slave_Port != 10000 && p.Modbus_TCP_Slave_Port != 44818,
              "an accepted Modbus TCP port collides with the device's own services");
  return 0;
}

}  // namespace tessora
