#pragma once
// What Update Device says before the write: which device the updater will
// talk to and what it will get (the summary of the options page), which
// pieces of the update are missing, how far the ping is, and the last runs of
// the configuration's update history. Composes lines of text from the text
// table; the window only shows them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Added_Texts.h"
#include "image/Device_Image.h"
#include "update/List_Identity.h"
#include "update/Update_History.h"

namespace tessora {

class Device_Finder;
class Text_Table;

// Replaces %1 .. %9 in `text` by args[0] .. args[8], in one pass (a value
// holding "%2" stays as it is). A placeholder without its value stays.
std::string Fill(const std::string& text, const std::vector<std::string>& args);

// The configuration as bin/bank.bin carries it.
struct Image_Facts {
  Device_Parameters Parameters;
  uint32_t Checksum = 0;  // stored at 2044
};
// Reads Project_Path/bin/bank.bin; nullopt with `error` when it is missing,
// not a regular file or not 2048 bytes long.
std::optional<Image_Facts> Read_Image_Facts(const std::string& Project_Path, std::string& error);

// The firmware file as the updater would get it.
struct Firmware_Facts {
  std::string Name;  // file name without its folder
  uint64_t Size = 0;
  std::string Sha256;  // 64 hex digits
};
// Reads Master_Path/sim40125.sim; nullopt with `error` when it cannot be read.
std::optional<Firmware_Facts> Read_Firmware_Facts(const std::string& Master_Path, std::string& error);

// Asks `address` alone for its identity (ListIdentity by unicast, listening
// window_ms); only an answer from that address counts. Nullopt when none
// came. Throws Network_Error as the finder does.
std::optional<Identity> Ask_Device_Identity(Device_Finder& finder, uint32_t address, int window_ms,
                                            const std::function<void()>& idle = {});

// Everything the summary tells.
struct Update_Summary {
  std::string Address;  // the pinged address, canonical
  enum class Device_State { Asking, Answered, Silent } Device = Device_State::Asking;
  Identity Device_Id;  // when Answered
  std::optional<Image_Facts> Image;
  std::string Image_Error;
  bool Firmware_Ticked = false;
  std::optional<Firmware_Facts> Firmware;
  std::string Firmware_Error;
};

// The summary, one line each: the address, the device there, the new
// EtherNet/IP address with mask and gateway, its I/O sizes, the new Modbus TCP
// address and port, the image's checksum, and while Firmware is ticked the
// firmware file's name, size and the first 12 hex digits of its SHA-256.
std::vector<std::string> Summary_Lines(const Update_Summary& summary, const Text_Table& texts);

// A piece the update needs that is not there.
struct Missing_Piece {
  enum class Kind { Updater, Firmware, Wine } What;
  std::string Where;         // the path it belongs at (Wine: where it is looked for)
  std::string Guide_Anchor;  // the user guide's section about it
};

struct Update_Pieces {
  std::string Updater_File;   // the updater's path
  std::string Firmware_File;  // the firmware file's path
  bool Firmware_Ticked = true;
  std::string Path_List;      // PATH, where wine is looked for
};

// The pieces a press of Execute would miss, in this order: the updater, the
// firmware file (only while Firmware is ticked; a file that is empty counts
// as missing, as for Execute), Wine (only for an updater that is a Windows
// program).
std::vector<Missing_Piece> Find_Missing_Pieces(const Update_Pieces& pieces);

// The piece in words, with where it belongs.
std::string Missing_Piece_Text(const Missing_Piece& piece, const Text_Table& texts);

// The user guide beside an installed or a portable program (share/doc/tessora/docs,
// docs beside the program or beside its folder); "" when there is none.
std::string User_Guide_File(const std::string& program_folder);

// "Pinging 10.0.0.5 ... 3/25": the attempt under way and the most attempts
// the ping makes within its limits.
std::string Ping_Progress_Text(const Text_Table& texts, const std::string& host, int attempt, int attempts);

// One run of the history in a line: start time, address, what was written,
// the result and, when the record carries one, the check at the new address.
struct History_Run {
  Update_Record Record;
  std::optional<bool> Verified;  // the record's "verify" object: true when everything answered
};

// The runs of the history file with their "verify" objects; damaged lines
// are counted, not listed. Nullopt with `error` when the file cannot be read.
struct History_View {
  std::vector<History_Run> Runs;  // in the file's order
  int Damaged = 0;
};
std::optional<History_View> Read_History_View(const std::string& Project_Path, std::string& error);

// What the check after the write says for the list: true when every
// question was answered at the new addresses, false when not (or stopped or
// failed), nothing when no check ran or the new subnet could not be reached.
std::optional<bool> Verify_Outcome(const std::optional<Verify_Record>& verify);

// The last `count` runs, newest first, one line each, after a heading; a
// line for the damaged lines when there are any; "no runs yet" for none.
std::vector<std::string> History_Lines(const History_View& view, const Text_Table& texts, size_t count);

}  // namespace tessora
