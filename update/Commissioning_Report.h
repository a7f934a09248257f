#pragma once
// The commissioning report: one self-contained page (XHTML, styles inline, no
// scripts, nothing fetched) that a plant keeps as the record of what was
// written into a converter. It names the configuration, this program's
// version, when and by whom it was made, every parameter as typed and as the
// image holds it, the image's and the firmware file's checksums, and the runs
// of the update history, newest first. tessora-cli report writes it; the
// windows save it as HTML or, through Qt's PDF writer, as PDF.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/Checked_Image.h"
#include "pargen/ParGen_File.h"
#include "update/Update_History.h"

namespace tessora {

class Text_Table;

// One run of the update history as the report shows it.
struct Report_Run {
  Update_Record Record;
  // The device the updater talked to (the record's "device" object); empty
  // when the record names none.
  std::string Serial;
  std::string Product_Name;
  std::string Revision;
  // The check of the converter after the write (the record's "verify"
  // object), as "name: value" pairs; empty when the record has none.
  std::string Verification;
};

// How bin/bank.bin stands beside the configuration's own image.
enum class Report_Bank { Missing, Matches, Differs, Unreadable };

// Everything the page shows, gathered before it is written.
struct Commissioning_Data {
  std::string Configuration;  // the configuration's name (its folder's last part)
  std::string Version;        // this program's version
  std::string Made;           // "2026-12-18 12:30:05 +0100", local time
  std::string Login;          // the user's login name
  ParGen_Values Typed;        // ParGen.xml as Set Communication reads it
  Checked_Image Checked;      // the image built from it (Refused when a rule is broken)
  std::string Refusal;        // why no image was built, in the table's language
  Report_Bank Bank = Report_Bank::Missing;
  uint32_t Bank_Checksum = 0;  // of bin/bank.bin, when it could be read
  std::string Bank_Sha256;
  std::string Bank_Error;      // Unreadable: the reason
  std::string Firmware_Name;   // the firmware file's name
  std::optional<std::string> Firmware_Sha256;  // nullopt when there is no such file
  std::vector<Report_Run> Runs;  // newest first
  int Skipped_Lines = 0;         // damaged lines of the history left out
  std::string History_Error;     // the history could not be read: why
};

// Reads the configuration in `folder`: its saved ParGen.xml (none: nullopt
// and `error` in the table's language), the image built from it, bin/bank.bin,
// the firmware file `firmware_file` (its SHA-256 when it is there) and the
// update history. Throws Xml_File_Error when ParGen.xml cannot be read or is
// not well-formed. The date and login name are filled from the system.
std::optional<Commissioning_Data> Gather_Commissioning_Data(const std::string& folder,
                                                            const std::string& firmware_file,
                                                            const Text_Table& texts, std::string& error);

// The runs of the history file's bytes, newest first, with the number of
// lines that could not be read (each is skipped; nothing else is lost).
std::vector<Report_Run> Report_Runs(const std::string& history_bytes, int& skipped);

// The page in the table's language (`lang`: the language's code for the
// page's lang attribute, "en" when empty). Every value is escaped; text that
// is not UTF-8 or holds characters XML cannot carry is written with U+FFFD in
// their place, so the page is always well-formed XHTML.
std::string Commissioning_Report_Html(const Commissioning_Data& data, const Text_Table& texts,
                                      const std::string& lang = "en");

// `text` as XML character data or attribute value: & < > " ' escaped, bytes
// that are not UTF-8 and characters XML 1.0 forbids replaced by U+FFFD.
std::string Html_Escaped(const std::string& text);

// The language code ("de") of a language file's name ("Deutsch"); "en" for
// the built-in English and for names it does not know.
std::string Report_Language_Code(const std::string& language_name);

}  // namespace tessora
