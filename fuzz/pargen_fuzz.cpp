// ParGen.xml is read by two readers: the Set Communication window's and the
// image build's (Update Device, tessora-image build). For any file both
// refuse it or both read it, and then they agree on every value they share;
// the image carries the record and its checksum; a file the window would save
// (all rules hold) reaches the image unchanged, and saving what the window
// shows reads back as the same values and builds the same image.
#include <optional>
#include <string>

#include "base/Text_To_Int.h"
#include "base/Xml_File.h"
#include "fuzz/Fuzz_ParGen.h"
#include "fuzz/Fuzz_Support.h"
#include "fuzz/Fuzz_Targets.h"
#include "pargen/Controllo_Dati.h"

namespace tessora {

namespace fuzz {

namespace {
// Reads four consecutive text fields, starting at index first, as the four bytes of an address. A
// text that does not convert falls back to the field's own default. The cast keeps the low eight
// bits, so a 300 becomes 44; the image build has to arrive at the same byte for the records to
// compare equal.
Address Address_Of(const ParGen_Values& w, int first) {
  Address a{};
  for (int i = 0; i < 4; ++i) {
    const ParGen_Text_Field& f = kParGen_Text_Fields[first + i];
    a[i] = static_cast<uint8_t>(Text_To_Int(w.*f.Field, Text_To_Int(f.Default, 0)));
  }
  return a;
}

// Same fallback as Address_Of, but the number stays at full width; a caller with a narrower field
// does the cut itself.
int32_t Number_Of(const ParGen_Values& w, int index) {
  const ParGen_Text_Field& f = kParGen_Text_Fields[index];
  return Text_To_Int(w.*f.Field, Text_To_Int(f.Default, 0));
}

// What the record holds for a gateway whose switch is off, whatever the four gateway texts say.
constexpr Address kNo_Gateway{255, 255, 255, 255};
}  // namespace

// Works out, from the window's values alone, the record the image build should produce. It starts
// from the defaults because First_Difference compares whole records, so fields that no text sets
// must match too.
Device_Parameters Image_Record_Of(const ParGen_Values& w) {
  Device_Parameters p;
  Set_Default_Parameters(p);
  // Cleared by the build whenever it overlays a ParGen.xml.
  p.Field_58 = 0;
  p.Field_96 = 0;
  p.Field_97 = 0;
  p.Field_99 = 0;
  p.Field_132 = 0;
  // Indices into kParGen_Text_Fields.
  p.EtherNetIP_IP = Address_Of(w, 0);
  p.EtherNetIP_SM = Address_Of(w, 4);
  p.EtherNetIP_GAT = w.CB_EN_GAT ? Address_Of(w, 8) : kNo_Gateway;
  p.EtherNetIP_NB_Input = Number_Of(w, 13);
  p.EtherNetIP_NB_Output = Number_Of(w, 14);
  // The port keeps its low 16 bits: 70000 gives 4464.
  p.Modbus_TCP_Slave_Port = static_cast<uint16_t>(Number_Of(w, 15));
  p.Modbus_TCP_Slave_Port_Copy = p.Modbus_TCP_Slave_Port;
  p.Modbus_TCP_Slave_IP = Address_Of(w, 16);
  p.Modbus_TCP_Slave_SM = Address_Of(w, 20);
  p.Modbus_TCP_Slave_GAT = w.CB_En_GAT_Modbus_TCP_Slave ? Address_Of(w, 24) : kNo_Gateway;
  return p;
}

// Meant only for values that passed Controllo_Dati: it demands the number as typed, where
// Image_Record_Of accepts defaults and cut values.
void Check_Accepted_Values_In_Record(const ParGen_Values& w, const Device_Parameters& p) {
  // The record's value arrives as int64_t, so no field is narrowed before the comparison. With -1
  // as fallback, an unreadable text can't match an address byte or a port, which are unsigned; a
  // text of 300 against a stored 44 fails as well.
  auto exact = [&](int index, int64_t in_record) {
    const ParGen_Text_Field& f = kParGen_Text_Fields[index];
    Check(Text_To_Int(w.*f.Field, -1) == in_record, std::string("the rules accept ") + f.Element + " = " +
                                                          Quoted(w.*f.Field) + " but the image holds " +
                                                          std::to_string(in_record));
  };
  for (int i = 0; i < 4; ++i) {
    exact(i, p.EtherNetIP_IP[i]);
    exact(4 + i, p.EtherNetIP_SM[i]);
    // With the switch off the record holds kNo_Gateway, so the texts have nothing to match.
    if (w.CB_EN_GAT) exact(8 + i, p.EtherNetIP_GAT[i]);
    exact(16 + i, p.Modbus_TCP_Slave_IP[i]);
    exact(20 + i, p.Modbus_TCP_Slave_SM[i]);
    if (w.CB_En_GAT_Modbus_TCP_Slave) exact(24 + i, p.Modbus_TCP_Slave_GAT[i]);
  }
  exact(13, p.EtherNetIP_NB_Input);
  exact(14, p.EtherNetIP_NB_Output);
  exact(15, p.Modbus_TCP_Slave_Port);
}

// Returns an empty text exactly when the records are equal; otherwise describes the first
// differing field in the order listed below.
std::string First_Difference(const Device_Parameters& expected, const Device_Parameters& got) {
  if (expected == got) return "";
  auto dotted = [](const char* name, const Address& e, const Address& g) {
    return e == g ? std::string() : std::string(name) + " " + Dotted(g) + ", expected " + Dotted(e);
  };
  auto number = [](const char* name, int64_t e, int64_t g) {
    return e == g ? std::string() : std::string(name) + " " + std::to_string(g) + ", expected " + std::to_string(e);
  };
  for (const std::string& d :
       {dotted("EtherNetIP_IP", expected.EtherNetIP_IP, got.EtherNetIP_IP),
        dotted("EtherNetIP_SM", expected.EtherNetIP_SM, got.EtherNetIP_SM),
        dotted("EtherNetIP_GAT", expected.EtherNetIP_GAT, got.EtherNetIP_GAT),
        number("EtherNetIP_NB_Input", expected.EtherNetIP_NB_Input, got.EtherNetIP_NB_Input),
        number("EtherNetIP_NB_Output", expected.EtherNetIP_NB_Output, got.EtherNetIP_NB_Output),
        number("Modbus_TCP_Slave_Port", expected.Modbus_TCP_Slave_Port, got.Modbus_TCP_Slave_Port),
        number("Modbus_TCP_Slave_Port_Copy", expected.Modbus_TCP_Slave_Port_Copy, got.Modbus_TCP_Slave_Port_Copy),
        dotted("Modbus_TCP_Slave_IP", expected.Modbus_TCP_Slave_IP, got.Modbus_TCP_Slave_IP),
        dotted("Modbus_TCP_Slave_SM", expected.Modbus_TCP_Slave_SM, got.Modbus_TCP_Slave_SM),
        dotted("Modbus_TCP_Slave_GAT", expected.Modbus_TCP_Slave_GAT, got.Modbus_TCP_Slave_GAT)})
    if (!d.empty()) return d;
  // Reached when the records differ but every field listed above agrees, for example in Field_58.
  return "a field the file does not set";
}

}  // namespace fuzz

namespace {

// Record and Image count only while Error is empty.
struct Build_Outcome {
  std::optional<std::string> Error;
  Device_Parameters Record;
  Device_Image Image{};
};

// Turns a refused file into a value, so that both readers' verdicts can be compared. Any other
// exception passes through and ends the run.
Build_Outcome Build(const std::string& path) {
  Build_Outcome out;
  try {
    Build_Device_Image(out.Record, out.Image, path);
  } catch (const Xml_File_Error& e) {
    out.Error = e.what();
  }
  return out;
}

}  // namespace

int Fuzz_ParGen(const uint8_t* data, size_t size) {
  const std::string folder = fuzz::Scratch_Subfolder("pargen");
  const std::string path = folder + "/ParGen.xml";
  fuzz::Write_File(path, fuzz::As_Text(data, size));

  // Stays empty when the window's reader refuses the file.
  std::optional<ParGen_Values> window;
  std::string window_error;
  try {
    window = Read_ParGen_File(path);
  } catch (const Xml_File_Error& e) {
    window_error = e.what();
  }
  const Build_Outcome built = Build(path);
  // Thrown directly, since an argument of Check is evaluated even when the check holds, and
  // *built.Error may only be read when there is an error.
  if (window && built.Error) throw fuzz::Property_Failure("the image build refuses a file the window reads: " + *built.Error);
  if (!window && !built.Error)
    throw fuzz::Property_Failure("the image build reads a file the window refuses: " + window_error);
  // The readers agree by now, so an empty window means that both refused.
  if (!window) {
    fuzz::Check(!window_error.empty(), "a refused file without a reason");
    return 0;
  }

  fuzz::Check(window->E_PORT == kEtherNetIP_Port_Text, "the window shows the port " + fuzz::Quoted(window->E_PORT));
  const std::string difference = fuzz::First_Difference(fuzz::Image_Record_Of(*window), built.Record);
  fuzz::Check(difference.empty(), "the readers disagree: the image build reads " + difference);
  fuzz::Check(Image_Is_Consistent(built.Image) && Decode_Image(built.Image) == built.Record,
              "the built image does not hold its record and checksum");

  // Saving what the window shows (ParGen_To_Xml is what Write_ParGen_File
  // writes) reads back as the same values and builds the same image.
  const std::string saved = folder + "/Saved.xml";
  fuzz::Write_File(saved, ParGen_To_Xml(*window));
  // Not guarded: a refusal of the saved file is itself a failure and ends the run.
  const ParGen_Values reread = Read_ParGen_File(saved);
  for (const ParGen_Text_Field& f : kParGen_Text_Fields)
    fuzz::Check(reread.*f.Field == (*window).*f.Field, std::string("saved and read back: ") + f.Element + " was " +
                                                         fuzz::Quoted((*window).*f.Field) + ", reads back as " +
                                                         fuzz::Quoted(reread.*f.Field));
  // The texts were compared one by one above to name the culprit; this catches what is left.
  fuzz::Check(reread == *window, "saved and read back: a gateway switch changed");
  const Build_Outcome rebuilt = Build(saved);
  fuzz::Check(!rebuilt.Error && rebuilt.Image == built.Image, "the saved file builds another image");

  // What the rules let through reaches the image without being cut.
  const Controllo_Result rules = Controllo_Dati(*window);
  fuzz::Check(rules.Rule >= -1 && rules.Rule < kParGen_Rule_Count, "rule index out of range");
  // Values the rules reject can still build an image, with defaults or cut numbers in it, so the
  // exact comparison applies only when they pass.
  if (rules.Ok()) fuzz::Check_Accepted_Values_In_Record(*window, built.Record);
  return 0;
}

}  // namespace tessora
