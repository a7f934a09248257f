#include "pargen/ParGen_File.h"

#include <cerrno>
#include <optional>

#include "base/Configuration_Lock.h"
#include "base/Read_File.h"
#include "base/Xml_File.h"

namespace tessora {

namespace {
constexpr const char* kEN_GAT = "EtherNetIP_EN_GAT";
constexpr const char* kEN_GAT_Modbus = "Modbus_TCP_Slave_EN_GAT";

bool Switch_On(const Xml_Node* root, const char* element) {
  std::optional<std::string> text = Child_Text(root, element);
  return text && *text == "1";
}

void Append_Text(Xml_Node& parent, const char* element, const std::string& text) {
  parent.Append_Text_Element(element, text);
}
}  // namespace

ParGen_Values ParGen_Defaults() {
  ParGen_Values v;
  for (const auto& f : kParGen_Text_Fields) v.*f.Field = f.Default;
  v.CB_EN_GAT = false;
  v.CB_En_GAT_Modbus_TCP_Slave = false;
  return v;
}

namespace {
ParGen_Values Values_Of_Document(const Xml_Document& doc) {
  ParGen_Values v = ParGen_Defaults();
  // The first top-level element, so that a declaration or a comment in front
  // of it does not turn the file into defaults.
  const Xml_Node* root = Xml_Root(doc);
  for (const auto& f : kParGen_Text_Fields) {
    if (std::optional<std::string> text = Child_Text(root, f.Element)) v.*f.Field = *text;
  }
  // The EtherNet/IP port is fixed on the device; whatever the file says, the
  // field shows it and the next save writes it.
  v.E_PORT = kEtherNetIP_Port_Text;
  v.CB_EN_GAT = Switch_On(root, kEN_GAT);
  v.CB_En_GAT_Modbus_TCP_Slave = Switch_On(root, kEN_GAT_Modbus);
  return v;
}
}  // namespace

ParGen_Values Read_ParGen_File(const std::string& path) {
  return Read_Saved_ParGen_File(path).value_or(ParGen_Defaults());
}

std::optional<ParGen_Values> Read_Saved_ParGen_File(const std::string& path) {
  Xml_Document doc;
  // Read here rather than by Load_Xml_File, with the cap of this file: the
  // window's reader and the image build's are this one function.
  std::string bytes;
  try {
    if (Read_Regular_File(path, bytes, kMax_ParGen_Size) == File_Read::Missing) return std::nullopt;
  } catch (const File_Read_Error& e) {
    throw Xml_Read_Error(e.what(), path, e.Reason);
  }
  Load_Xml_Text(bytes, path, doc);
  return Values_Of_Document(doc);
}

ParGen_Seen See_ParGen_File(const std::string& path) {
  ParGen_Seen seen;
  try {
    if (Read_Regular_File(path, seen.Bytes, kMax_ParGen_Size) == File_Read::Read) seen.File = ParGen_Seen::State::Read;
  } catch (const File_Read_Error& e) {
    seen.File = ParGen_Seen::State::Unreadable;
    seen.Reason = e.Reason;
  }
  if (seen.File != ParGen_Seen::State::Read) seen.Bytes.clear();
  return seen;
}

ParGen_Values ParGen_Values_Of(const ParGen_Seen& seen, const std::string& path) {
  switch (seen.File) {
    case ParGen_Seen::State::Missing:
      return ParGen_Defaults();
    case ParGen_Seen::State::Unreadable:
      throw Xml_Read_Error(File_Read_Error(path, seen.Reason).what(), path, seen.Reason);
    case ParGen_Seen::State::Read:
      break;
  }
  Xml_Document doc;
  Load_Xml_Text(seen.Bytes, path, doc);
  return Values_Of_Document(doc);
}

ParGen_Save_Result Save_ParGen_Unless_Changed(const std::string& folder, const std::string& path,
                                              const ParGen_Values& values, const ParGen_Seen& seen,
                                              int lock_wait_ms) {
  ParGen_Save_Result result;
  // Only reading, comparing and writing happen under the lock; it ends with
  // this function, before the caller shows anything.
  Configuration_Lock lock;
  if (!lock.Lock(folder, result.Lock_Reason, lock_wait_ms) && lock.Error() != ENOENT && lock.Error() != ENOTDIR) {
    result.Outcome = ParGen_Save::Not_Locked;
    return result;
  }
  result.Lock_Reason.clear();
  ParGen_Seen now = See_ParGen_File(path);
  if (!(now == seen)) {
    result.Outcome = ParGen_Save::Changed;
    result.Now = std::move(now);
    return result;
  }
  // A file that could not be read or parsed is put over only after it is
  // kept beside it.
  bool keep = now.File == ParGen_Seen::State::Unreadable;
  if (now.File == ParGen_Seen::State::Read) {
    try {
      Xml_Document doc;
      Load_Xml_Text(now.Bytes, path, doc);
    } catch (const Xml_File_Error&) {
      keep = true;
    }
  }
  if (keep) {
    result.Kept = Keep_Bad_ParGen_File(path);
    if (!result.Kept) {
      result.Outcome = ParGen_Save::Not_Kept;
      return result;
    }
  }
  result.Written = Write_ParGen_File(path, values);
  if (!result.Written) result.Outcome = ParGen_Save::Not_Written;
  return result;
}

std::string ParGen_To_Xml(const ParGen_Values& values) {
  Xml_Document doc;
  Xml_Node& root = doc.Append_Element(kParGen_Root);
  size_t text_index = 0;
  for (const char* element : kParGen_Elements) {
    std::string_view name(element);
    if (name == kEN_GAT) {
      Append_Text(root, element, values.CB_EN_GAT ? "1" : "0");
    } else if (name == kEN_GAT_Modbus) {
      Append_Text(root, element, values.CB_En_GAT_Modbus_TCP_Slave ? "1" : "0");
    } else {
      const ParGen_Text_Field& f = kParGen_Text_Fields[text_index++];
      Append_Text(root, f.Element, values.*f.Field);
    }
  }
  // After the root is filled: appending to the document moves the root.
  doc.Append_Comment(kParGen_Version_Comment);
  return Xml_To_String(doc);
}

Keep_Result Keep_Bad_ParGen_File(const std::string& path) { return Keep_Bad_Copy(path); }

Write_Result Write_ParGen_File(const std::string& path, const ParGen_Values& values) {
  // The configuration folder is the file's own folder.
  return Atomic_Write_File(path, ParGen_To_Xml(values));
}

size_t Add_ParGen_File(Atomic_Batch& batch, const std::string& path, const ParGen_Values& values) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return batch.Add(path, ParGen_To_Xml(values), folder);
}

}  // namespace tessora
