#pragma once
// The update history of a configuration: one JSON object per line in
// <configuration>/update-history.jsonl, one line per press of Execute (or
// run of tessora-cli update), appended and flushed, never rewritten.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Atomic_File.h"
#include "base/Product.h"  // kHistory_File_Name
#include "update/Updater_Command.h"

namespace tessora {

// The updater's (and Wine's) standard output and error, appended run after run.
inline constexpr const char* kUpdate_Log_File_Name = "update.log";

// The device that answered a ListIdentity: ["serial_number"] as printed on
// its label ("0x00C0FFEE"), ["product_name"], ["revision"] ("1.2").
struct Device_Record {
  std::string Serial_Number;
  std::string Product_Name;
  std::string Revision;
  bool operator==(const Device_Record&) const = default;
};

// The check of the converter at its new addresses after a configuration was
// written. Field names of the JSON object in brackets.
struct Verify_Record {
  // ["result"]: "answering" (every question answered), "not-answering" (not
  // all within the wait), "no-interface" (no interface of this computer in a
  // new subnet: the check cannot reach the converter there), "stopped" (ended
  // by the user before all answered), "failed" (the new addresses could not
  // be read; ["detail"] says why).
  std::string Result;
  std::string Detail;         // ["detail"], only when not empty
  int64_t Waited_Ms = 0;      // ["waited_ms"]
  // ["ethernetip"]: {"address", "in_subnet", "list_identity", "ping"}
  std::string EtherNetIP_Address;
  bool EtherNetIP_In_Subnet = false;
  bool List_Identity = false;
  bool Ping = false;
  // ["modbus"]: {"address", "port", "in_subnet", "answers", "outcome"}
  std::string Modbus_Address;
  int Modbus_Port = 0;
  bool Modbus_In_Subnet = false;
  bool Modbus_Answers = false;
  std::string Modbus_Outcome;  // "answers", "refused", "timed out", ...
  // ["device"]: who answered ListIdentity at the new address; null when nobody did.
  std::optional<Device_Record> Device;
};

// One run. Field names of the JSON line in brackets.
struct Update_Record {
  std::string Start;    // ["start"] UTC, ISO 8601, "2026-12-17T10:04:05Z"
  std::string Address;  // ["address"] as handed to the updater
  Updater_Choices Choices;  // ["options"]: firmware, read_firmware, configuration, read_configuration
  std::string Updater;  // ["updater"] "native" or "wine"; "" when it was not known yet
  // ["image"]: {"checksum", "sha256"} of bin/bank.bin as it was handed over; null when there was none.
  std::optional<uint32_t> Image_Checksum;
  std::string Image_Sha256;
  // ["firmware"]: {"file", "sha256"}; null when there was none.
  std::string Firmware_File;
  std::string Firmware_Sha256;
  // ["end"]: {"how": "exited" | "signal" | "time-out" | "stopped" | "not-started", ...}
  std::string End;
  std::optional<int> Status;  // ["end"]["status"]: exit status; ["end"]["signal"] for "signal"
  std::string Reason;         // ["end"]["reason"]: why it was not started (a fixed word)
  std::string Detail;         // ["end"]["detail"]: the file or the system's message
  int64_t Duration_Ms = 0;    // ["duration_ms"]
  // ["device"]: the device at the updater's address before the write; null
  // when it gave no ListIdentity answer (absent in records of older versions).
  std::optional<Device_Record> Device;
  // ["verify"]: the check at the new addresses; null when none was made
  // (absent in records of older versions).
  std::optional<Verify_Record> Verify;
};

std::string History_File(const std::string& Project_Path);

// The record as one line of JSON, without the line end.
std::string History_Line(const Update_Record& record);

// Appends the record as one line (O_APPEND, one write, flushed to disk),
// opened relative to the configuration folder. The history is never followed
// through a link, and a history that is not a regular file or has a second
// hard link is refused. A last line without its line end (cut short) is ended
// first, so the record always starts on a line of its own. On failure the
// result names the file and the reason.
Write_Result Append_History(const std::string& Project_Path, const Update_Record& record);

// One line of the file: the record, or why it could not be read.
struct History_Entry {
  int Line = 0;
  std::optional<Update_Record> Record;
  std::string Error;
};

// Every line of the history, damaged ones included (each on its own, so a
// damaged line hides nothing else). A line is damaged when it is not JSON,
// lacks a field, holds a field of another JSON type, or a number that is not
// a whole number within its range (exit status 0-255, signal 1-127, checksum
// 0-4294967295, duration 0 or more). nullopt with `error` when the file cannot
// be read; an empty list when there is none.
std::optional<std::vector<History_Entry>> Read_History(const std::string& Project_Path, std::string& error);

// One line of the history read as Read_History reads it: the record, or
// nullopt (with `error` when given) for a damaged line.
std::optional<Update_Record> Parse_History_Line(const std::string& line, std::string* error = nullptr);

// "2026-12-17T10:04:05Z" for now.
std::string Utc_Now_Iso8601();

}  // namespace tessora
