#include "update/Update_History.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/Read_File.h"
#include "base/Workspace_State.h"

namespace tessora {

namespace {

using json = nlohmann::json;

// Text from files and systems may hold bytes that are not UTF-8; the line is
// written with those bytes replaced by U+FFFD (History_Line), so it is always JSON.
const std::string& Text(const std::string& s) { return s; }

json Device_Json(const std::optional<Device_Record>& d) {
  if (!d) return nullptr;
  return {{"serial_number", Text(d->Serial_Number)},
          {"product_name", Text(d->Product_Name)},
          {"revision", Text(d->Revision)}};
}

json Verify_Json(const Verify_Record& v) {
  json j = {{"result", Text(v.Result)}, {"waited_ms", v.Waited_Ms}};
  if (!v.Detail.empty()) j["detail"] = Text(v.Detail);
  j["ethernetip"] = {{"address", Text(v.EtherNetIP_Address)},
                     {"in_subnet", v.EtherNetIP_In_Subnet},
                     {"list_identity", v.List_Identity},
                     {"ping", v.Ping}};
  j["modbus"] = {{"address", Text(v.Modbus_Address)},
                 {"port", v.Modbus_Port},
                 {"in_subnet", v.Modbus_In_Subnet},
                 {"answers", v.Modbus_Answers},
                 {"outcome", Text(v.Modbus_Outcome)}};
  j["device"] = Device_Json(v.Device);
  return j;
}

json To_Json(const Update_Record& r) {
  json j;
  j["start"] = Text(r.Start);
  j["address"] = Text(r.Address);
  j["options"] = {{"firmware", r.Choices.Firmware_Write},
                  {"read_firmware", r.Choices.Firmware_Read},
                  {"configuration", r.Choices.Configuration_Write},
                  {"read_configuration", r.Choices.Configuration_Read}};
  j["updater"] = Text(r.Updater);
  if (r.Image_Checksum)
    j["image"] = {{"checksum", *r.Image_Checksum}, {"sha256", Text(r.Image_Sha256)}};
  else
    j["image"] = nullptr;
  if (!r.Firmware_Sha256.empty())
    j["firmware"] = {{"file", Text(r.Firmware_File)}, {"sha256", Text(r.Firmware_Sha256)}};
  else
    j["firmware"] = nullptr;
  json end = {{"how", Text(r.End)}};
  if (r.Status) end[r.End == "signal" ? "signal" : "status"] = *r.Status;
  if (!r.Reason.empty()) end["reason"] = Text(r.Reason);
  if (!r.Detail.empty()) end["detail"] = Text(r.Detail);
  j["end"] = end;
  j["duration_ms"] = r.Duration_Ms;
  j["device"] = Device_Json(r.Device);
  j["verify"] = r.Verify ? Verify_Json(*r.Verify) : json(nullptr);
  return j;
}

// A line that is JSON but not a record the program could have written.
class Damaged_Record : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A whole number of the line (never a fraction or a number with an exponent,
// which would not fit or would be cut) from `low` to `high`; anything else
// makes the line damaged.
int64_t Whole(const json& v, const char* name, int64_t low, int64_t high) {
  bool fits = false;
  int64_t n = 0;
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    fits = u <= static_cast<uint64_t>(high);
    n = fits ? static_cast<int64_t>(u) : 0;
  } else if (v.is_number_integer()) {
    n = v.get<int64_t>();
    fits = true;
  }
  if (!fits || n < low || n > high)
    throw Damaged_Record(std::string("\"") + name + "\" is " + v.dump(-1, ' ', false, json::error_handler_t::replace) +
                         ", not a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  return n;
}

// An exit status is 0..255; a signal that ends a process 1..127 (the wait status's 7 bits).
constexpr int64_t kMax_Exit_Status = 255;
constexpr int64_t kMax_Signal = 127;

// A device object, or nullopt for null or a missing key.
std::optional<Device_Record> Device_From_Json(const json& j, const char* key) {
  if (!j.contains(key) || j.at(key).is_null()) return std::nullopt;
  const json& d = j.at(key);
  return Device_Record{d.at("serial_number").get<std::string>(), d.at("product_name").get<std::string>(),
                       d.at("revision").get<std::string>()};
}

Verify_Record Verify_From_Json(const json& v) {
  Verify_Record r;
  r.Result = v.at("result").get<std::string>();
  r.Detail = v.value("detail", "");
  r.Waited_Ms = Whole(v.at("waited_ms"), "waited_ms", 0, INT64_MAX);
  const json& e = v.at("ethernetip");
  r.EtherNetIP_Address = e.at("address").get<std::string>();
  r.EtherNetIP_In_Subnet = e.at("in_subnet").get<bool>();
  r.List_Identity = e.at("list_identity").get<bool>();
  r.Ping = e.at("ping").get<bool>();
  const json& m = v.at("modbus");
  r.Modbus_Address = m.at("address").get<std::string>();
  r.Modbus_Port = static_cast<int>(Whole(m.at("port"), "port", 0, 65535));
  r.Modbus_In_Subnet = m.at("in_subnet").get<bool>();
  r.Modbus_Answers = m.at("answers").get<bool>();
  r.Modbus_Outcome = m.at("outcome").get<std::string>();
  r.Device = Device_From_Json(v, "device");
  return r;
}

Update_Record From_Json(const json& j) {
  Update_Record r;
  r.Start = j.at("start").get<std::string>();
  r.Address = j.at("address").get<std::string>();
  const json& o = j.at("options");
  r.Choices.Firmware_Write = o.at("firmware").get<bool>();
  r.Choices.Firmware_Read = o.at("read_firmware").get<bool>();
  r.Choices.Configuration_Write = o.at("configuration").get<bool>();
  r.Choices.Configuration_Read = o.at("read_configuration").get<bool>();
  r.Updater = j.value("updater", "");
  if (j.contains("image") && !j.at("image").is_null()) {
    r.Image_Checksum = static_cast<uint32_t>(Whole(j.at("image").at("checksum"), "checksum", 0, UINT32_MAX));
    r.Image_Sha256 = j.at("image").at("sha256").get<std::string>();
  }
  if (j.contains("firmware") && !j.at("firmware").is_null()) {
    r.Firmware_File = j.at("firmware").at("file").get<std::string>();
    r.Firmware_Sha256 = j.at("firmware").at("sha256").get<std::string>();
  }
  const json& e = j.at("end");
  r.End = e.at("how").get<std::string>();
  // The writer names the number after the kind of end ("signal" for a
  // signal, "status" otherwise), so its range follows the kind as well.
  const bool signal = r.End == "signal";
  const int64_t low = signal ? 1 : 0, high = signal ? kMax_Signal : kMax_Exit_Status;
  if (e.contains("status")) r.Status = static_cast<int>(Whole(e.at("status"), "status", low, high));
  if (e.contains("signal")) r.Status = static_cast<int>(Whole(e.at("signal"), "signal", low, high));
  r.Reason = e.value("reason", "");
  r.Detail = e.value("detail", "");
  r.Duration_Ms = Whole(j.at("duration_ms"), "duration_ms", 0, INT64_MAX);
  r.Device = Device_From_Json(j, "device");
  if (j.contains("verify") && !j.at("verify").is_null()) r.Verify = Verify_From_Json(j.at("verify"));
  return r;
}

}  // namespace

std::string History_File(const std::string& Project_Path) { return Join_Path(Project_Path, kHistory_File_Name); }

std::string History_Line(const Update_Record& record) {
  return To_Json(record).dump(-1, ' ', false, json::error_handler_t::replace);
}

Write_Result Append_History(const std::string& Project_Path, const Update_Record& record) {
  const std::string path = History_File(Project_Path);
  Write_Result result;
  auto fail_because = [&](const std::string& reason) {
    result.Ok = false;
    result.File = path;
    result.Reason = reason;
    result.Error = "Cannot write \"" + path + "\": " + result.Reason;
    return result;
  };
  auto fail = [&](int error) { return fail_because(std::system_category().message(error)); };
  // Opened relative to the configuration folder, held open: never through a
  // link (O_NOFOLLOW), never waiting for a reader (O_NONBLOCK).
  const int folder = ::open(Project_Path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return fail(errno);
  constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = ::openat(folder, kHistory_File_Name, O_RDWR | kFlags, 0644);
  // A history the user may write but not read is still appended to (without
  // the look at its last byte).
  if (fd < 0 && errno == EACCES) fd = ::openat(folder, kHistory_File_Name, O_WRONLY | kFlags, 0644);
  const int open_error = errno;
  ::close(folder);
  // ENXIO: a FIFO without a reader, a socket or a device without its driver.
  if (fd < 0 && open_error == ENXIO) return fail_because("it is not a regular file");
  if (fd < 0) return fail(open_error);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail_because("it is not a regular file");
  // A second name of the file (a hard link made by someone else) would carry
  // the line into a file outside the configuration.
  if (st.st_nlink != 1)
    return fail_because("it has " + std::to_string(st.st_nlink) +
                        " hard links; a history is written only when it has one");
  // Appenders of one history take turns, so that the look at the last byte
  // below and the line written after it belong together.
  int locked;
  do locked = ::flock(fd, LOCK_EX);
  while (locked != 0 && errno == EINTR);
  // A last line cut short (a crash, a full disk) has no line end: the record
  // starts on a line of its own, or it would be glued onto the damaged one.
  std::string line = History_Line(record) + "\n";
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    char last = '\n';
    if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') line.insert(line.begin(), '\n');
  }
  // One write of the whole line, so that a line is never split by another
  // writer's line; a short write leaves a damaged line, which readers skip.
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  return result;
}

std::optional<std::vector<History_Entry>> Read_History(const std::string& Project_Path, std::string& error) {
  std::string bytes;
  try {
    if (Read_Regular_File(History_File(Project_Path), bytes, 64u << 20) == File_Read::Missing)
      return std::vector<History_Entry>{};
  } catch (const File_Read_Error& e) {
    error = e.what();
    return std::nullopt;
  }
  std::vector<History_Entry> entries;
  std::istringstream in(bytes);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    History_Entry entry;
    entry.Line = number;
    try {
      entry.Record = From_Json(json::parse(line));
    } catch (const json::parse_error& e) {
      // Said in words: the JSON library's own text names its internals.
      entry.Error = e.byte > line.size() ? "not a JSON record: the line ends before the record does"
                                         : "not a JSON record: unreadable from character " + std::to_string(e.byte);
    } catch (const json::exception&) {
      entry.Error = "not a JSON record of the expected form";
    } catch (const Damaged_Record& e) {
      entry.Error = e.what();
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<Update_Record> Parse_History_Line(const std::string& line, std::string* error) {
  try {
    return From_Json(json::parse(line));
  } catch (const json::exception& e) {
    if (error) *error = e.what();
  } catch (const Damaged_Record& e) {
    if (error) *error = e.what();
  }
  return std::nullopt;
}

std::string Utc_Now_Iso8601() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

}  // namespace tessora
