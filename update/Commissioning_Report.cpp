/*
 * Gathers the facts of a configuration folder and turns them into an XHTML page in two separate
 * stages. Gather_Commissioning_Data does the reading and fills a Commissioning_Data;
 * Commissioning_Report_Html then formats that struct with the captions of a Text_Table. A folder
 * without a saved ParGen.xml ends the gathering, while an unreadable image or history is recorded
 * in the struct and becomes a note on the page. Each history line is parsed twice, once into an
 * Update_Record and once as plain JSON for the device and the check. Page collects the output, and
 * values from outside reach it through Element, which escapes them.
 */
#include "update/Commissioning_Report.h"

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/Added_Texts.h"
#include "base/Product.h"
#include "base/Read_File.h"
#include "base/Sha256.h"
#include "base/Text_Table.h"
#include "base/Utf8.h"
#include "base/Version.h"
#include "base/Workspace_State.h"
#include "image/Device_Image.h"
#include "update/List_Identity.h"
#include "update/Converter_Check.h"

namespace tessora {

namespace {

using json = nlohmann::json;

// Window texts the page reuses, so that it reads as the windows do.
enum : int {
  // These numbers are passed to texts[i] as they stand, so a wrong one shows another caption
  // without any error.
  kT_EtherNetIP = 404, kT_EIP_IP = 405, kT_EIP_SM = 406, kT_EIP_GAT = 407, kT_EIP_Port = 408,
  kT_EIP_In = 409, kT_EIP_Out = 410,
  kT_Modbus = 499, kT_MB_IP = 500, kT_MB_SM = 501, kT_MB_GAT = 502, kT_MB_Port = 503,
  kT_Firmware = 1707, kT_Read_Firmware = 1708, kT_Configuration = 1709, kT_Read_Configuration = 1710,
  kT_Address = 1718, kT_Revision = 1720, kT_Serial = 1721, kT_Interface = 1730, kT_Result = 1731,
  kT_No_ParGen = 2434, kT_None = 2436, kT_Checksum = 2441, kT_Port_Copy = 2446,
};

// Text i without the blanks and the colon some captions carry at their ends.
std::string T(const Text_Table& texts, int i) {
  // A copy is trimmed, so the table keeps its text. " Port : " first loses its trailing blanks and
  // colon in any mixture, then its leading blank, and becomes "Port".
  std::string s = texts[i];
  while (!s.empty() && (s.back() == ' ' || s.back() == ':')) s.pop_back();
  // A text of blanks and colons alone is empty by now and gives npos; substr would throw on that
  // position, hence the separate empty result.
  const size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

std::string Hex32(uint32_t v) {
  // The prefix, eight digits and the closing zero take 11 of the 16 bytes. 0x1A2B is written as
  // 0x00001A2B.
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

std::string Dotted4(const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
  return a + "." + b + "." + c + "." + d;
}

std::string Local_Time_Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r writes into this function's own struct, where localtime would use storage shared
  // with other callers.
  localtime_r(&now, &local);
  // A time such as "2026-12-18 12:30:05 +0100" needs 25 characters and the closing zero. A longer
  // format must still fit, because strftime leaves the buffer undefined when it does not.
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &local);
  return buf;
}

std::string Login_Name() {
  struct passwd pw {};
  struct passwd* found = nullptr;
  // getpwuid_r puts the strings of the entry in this buffer and pw_name points into it. The
  // returned std::string copies the name before the buffer goes.
  std::vector<char> buf(16384);
  // A user without an entry also yields 0, with `found` left null, so the return code alone does
  // not prove that there is a name.
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  // Used when the user database has no name to offer. A variable that is set but empty is passed
  // over, and the numeric user id below is the last resort.
  for (const char* name : {"LOGNAME", "USER"})
    if (const char* v = std::getenv(name); v && *v) return v;
  return std::to_string(::geteuid());
}

// A JSON value as a short text: strings as they are, everything else as JSON.
std::string Plain(const json& v) {
  // A plain string is returned without the quotes that dump would add. For the rest, the replace
  // handler matters: the default one throws on a string that is not valid UTF-8.
  if (v.is_string()) return v.get<std::string>();
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The first of `keys` that `object` holds and that is not null.
const json* Member(const json& object, std::initializer_list<const char*> keys) {
  if (!object.is_object()) return nullptr;
  for (const char* k : keys) {
    const auto it = object.find(k);
    // A null member counts as absent, so a later key can still supply the value. The returned
    // pointer leads into `object` and is valid only as long as that object is.
    if (it != object.end() && !it->is_null()) return &*it;
  }
  return nullptr;
}

// An object as "name: value" pairs, nested objects with dotted names, so that
// whatever a check recorded is shown without the page knowing its shape.
void Flatten(const json& v, const std::string& prefix, std::vector<std::string>& out) {
  // {"modbus":{"ok":true,"port":502}} gives "modbus.ok: true" and "modbus.port: 502". An array
  // becomes one entry with its elements separated by blanks, so "ping":[1,2] gives "ping: 1 2".
  // Nulls leave no entry, and a bare value without a prefix stands alone.
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it)
      Flatten(it.value(), prefix.empty() ? it.key() : prefix + "." + it.key(), out);
  } else if (v.is_array()) {
    std::string joined;
    for (const json& e : v) joined += (joined.empty() ? "" : " ") + Plain(e);
    out.push_back(prefix + ": " + joined);
  } else if (!v.is_null()) {
    out.push_back(prefix.empty() ? Plain(v) : prefix + ": " + Plain(v));
  }
}

// Fills the device fields of `run` from the raw line and accepts several spellings of each key,
// the first one present winning. Fields that the line does not hold stay empty, which Device_Text
// relies on.
void Read_Device(const json& line, Report_Run& run) {
  const json* device = Member(line, {"device"});
  if (!device || !device->is_object()) return;
  // A number that fits 32 bits gets the form of Serial_Text, the one Device_Record_Of uses too.
  // The range is tested before get<uint32_t>, which would cut a larger number to its low 32 bits;
  // such a value is shown as the line holds it.
  if (const json* s = Member(*device, {"serial_number", "serial"}))
    run.Serial = s->is_number_unsigned() && s->get<uint64_t>() <= UINT32_MAX ? Serial_Text(s->get<uint32_t>())
                                                                             : Plain(*s);
  if (const json* p = Member(*device, {"product_name", "product", "name"})) run.Product_Name = Plain(*p);
  if (const json* r = Member(*device, {"revision"})) run.Revision = Plain(*r);
}

// The check after the write: in the program's words when the record is one
// this program writes; otherwise whatever the line holds, as it holds it.
std::string Verification_Text(const Report_Run& run, const Text_Table& texts) {
  if (run.Record.Verify) {
    std::string text = Verify_Text(*run.Record.Verify, texts);
    // Verify_Text separates its sentences with line feeds; they become "; " to run on within one
    // table cell. The search goes on from the replaced place, and as the new text holds no line
    // feed the loop ends.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) text.replace(at, 1, "; ");
    return text;
  }
  return run.Verification.empty() ? "-" : run.Verification;
}

void Read_Verification(const json& line, Report_Run& run) {
  const json* verify = Member(line, {"verify", "verification"});
  if (!verify) return;
  std::vector<std::string> pairs;
  // The outcome first, then whatever the check recorded beside it.
  if (const json* result = Member(*verify, {"result"}); result && verify->is_object()) {
    pairs.push_back(Plain(*result));
    // The outcome is removed from a copy, because `line` is const, so that Flatten does not list
    // it again. {"result":"answering","ping":true} becomes "answering; ping: true".
    json rest = *verify;
    rest.erase("result");
    Flatten(rest, "", pairs);
  } else {
    Flatten(*verify, "", pairs);
  }
  for (const std::string& p : pairs) run.Verification += (run.Verification.empty() ? "" : "; ") + p;
}

// --- The page ----------------------------------------------------------------

class Page {
 public:
  // Appends markup unchanged. Text from files or from the system must go through Text or Element
  // instead, or a "<" in it would break the page.
  void Raw(const std::string& s) { out_ += s; }
  void Text(const std::string& s) { out_ += Html_Escaped(s); }
  // <tag attributes>text</tag>, the text escaped; `attributes` are the
  // program's own (never outside text).
  void Element(const char* tag, const std::string& text, const std::string& attributes = {}) {
    out_ += std::string("<") + tag + (attributes.empty() ? "" : " " + attributes) + ">";
    Text(text);
    out_ += std::string("</") + tag + ">";
    // The line break keeps the source readable. The first letter catches h1 and h2 but not th, so
    // table cells stay on the line of their row.
    if (std::string_view(tag) == "p" || tag[0] == 'h') out_ += "\n";
  }
  // Moves the collected page out, so it is meant as the last call on this object.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// The page's style: print-ready on A4 and Letter alike (the printer's paper,
// margins that fit both, widths in per cent), nothing fetched.
constexpr const char* kStyle =
    "@page { margin: 15mm 12mm; }\n"
    "body { font-family: 'DejaVu Sans', Arial, sans-serif; font-size: 10pt; color: #000; background: #fff; }\n"
    "h1 { font-size: 16pt; margin: 0 0 6pt 0; }\n"
    "h2 { font-size: 12pt; margin: 12pt 0 4pt 0; }\n"
    "table { border-collapse: collapse; width: 100%; }\n"
    "th, td { border: 1px solid #888; padding: 2pt 4pt; text-align: left; vertical-align: top; }\n"
    "th { background: #eee; }\n"
    "tr { page-break-inside: avoid; }\n"
    ".hash { font-family: 'DejaVu Sans Mono', monospace; font-size: 8pt; word-break: break-all; }\n"
    ".note { font-style: italic; }\n";

// One line of the parameter table. Group and Label are text numbers for T, and Key becomes part of
// the ids "typed-..." and "image-...", so it has to be unique among the rows.
struct Parameter_Row {
  int Group;
  int Label;
  const char* Key;
  std::string Typed;
  std::string Image;
};

// Pairs what was typed with what the image built from it holds. The typed side is the text of the
// input fields, unconverted, so it can be shown even when no image could be built.
std::vector<Parameter_Row> Parameter_Rows(const Commissioning_Data& d, const Text_Table& texts) {
  const ParGen_Values& v = d.Typed;
  const bool built = d.Checked.Built();
  const Device_Parameters& p = d.Checked.Parameters;
  const Address none{255, 255, 255, 255};
  const std::string none_text = T(texts, kT_None);
  // Without a built image the decoded parameters mean nothing, so every cell that goes through
  // here shows "-" instead of a value.
  auto image = [built](const std::string& s) { return built ? s : std::string("-"); };
  auto gateway = [&](const Address& a) { return image(a == none ? none_text : Dotted(a)); };
  return {
      {kT_EtherNetIP, kT_EIP_IP, "eip.ip", Dotted4(v.E_IP1, v.E_IP2, v.E_IP3, v.E_IP4), image(Dotted(p.EtherNetIP_IP))},
      {kT_EtherNetIP, kT_EIP_SM, "eip.mask", Dotted4(v.E_SM1, v.E_SM2, v.E_SM3, v.E_SM4),
       image(Dotted(p.EtherNetIP_SM))},
      {kT_EtherNetIP, kT_EIP_GAT, "eip.gateway",
       v.CB_EN_GAT ? Dotted4(v.E_GAT1, v.E_GAT2, v.E_GAT3, v.E_GAT4) : none_text, gateway(p.EtherNetIP_GAT)},
      // The EtherNet/IP port is the device's own; the image has no place for it.
      {kT_EtherNetIP, kT_EIP_Port, "eip.port", v.E_PORT, "-"},
      {kT_EtherNetIP, kT_EIP_In, "eip.in", v.E_NB_Input, image(std::to_string(p.EtherNetIP_NB_Input))},
      {kT_EtherNetIP, kT_EIP_Out, "eip.out", v.E_NB_Output, image(std::to_string(p.EtherNetIP_NB_Output))},
      {kT_Modbus, kT_MB_IP, "mb.ip",
       Dotted4(v.E_IP1_Modbus_TCP_Slave, v.E_IP2_Modbus_TCP_Slave, v.E_IP3_Modbus_TCP_Slave, v.E_IP4_Modbus_TCP_Slave),
       image(Dotted(p.Modbus_TCP_Slave_IP))},
      {kT_Modbus, kT_MB_SM, "mb.mask",
       Dotted4(v.E_SM1_Modbus_TCP_Slave, v.E_SM2_Modbus_TCP_Slave, v.E_SM3_Modbus_TCP_Slave, v.E_SM4_Modbus_TCP_Slave),
       image(Dotted(p.Modbus_TCP_Slave_SM))},
      {kT_Modbus, kT_MB_GAT, "mb.gateway",
       v.CB_En_GAT_Modbus_TCP_Slave ? Dotted4(v.E_GAT1_Modbus_TCP_Slave, v.E_GAT2_Modbus_TCP_Slave,
                                               v.E_GAT3_Modbus_TCP_Slave, v.E_GAT4_Modbus_TCP_Slave)
                                     : none_text,
       gateway(p.Modbus_TCP_Slave_GAT)},
      {kT_Modbus, kT_MB_Port, "mb.port", v.E_Port_Modbus_TCP_Slave, image(std::to_string(p.Modbus_TCP_Slave_Port))},
      {kT_Modbus, kT_Port_Copy, "mb.port_copy", "-", image(std::to_string(p.Modbus_TCP_Slave_Port_Copy))},
  };
}

// How a run ended, in the words of Update Device's result box.
std::string Result_Text(const Update_Record& r, const Text_Table& texts) {
  // Trims blanks but keeps a closing colon, unlike T, because a status number or a reason may
  // follow the sentence.
  auto sentence = [&texts](int i) {
    std::string s = texts[i];
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  const std::string status = r.Status ? std::to_string(*r.Status) : "?";
  // An empty optional does not equal 0, so a run recorded as exited without a status is reported
  // as failed, with "?" for the number.
  if (r.End == "exited") return r.Status == 0 ? sentence(kText_Update_Succeeded) : sentence(kText_Update_Failed_Status) + " " + status;
  if (r.End == "signal") return sentence(kText_Update_Failed_Signal) + " " + status;
  if (r.End == "time-out") return sentence(kText_Update_Timed_Out);
  if (r.End == "stopped") return sentence(kText_Update_Stopped);
  if (r.End == "not-started") {
    // Reason and detail are optional additions: with both present the text reads "sentence reason
    // (detail)".
    std::string s = sentence(kText_Updater_Not_Started);
    if (!r.Reason.empty()) s += " " + r.Reason;
    if (!r.Detail.empty()) s += " (" + r.Detail + ")";
    return s;
  }
  // An ending with no sentence here is shown by its recorded word, so the run does not appear
  // without a result.
  return r.End;
}

std::string Operations_Text(const Updater_Choices& c, const Text_Table& texts) {
  std::string s;
  // Puts the comma before each operation except the first, so the list needs no trimming. The
  // order of the calls below is the order on the page, and a run with nothing chosen shows "-".
  auto add = [&](bool on, int i) {
    if (on) s += (s.empty() ? "" : ", ") + T(texts, i);
  };
  add(c.Firmware_Write, kT_Firmware);
  add(c.Firmware_Read, kT_Read_Firmware);
  add(c.Configuration_Write, kT_Configuration);
  add(c.Configuration_Read, kT_Read_Configuration);
  return s.empty() ? "-" : s;
}

std::string Device_Text(const Report_Run& run, const Text_Table& texts) {
  if (run.Serial.empty() && run.Product_Name.empty() && run.Revision.empty()) return "-";
  // A device known by its revision or serial number alone keeps "-" in the place of the name, so
  // the following parts still start with a comma.
  std::string s = run.Product_Name.empty() ? "-" : run.Product_Name;
  if (!run.Revision.empty()) s += ", " + T(texts, kT_Revision) + " " + run.Revision;
  if (!run.Serial.empty()) s += ", " + T(texts, kT_Serial) + " " + run.Serial;
  return s;
}

std::string Seconds(int64_t ms) {
  // Gives tenths of a second, cut and not rounded: 12345 ms is 12 whole seconds and 345 / 100 = 3,
  // so "12.3".
  return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100);
}

}  // namespace

std::string Html_Escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    const size_t len = Utf8_Decode(text, i, cp);
    // A length of 0 marks a byte that starts no valid character. Just that byte is replaced and
    // decoding resumes at the next one, so later good text survives; without the step forward the
    // loop would not end.
    if (len == 0) {
      Append_Utf8(out, 0xFFFD);
      ++i;
      continue;
    }
    // XML 1.0 carries tab, line feed and carriage return of the controls,
    // and no U+FFFE or U+FFFF.
    const bool forbidden = (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF;
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // A permitted character is copied with its original bytes, while a forbidden control such
        // as 0x01 becomes U+FFFD.
        if (forbidden) Append_Utf8(out, 0xFFFD);
        else out.append(text, i, len);
    }
    i += len;
  }
  return out;
}

std::string Report_Language_Code(const std::string& language_name) {
  // Names are compared byte for byte, so capitals and accents count: "deutsch" is not found and
  // falls back to "en".
  static const std::pair<const char*, const char*> kCodes[] = {
      {"Deutsch", "de"}, {"Español", "es"}, {"Français", "fr"}, {"Italiano", "it"}, {"Polski", "pl"}, {"English", "en"},
  };
  for (const auto& [name, code] : kCodes)
    if (language_name == name) return code;
  return "en";
}

std::vector<Report_Run> Report_Runs(const std::string& history_bytes, int& skipped) {
  // The history's own reader decides which lines are records, so that the
  // report and tessora-cli history skip the same lines.
  skipped = 0;
  std::vector<Report_Run> runs;
  std::istringstream in(history_bytes);
  std::string line;
  while (std::getline(in, line)) {
    // An empty line is passed over without being counted, so `skipped` tells of damaged lines
    // alone.
    if (line.empty()) continue;
    std::optional<Update_Record> record = Parse_History_Line(line);
    if (!record) {
      ++skipped;
      continue;
    }
    Report_Run run;
    run.Record = std::move(*record);
    // Parsed without exceptions: a failure yields a discarded value, which is no object, and both
    // readers below then leave the run's texts empty.
    const json j = json::parse(line, nullptr, false);
    Read_Device(j, run);
    Read_Verification(j, run);
    runs.push_back(std::move(run));
  }
  // Turns the order of the file round, so the last line comes first. The start times are not
  // compared.
  std::reverse(runs.begin(), runs.end());
  return runs;
}

std::optional<Commissioning_Data> Gather_Commissioning_Data(const std::string& folder,
                                                            const std::string& firmware_file,
                                                            const Text_Table& texts, std::string& error) {
  const std::string pargen = Join_Path(folder, kParGen_File_Name);
  std::optional<ParGen_Values> typed = Read_Saved_ParGen_File(pargen);
  if (!typed) {
    error = T(texts, kT_No_ParGen);
    return std::nullopt;
  }
  Commissioning_Data d;
  // Trailing slashes are dropped first, since the last part would otherwise be empty:
  // "/plants/line1/" gives "line1".
  std::string name = folder;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const size_t slash = name.rfind('/');
  d.Configuration = slash == std::string::npos ? name : name.substr(slash + 1);
  d.Version = kSW_Version;
  d.Made = Local_Time_Now();
  d.Login = Login_Name();
  d.Typed = *typed;
  d.Checked = Build_Checked_Image(pargen);
  if (!d.Checked.Built()) d.Refusal = Refusal_Text(d.Checked, texts);

  std::string bank;
  try {
    if (Read_Regular_File(Image_File_Path(folder), bank, 1u << 20) == File_Read::Missing) {
      d.Bank = Report_Bank::Missing;
    } else {
      d.Bank_Sha256 = Sha256_Hex(bank);
      Device_Image image{};
      // The checksum needs an image of fixed size, so a shorter file is filled up with zeros and a
      // longer one cut. The SHA-256 above covers the file's bytes as they were read.
      std::copy_n(bank.begin(), std::min(bank.size(), image.size()), image.begin());
      d.Bank_Checksum = Stored_Image_Checksum(image);
      // The sizes are compared before the bytes, because this form of std::equal would read past
      // the end of a shorter file. When no image could be built there is nothing to match, and the
      // bank counts as differing.
      const bool same = d.Checked.Built() && bank.size() == d.Checked.Image.size() &&
                        std::equal(d.Checked.Image.begin(), d.Checked.Image.end(),
                                   reinterpret_cast<const uint8_t*>(bank.data()));
      d.Bank = same ? Report_Bank::Matches : Report_Bank::Differs;
    }
  } catch (const File_Read_Error& e) {
    // An unreadable bank does not end the gathering; the page shows the reason and the other facts
    // are still collected.
    d.Bank = Report_Bank::Unreadable;
    d.Bank_Error = e.Reason;
  }

  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare file name is kept whole.
  d.Firmware_Name = firmware_file.substr(firmware_file.rfind('/') + 1);
  std::string firmware_error;
  // An empty path is not hashed, and the missing value makes the page print its no-firmware note.
  // The error text stays here; the note names the file instead.
  if (!firmware_file.empty()) d.Firmware_Sha256 = Sha256_Of_File(firmware_file, firmware_error);

  std::string history;
  try {
    // A missing history is no error: Runs and History_Error both stay empty, and the page says
    // that there are no runs.
    if (Read_Regular_File(History_File(folder), history, 64u << 20) != File_Read::Missing)
      d.Runs = Report_Runs(history, d.Skipped_Lines);
  } catch (const File_Read_Error& e) {
    d.History_Error = e.what();
  }
  return d;
}

// Writes the sections in fixed order from `d` alone, so the same data and texts give the same
// page. Elements that are opened with Raw must be closed with Raw in the same order, as Page does
// not track them.
std::string Commissioning_Report_Html(const Commissioning_Data& d, const Text_Table& texts, const std::string& lang) {
  Page page;
  // Escaped here because the code is joined into the html tag with Raw, where Element's escaping
  // does not reach.
  const std::string code = Html_Escaped(lang.empty() ? "en" : lang);
  page.Raw("<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"" + code + "\" xml:lang=\"" + code +
           "\">\n<head>\n<meta charset=\"utf-8\"/>\n");
  page.Element("title", T(texts, kText_Report_Title) + " - " + d.Configuration);
  page.Raw("\n<style type=\"text/css\">\n");
  page.Raw(kStyle);
  page.Raw("</style>\n</head>\n<body>\n");
  page.Element("h1", T(texts, kText_Report_Title));
  page.Raw("<table class=\"facts\">\n");
  // Writes one captioned row; `id` goes into the attribute unescaped and must therefore be a
  // literal of this program.
  auto fact = [&](int label, const char* id, const std::string& value) {
    page.Raw("<tr>");
    page.Element("th", T(texts, label), "style=\"width: 30%\"");
    page.Element("td", value, std::string("id=\"") + id + "\"");
    page.Raw("</tr>\n");
  };
  fact(kT_Configuration, "configuration", d.Configuration);
  fact(kText_Report_Version, "version", d.Version);
  fact(kText_Report_Made, "made", d.Made);
  fact(kText_Report_Login, "login", d.Login);
  page.Raw("</table>\n");

  page.Element("h2", T(texts, kText_Report_Parameters));
  page.Raw("<table class=\"parameters\">\n<tr>");
  page.Element("th", T(texts, kT_Interface));
  page.Element("th", T(texts, kText_Report_Parameters));
  page.Element("th", T(texts, kText_Report_Typed));
  page.Element("th", T(texts, kText_Report_In_Image));
  page.Raw("</tr>\n");
  for (const Parameter_Row& row : Parameter_Rows(d, texts)) {
    page.Raw("<tr>");
    page.Element("td", T(texts, row.Group));
    page.Element("td", T(texts, row.Label));
    page.Element("td", row.Typed, std::string("id=\"typed-") + row.Key + "\"");
    page.Element("td", row.Image, std::string("id=\"image-") + row.Key + "\"");
    page.Raw("</tr>\n");
  }
  page.Raw("</table>\n");
  // Explains the "-" entries in the image column when the typed values were refused.
  if (!d.Refusal.empty()) page.Element("p", d.Refusal, "class=\"note\" id=\"image-refused\"");

  page.Element("h2", T(texts, kText_Report_Image));
  page.Raw("\n<table class=\"image\">\n<tr>");
  // Checksum and hash are shown only when the file was read. Otherwise the field's initial 0 would
  // appear as 0x00000000 and look like a real checksum.
  const bool bank = d.Bank == Report_Bank::Matches || d.Bank == Report_Bank::Differs;
  page.Element("th", T(texts, kT_Checksum), "style=\"width: 30%\"");
  page.Element("td", bank ? Hex32(d.Bank_Checksum) : "-", "id=\"image-checksum\"");
  page.Raw("</tr>\n<tr>");
  page.Element("th", "SHA-256");
  page.Element("td", bank ? d.Bank_Sha256 : "-", "class=\"hash\" id=\"image-sha256\"");
  page.Raw("</tr>\n</table>\n");
  // A matching bank needs no remark; the other states each add one note under the table, with the
  // same id.
  switch (d.Bank) {
    case Report_Bank::Matches: break;
    case Report_Bank::Missing: page.Element("p", T(texts, kText_Report_No_Image), "class=\"note\" id=\"image-note\""); break;
    case Report_Bank::Differs:
      page.Element("p", T(texts, kText_Report_Image_Differs), "class=\"note\" id=\"image-note\"");
      break;
    case Report_Bank::Unreadable:
      page.Element("p", T(texts, kText_Report_Image_Unreadable) + ": " + d.Bank_Error, "class=\"note\" id=\"image-note\"");
      break;
  }

  page.Element("h2", T(texts, kText_Report_Firmware));
  page.Raw("\n<table class=\"firmware\">\n<tr>");
  page.Element("th", T(texts, kText_Report_Firmware), "style=\"width: 30%\"");
  page.Element("td", d.Firmware_Name.empty() ? "-" : d.Firmware_Name, "id=\"firmware-file\"");
  page.Raw("</tr>\n<tr>");
  page.Element("th", "SHA-256");
  page.Element("td", d.Firmware_Sha256 ? *d.Firmware_Sha256 : "-", "class=\"hash\" id=\"firmware-sha256\"");
  page.Raw("</tr>\n</table>\n");
  if (!d.Firmware_Sha256)
    page.Element("p", T(texts, kText_Report_No_Firmware) + ": " + d.Firmware_Name, "class=\"note\" id=\"firmware-note\"");

  page.Element("h2", T(texts, kText_Report_History));
  if (!d.History_Error.empty())
    page.Element("p", T(texts, kText_Report_History_Unreadable) + ": " + d.History_Error,
                 "class=\"note\" id=\"history-error\"");
  if (d.Skipped_Lines > 0)
    page.Element("p", T(texts, kText_Report_Skipped) + ": " + std::to_string(d.Skipped_Lines),
                 "class=\"note\" id=\"history-skipped\"");
  // "No runs" is claimed only when the history could be read or does not exist. After a read error
  // the note above already explains the missing table.
  if (d.Runs.empty() && d.History_Error.empty()) {
    page.Element("p", T(texts, kText_Report_No_Runs), "class=\"note\" id=\"history-none\"");
  } else if (!d.Runs.empty()) {
    page.Raw("<table class=\"runs\" id=\"runs\">\n<tr>");
    // The captions stand in the order of the cells written for each run below; a new column needs
    // an entry in both places.
    for (int label : std::initializer_list<int>{kText_Report_Start, kT_Address, kText_Report_Operations, kText_Report_Device, kT_Result,
                                                kText_Report_Verification, kText_Report_Duration})
      page.Element("th", T(texts, label));
    page.Raw("</tr>\n");
    for (const Report_Run& run : d.Runs) {
      const Update_Record& r = run.Record;
      page.Raw("<tr class=\"run\">");
      page.Element("td", r.Start, "class=\"start\"");
      page.Element("td", r.Address, "class=\"address\"");
      page.Element("td", Operations_Text(r.Choices, texts), "class=\"operations\"");
      page.Element("td", Device_Text(run, texts), "class=\"device\"");
      page.Element("td", Result_Text(r, texts), "class=\"result\"");
      page.Element("td", Verification_Text(run, texts), "class=\"verification\"");
      page.Element("td", Seconds(r.Duration_Ms), "class=\"duration\"");
      page.Raw("</tr>\n");
    }
    page.Raw("</table>\n");
  }
  page.Raw("</body>\n</html>\n");
  return page.Take();
}

}  // namespace tessora
