/*
 * Gathers facts about a pending update and turns them into lines of text, in two separate steps.
 * The gathering functions look at the image, the firmware file, the network, the PATH or the
 * history and return plain values; an image, firmware file or history that cannot be read becomes
 * an empty optional plus an error text. The composing functions work only on what they are passed
 * and put it into table texts through Fill. A caller therefore stores the gathered facts in an
 * Update_Summary or a History_View before it asks for lines. No state is kept between calls.
 */
#include "update/Update_Summary.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/Device_Finder.h"
#include "base/Install_Layout.h"
#include "base/Product.h"
#include "base/Read_File.h"
#include "base/Sha256.h"
#include "base/Text_Table.h"
#include "base/Workspace_State.h"
#include "update/Find_Probe.h"
#include "update/Updater_Command.h"

namespace tessora {

namespace {

// The text takes 11 bytes with "0x", eight digits and the closing zero, so it fits the buffer.
// Leading zeros stay: 0x1A2B reads "0x00001A2B".
std::string Hex32(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(value));
  return buf;
}

bool Regular_Not_Empty(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// stat follows links, so a link to a regular file counts, while a folder, a device or a dangling
// link does not.
bool Regular(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// A value goes straight into the output and is not scanned again: "%1/%2" with the single value
// "a%2" gives "a%2/%2", where the last part stays because there is no second value. Only one digit
// is read, so "%10" is the first value followed by "0".
std::string Fill(const std::string& text, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const size_t n = static_cast<size_t>(text[i + 1] - '1');
      if (n < args.size()) {
        out += args[n];
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::optional<Image_Facts> Read_Image_Facts(const std::string& Project_Path, std::string& error) {
  const std::string file = Image_File_Path(Project_Path);
  std::string bytes;
  try {
    // The limit lies one byte above the image size, so that a file that is too long can be told
    // from one that fits.
    if (Read_Regular_File(file, bytes, kImage_Size + 1) == File_Read::Missing) {
      error = "\"" + file + "\" does not exist";
      return std::nullopt;
    }
  } catch (const File_Read_Error& e) {
    error = e.what();
    return std::nullopt;
  }
  // The exact size is also what keeps the memcpy below inside bytes: a shorter file would make it
  // read past the end.
  if (bytes.size() != static_cast<size_t>(kImage_Size)) {
    error = "\"" + file + "\" holds " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(kImage_Size);
    return std::nullopt;
  }
  Device_Image image{};
  std::memcpy(image.data(), bytes.data(), kImage_Size);
  return Image_Facts{Decode_Image(image), Stored_Image_Checksum(image)};
}

std::optional<Firmware_Facts> Read_Firmware_Facts(const std::string& Master_Path, std::string& error) {
  const std::string file = Join_Path(Master_Path, kFirmware_File_Name);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "\"" + file + "\" does not exist";
    return std::nullopt;
  }
  const auto hash = Sha256_Of_File(file, error);
  if (!hash) return std::nullopt;
  return Firmware_Facts{kFirmware_File_Name, static_cast<uint64_t>(st.st_size), *hash};
}

std::optional<Identity> Ask_Device_Identity(Device_Finder& finder, uint32_t address, int window_ms,
                                            const std::function<void()>& idle) {
  Find_Request request;
  // With the broadcast off and one unicast address, no other converter on the network is asked.
  request.Broadcast = false;
  request.Unicast = {address};
  request.Window_Ms = window_ms;
  // The sender is compared as well, because an answer from elsewhere must not be shown as the
  // device about to be written. The first match wins.
  for (const Found_Converter& f : Find_Converters(finder, request, idle))
    if (f.Source_Address == address) return f.Id;
  return std::nullopt;
}

std::vector<std::string> Summary_Lines(const Update_Summary& s, const Text_Table& texts) {
  std::vector<std::string> lines;
  lines.push_back(Fill(texts[kText_Summary_Address], {s.Address}));
  std::string device;
  switch (s.Device) {
    case Update_Summary::Device_State::Asking:
      device = texts[kText_Summary_Asking];
      break;
    case Update_Summary::Device_State::Silent:
      device = texts[kText_Summary_No_Answer];
      break;
    case Update_Summary::Device_State::Answered:
      device = Fill(texts[kText_Summary_Identity],
                    {s.Device_Id.Product_Name, Serial_Text(s.Device_Id.Serial_Number), Revision_Text(s.Device_Id)});
      break;
  }
  // The identity is filled in first and then handed over as one value. This works because Fill
  // leaves values alone: a product name holding "%1" comes out unchanged.
  lines.push_back(Fill(texts[kText_Summary_Device], {device}));
  // The number of lines varies: a readable image adds four, a missing one a single line with the
  // reason. With the image and Firmware ticked there are seven lines, with neither there are
  // three.
  if (s.Image) {
    const Device_Parameters& p = s.Image->Parameters;
    lines.push_back(Fill(texts[kText_Summary_EtherNetIP],
                         {Dotted(p.EtherNetIP_IP), Dotted(p.EtherNetIP_SM), Dotted(p.EtherNetIP_GAT)}));
    lines.push_back(Fill(texts[kText_Summary_Sizes],
                         {std::to_string(p.EtherNetIP_NB_Input), std::to_string(p.EtherNetIP_NB_Output)}));
    lines.push_back(
        Fill(texts[kText_Summary_Modbus], {Dotted(p.Modbus_TCP_Slave_IP), std::to_string(p.Modbus_TCP_Slave_Port)}));
    lines.push_back(Fill(texts[kText_Summary_Checksum], {Hex32(s.Image->Checksum)}));
  } else {
    lines.push_back(Fill(texts[kText_Summary_No_Image], {s.Image_Error}));
  }
  if (s.Firmware_Ticked) {
    if (s.Firmware)
      lines.push_back(Fill(texts[kText_Summary_Firmware], {s.Firmware->Name, std::to_string(s.Firmware->Size),
                                                           s.Firmware->Sha256.substr(0, 12)}));
    else
      lines.push_back(Fill(texts[kText_Summary_No_Firmware], {s.Firmware_Error}));
  }
  return lines;
}

std::vector<Missing_Piece> Find_Missing_Pieces(const Update_Pieces& pieces) {
  std::vector<Missing_Piece> missing;
  // Kept for the Wine check below, which needs the updater's first bytes and so makes sense only
  // when the file is there.
  const bool updater = Regular(pieces.Updater_File);
  if (!updater)
    missing.push_back({Missing_Piece::Kind::Updater, pieces.Updater_File,
                       "the-updater-a-windows-program-started-through-wine"});
  // Without the tick the file is not even looked at, so its absence does not hold up a run that
  // writes only the configuration.
  if (pieces.Firmware_Ticked && !Regular_Not_Empty(pieces.Firmware_File))
    missing.push_back({Missing_Piece::Kind::Firmware, pieces.Firmware_File, "where-tessora-keeps-its-files"});
  // A missing updater is reported alone, without a guess about Wine. A native updater never asks
  // for Wine, whatever the PATH holds.
  if (updater && Program_Kind_Of(pieces.Updater_File) == Program_Kind::Windows &&
      Find_On_Path("wine", pieces.Path_List).empty())
    missing.push_back({Missing_Piece::Kind::Wine, "PATH", "the-updater-a-windows-program-started-through-wine"});
  return missing;
}

std::string Missing_Piece_Text(const Missing_Piece& piece, const Text_Table& texts) {
  switch (piece.What) {
    case Missing_Piece::Kind::Updater:
      return Fill(texts[kText_Missing_Updater], {piece.Where});
    case Missing_Piece::Kind::Firmware:
      return Fill(texts[kText_Missing_Firmware], {piece.Where});
    case Missing_Piece::Kind::Wine:
      return texts[kText_Missing_Wine];
  }
  return {};
}

std::string User_Guide_File(const std::string& program_folder) {
  const std::string share = Share_Folder_Of(program_folder);  // <prefix>/share/tessora
  // Cuts the 8 characters of "/tessora" by length, without comparing them: "/usr/share/tessora"
  // becomes "/usr/share". A share folder of 8 characters or fewer gives "", and the installed
  // location is then skipped.
  const std::string prefix_share = share.size() > 8 ? share.substr(0, share.size() - 8) : std::string();
  std::vector<std::string> candidates;
  if (!prefix_share.empty()) candidates.push_back(prefix_share + "/doc/tessora/docs/user-guide.md");
  candidates.push_back(Join_Path(program_folder, "docs/user-guide.md"));
  // Adds the folder one level up: "/opt/tessora/bin" leads to "/opt/tessora/docs/user-guide.md". A
  // program folder directly below the root, such as "/opt", has its only slash at 0 and adds
  // nothing. The candidates are tried in the order they were added.
  const size_t slash = program_folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0)
    candidates.push_back(program_folder.substr(0, slash) + "/docs/user-guide.md");
  for (const std::string& c : candidates)
    if (Regular(c)) return c;
  return {};
}

std::string Ping_Progress_Text(const Text_Table& texts, const std::string& host, int attempt, int attempts) {
  return Fill(texts[kText_Pinging], {host, std::to_string(attempt), std::to_string(attempts)});
}

std::optional<bool> Verify_Outcome(const std::optional<Verify_Record>& verify) {
  // No check, or one that could not reach the converter's new subnet from
  // here, says nothing either way.
  if (!verify || verify->Result == "no-interface") return std::nullopt;
  // Any result text other than "answering" counts as a failed check, one unknown here included.
  return verify->Result == "answering";
}

std::optional<History_View> Read_History_View(const std::string& Project_Path, std::string& error) {
  const auto entries = Read_History(Project_Path, error);
  if (!entries) return std::nullopt;
  History_View view;
  for (const History_Entry& e : *entries) {
    // A line without a record is only counted, so one broken line does not hide the runs around
    // it.
    if (!e.Record) {
      ++view.Damaged;
      continue;
    }
    view.Runs.push_back(History_Run{*e.Record, Verify_Outcome(e.Record->Verify)});
  }
  return view;
}

namespace {

std::string Result_Text(const Update_Record& r, const Text_Table& texts) {
  // The status is dereferenced only when value_or(0) is not 0, which proves that it is there.
  if (r.End == "exited")
    return r.Status.value_or(0) == 0 ? texts[kText_Run_Succeeded]
                                     : Fill(texts[kText_Run_Failed_Status], {std::to_string(*r.Status)});
  if (r.End == "signal") return Fill(texts[kText_Run_Failed_Signal], {std::to_string(r.Status.value_or(0))});
  if (r.End == "time-out") return texts[kText_Run_Timed_Out];
  if (r.End == "stopped") return texts[kText_Run_Stopped];
  // Reached by every other end. The recorded reason is shown, or the raw end word when there is
  // none, so the line always says something about the cause if the record does.
  return Fill(texts[kText_Run_Not_Started], {r.Reason.empty() ? r.End : r.Reason});
}

std::string Written_Text(const Updater_Choices& c, const Text_Table& texts) {
  std::string out;
  if (c.Firmware_Write) out = texts[kText_Run_Wrote_Firmware];
  // The separator appears only after the firmware text, so two writes are joined by " + " and one
  // stands alone. The read choices play no part: a run that only read counts as having written
  // nothing.
  if (c.Configuration_Write) out += (out.empty() ? "" : " + ") + texts[kText_Run_Wrote_Configuration];
  return out.empty() ? texts[kText_Run_Wrote_Nothing] : out;
}

// "2026-12-17T10:04:05Z" as "2026-12-17 10:04:05 UTC"; other text as it is.
std::string Time_Text(const std::string& start) {
  // The length and the two letters at 10 and 19 are enough to make both cuts fit: 10 characters of
  // date from 0 and 8 of time from 11. The digits themselves are not checked.
  if (start.size() == 20 && start[10] == 'T' && start[19] == 'Z')
    return start.substr(0, 10) + " " + start.substr(11, 8) + " UTC";
  return start;
}

}  // namespace

std::vector<std::string> History_Lines(const History_View& view, const Text_Table& texts, size_t count) {
  std::vector<std::string> lines;
  lines.push_back(texts[kText_History_Heading]);
  if (view.Runs.empty()) lines.push_back(texts[kText_History_None]);
  // Newest first: the file is appended, so its last line is the newest run.
  size_t shown = 0;
  // Runs is in file order, so walking it backwards gives the newest first. A count of 0 leaves the
  // heading without runs, and a count above the number of runs shows them all.
  for (auto it = view.Runs.rbegin(); it != view.Runs.rend() && shown < count; ++it, ++shown) {
    const Update_Record& r = it->Record;
    std::string line = Time_Text(r.Start) + "  " + r.Address + "  " + Written_Text(r.Choices, texts) + ": " +
                       Result_Text(r, texts);
    // The condition asks whether a check said anything, not whether it went well; a false value
    // still adds its text. Testing the value itself would hide failed checks.
    if (it->Verified) line += ", " + texts[*it->Verified ? kText_Run_Verified : kText_Run_Not_Verified];
    lines.push_back(line);
  }
  // Stands outside count, so damaged lines are mentioned however few runs are shown, even below
  // the "none" line.
  if (view.Damaged > 0) lines.push_back(Fill(texts[kText_History_Damaged], {std::to_string(view.Damaged)}));
  return lines;
}

}  // namespace tessora
