#include "base/Xml_File.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace tessora {

namespace {
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi |
    pugi::parse_ws_pcdata_single;  // a value of blanks only is a value, not indentation
}

void Offset_To_Line_Column(const std::string& text, size_t offset, int& line, int& column) {
  line = 1;
  column = 1;
  if (offset > text.size()) offset = text.size();
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if (text[i] == '\r') {
      // CR LF counts once; a lone CR ends a line too.
      if (i + 1 < offset && text[i + 1] == '\n') continue;
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;  // count characters, not UTF-8 continuation bytes
    }
  }
}

void Load_Xml_Text(const std::string& text, const std::string& name, pugi::xml_document& doc) {
  doc.reset();
  pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size(), kParseOptions);
  if (!result) {
    int line = 0, column = 0;
    Offset_To_Line_Column(text, static_cast<size_t>(result.offset), line, column);
    std::ostringstream msg;
    msg << "Error in the XML file \"" << name << "\": " << result.description() << " (line " << line
        << ", column " << column << ")";
    doc.reset();
    throw Xml_Parse_Error(msg.str());
  }
}

Xml_Load Load_Xml_File(const std::string& path, pugi::xml_document& doc) {
  doc.reset();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Xml_Load::Missing;
    throw Xml_Parse_Error("Cannot read \"" + path + "\": " + std::strerror(errno));
  }
  if (S_ISDIR(st.st_mode)) throw Xml_Parse_Error("Cannot read \"" + path + "\": it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Xml_Parse_Error("Cannot read \"" + path + "\": " + std::strerror(errno));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw Xml_Parse_Error("Cannot read \"" + path + "\": read error");
  Load_Xml_Text(buffer.str(), path, doc);
  return Xml_Load::Loaded;
}

pugi::xml_node Xml_Root(const pugi::xml_document& doc) { return doc.document_element(); }

std::optional<std::string> Child_Text(pugi::xml_node parent, const char* name) {
  if (!parent) return std::nullopt;
  pugi::xml_node element = parent.child(name);
  if (!element) return std::nullopt;
  std::string text;
  for (pugi::xml_node n = element.first_child(); n; n = n.next_sibling()) {
    switch (n.type()) {
      case pugi::node_pcdata:
      case pugi::node_cdata:
        text += n.value();
        break;
      case pugi::node_comment:
      case pugi::node_pi:
        break;
      default:
        return std::nullopt;  // nested elements: not a plain text value
    }
  }
  return text;
}

std::string Xml_To_String(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

}  // namespace tessora
