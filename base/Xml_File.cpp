#include "base/Xml_File.h"

#include <expat.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <sstream>

#include "base/Read_File.h"
#include "base/Utf8.h"

namespace tessora {

// ---------------------------------------------------------------- tree

const Xml_Node* Xml_Node::Child(std::string_view name) const {
  for (const Xml_Node& n : Children)
    if (n.Is_Element() && n.Name == name) return &n;
  return nullptr;
}

Xml_Node& Xml_Node::Append_Element(std::string name) {
  Xml_Node n;
  n.Name = std::move(name);
  Children.push_back(std::move(n));
  return Children.back();
}

Xml_Node& Xml_Node::Append_Text(std::string text) {
  Xml_Node n;
  n.Kind = Xml_Node_Kind::Text;
  n.Value = std::move(text);
  Children.push_back(std::move(n));
  return Children.back();
}

Xml_Node& Xml_Node::Append_Text_Element(std::string name, std::string text) {
  Xml_Node& e = Append_Element(std::move(name));
  e.Append_Text(std::move(text));
  return e;
}

Xml_Node& Xml_Document::Append_Element(std::string name) {
  Xml_Node n;
  n.Name = std::move(name);
  Nodes.push_back(std::move(n));
  return Nodes.back();
}

void Xml_Document::Append_Comment(std::string text) {
  Xml_Node n;
  n.Kind = Xml_Node_Kind::Comment;
  n.Value = std::move(text);
  Nodes.push_back(std::move(n));
}

const Xml_Node* Xml_Root(const Xml_Document& doc) {
  for (const Xml_Node& n : doc.Nodes)
    if (n.Is_Element()) return &n;
  return nullptr;
}

std::optional<std::string> Child_Text(const Xml_Node* parent, const char* name) {
  if (!parent) return std::nullopt;
  const Xml_Node* element = parent->Child(name);
  if (!element) return std::nullopt;
  std::string text;
  for (const Xml_Node& n : element->Children) {
    switch (n.Kind) {
      case Xml_Node_Kind::Text:
        text += n.Value;
        break;
      case Xml_Node_Kind::Element:
        return std::nullopt;  // nested elements: not a plain text value
      default:
        break;  // comments and processing instructions inside a value
    }
  }
  return text;
}

// ---------------------------------------------------------------- reading

void Offset_To_Line_Column(std::string_view text, size_t offset, int& line, int& column) {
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

namespace {

// Deeper nesting than any of the program's files has is refused, so that no
// file can exhaust the stack of the tree's recursive walk.
constexpr size_t kMax_Depth = 256;

struct Builder {
  XML_Parser parser = nullptr;
  Xml_Document* doc = nullptr;
  std::vector<Xml_Node*> open;  // open elements, innermost last
  bool root_seen = false;
  std::string own_error;        // a reason of ours for stopping the parser
  std::string mark;             // encoding named by a byte-order mark: "UTF-8", "UTF-16" or ""

  std::vector<Xml_Node>& Siblings() { return open.empty() ? doc->Nodes : open.back()->Children; }

  void Stop_With(const std::string& reason) {
    if (own_error.empty()) own_error = reason;
    XML_StopParser(parser, XML_FALSE);
  }
  void Stop(const char* reason) { Stop_With(reason); }

  // Whether a declared encoding agrees with the byte-order mark's.
  static bool Same_Encoding(const std::string& mark, std::string declared) {
    for (char& c : declared)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (mark == "UTF-8") return declared == "UTF-8";
    return declared.compare(0, 6, "UTF-16") == 0;  // UTF-16, UTF-16LE, UTF-16BE
  }

  static void XMLCALL Start(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* b = static_cast<Builder*>(data);
    if (b->open.size() >= kMax_Depth) return b->Stop("elements nested too deep");
    Xml_Node n;
    n.Name = name;
    for (const XML_Char** a = atts; a && a[0]; a += 2) n.Attributes.emplace_back(a[0], a[1]);
    auto& siblings = b->Siblings();
    siblings.push_back(std::move(n));
    b->open.push_back(&siblings.back());
    b->root_seen = true;
  }

  static void XMLCALL End(void* data, const XML_Char*) {
    auto* b = static_cast<Builder*>(data);
    if (!b->open.empty()) b->open.pop_back();
  }

  static void XMLCALL Text(void* data, const XML_Char* s, int len) {
    auto* b = static_cast<Builder*>(data);
    if (b->open.empty()) return;  // expat reports no text outside the root
    auto& children = b->open.back()->Children;
    if (children.empty() || children.back().Kind != Xml_Node_Kind::Text) {
      Xml_Node t;
      t.Kind = Xml_Node_Kind::Text;
      children.push_back(std::move(t));
    }
    children.back().Value.append(s, static_cast<size_t>(len));
  }

  static void XMLCALL Comment(void* data, const XML_Char* text) {
    auto* b = static_cast<Builder*>(data);
    Xml_Node n;
    n.Kind = Xml_Node_Kind::Comment;
    n.Value = text;
    b->Siblings().push_back(std::move(n));
  }

  static void XMLCALL Instruction(void* data, const XML_Char* target, const XML_Char* text) {
    auto* b = static_cast<Builder*>(data);
    Xml_Node n;
    n.Kind = Xml_Node_Kind::Processing_Instruction;
    n.Name = target;
    n.Value = text ? text : "";
    b->Siblings().push_back(std::move(n));
  }

  static void XMLCALL Declaration(void* data, const XML_Char* version, const XML_Char* encoding, int standalone) {
    auto* b = static_cast<Builder*>(data);
    if (!version) return;  // a text declaration of an external entity: none are read
    // A byte-order mark fixes the encoding; a declaration that names another
    // one is a fatal error in XML (the parser would switch to it silently).
    if (encoding && !b->mark.empty() && !Same_Encoding(b->mark, encoding)) {
      b->Stop_With("the byte-order mark says " + b->mark + ", the declaration says \"" + std::string(encoding) + "\"");
      return;
    }
    Xml_Node n;
    n.Kind = Xml_Node_Kind::Declaration;
    n.Name = "xml";
    n.Value = std::string("version=\"") + version + "\"";
    if (encoding) n.Value += std::string(" encoding=\"") + encoding + "\"";
    if (standalone >= 0) n.Value += standalone ? " standalone=\"yes\"" : " standalone=\"no\"";
    b->doc->Nodes.push_back(std::move(n));
  }

  static void XMLCALL Doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    // Neither file has a document type; refusing it also keeps entity
    // definitions (and their expansion) out.
    static_cast<Builder*>(data)->Stop("a document type declaration is not accepted");
  }
};

struct Parser_Free {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

// Encodings the parser does not know itself (it knows UTF-8, UTF-16,
// ISO-8859-1 and US-ASCII): any single-byte encoding that the system's iconv
// knows, such as windows-1252, which many Windows tools declare. Each byte is
// converted once into the parser's table; a byte the encoding leaves undefined
// is an error where it occurs. Multi-byte and stateful encodings are refused
// as unknown.
int XMLCALL Single_Byte_Encoding(void*, const XML_Char* name, XML_Encoding* info) {
  const iconv_t cd = ::iconv_open("UTF-32LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return XML_STATUS_ERROR;
  bool single_byte = true;
  for (int byte = 0; byte < 256 && single_byte; ++byte) {
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // initial state for every byte
    char in = static_cast<char>(byte);
    unsigned char out[8] = {};
    char* in_ptr = &in;
    char* out_ptr = reinterpret_cast<char*>(out);
    size_t in_left = 1, out_left = sizeof out;
    const size_t done = ::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    if (done == static_cast<size_t>(-1)) {
      if (errno != EILSEQ) single_byte = false;  // EINVAL: the start of a longer sequence
      info->map[byte] = -1;
      continue;
    }
    if (sizeof out - out_left != 4) {
      single_byte = false;  // a byte that gives no character, or several
      continue;
    }
    const uint32_t code = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24);
    // The parser's table holds characters of the basic plane only.
    info->map[byte] = code <= 0xFFFF && !(code >= 0xD800 && code <= 0xDFFF) ? static_cast<int>(code) : -1;
  }
  ::iconv_close(cd);
  if (!single_byte) return XML_STATUS_ERROR;
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

}  // namespace

void Load_Xml_Text(std::string_view text, const std::string& name, Xml_Document& doc) {
  doc.Clear();
  // No encoding forced: a byte-order mark or the declaration chooses it
  // (UTF-8 when neither does; both, only when they agree); the tree always
  // holds UTF-8.
  std::unique_ptr<XML_ParserStruct, Parser_Free> parser(XML_ParserCreate(nullptr));
  if (!parser) throw Xml_Parse_Error("Error in the XML file \"" + name + "\": out of memory", name, "out of memory", 0, 0);
  Builder b;
  b.parser = parser.get();
  b.doc = &doc;
  XML_SetUserData(b.parser, &b);
  XML_SetElementHandler(b.parser, &Builder::Start, &Builder::End);
  XML_SetCharacterDataHandler(b.parser, &Builder::Text);
  XML_SetCommentHandler(b.parser, &Builder::Comment);
  XML_SetProcessingInstructionHandler(b.parser, &Builder::Instruction);
  XML_SetXmlDeclHandler(b.parser, &Builder::Declaration);
  XML_SetStartDoctypeDeclHandler(b.parser, &Builder::Doctype);
  XML_SetParamEntityParsing(b.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetUnknownEncodingHandler(b.parser, &Single_Byte_Encoding, nullptr);
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    b.mark = "UTF-8";
  else if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF")
    b.mark = "UTF-16";

  constexpr size_t kChunk = 1u << 20;
  size_t done = 0;
  XML_Status status = XML_STATUS_OK;
  do {
    const size_t n = std::min(kChunk, text.size() - done);
    const bool last = done + n == text.size();
    status = XML_Parse(b.parser, text.data() + done, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
    done += n;
  } while (status == XML_STATUS_OK && done < text.size());

  if (status != XML_STATUS_OK) {
    const std::string description =
        !b.own_error.empty() ? b.own_error : std::string(XML_ErrorString(XML_GetErrorCode(b.parser)));
    const int line = static_cast<int>(XML_GetCurrentLineNumber(b.parser));
    const int column = static_cast<int>(XML_GetCurrentColumnNumber(b.parser)) + 1;
    std::ostringstream msg;
    msg << "Error in the XML file \"" << name << "\": " << description << " (line " << line << ", column " << column
        << ")";
    doc.Clear();
    throw Xml_Parse_Error(msg.str(), name, description, line, column);
  }
}

Xml_Load Load_Xml_File(const std::string& path, Xml_Document& doc) {
  doc.Clear();
  std::string bytes;
  try {
    if (Read_Regular_File(path, bytes) == File_Read::Missing) return Xml_Load::Missing;
  } catch (const File_Read_Error& e) {
    throw Xml_Read_Error(e.what(), path, e.Reason);
  }
  Load_Xml_Text(bytes, path, doc);
  return Xml_Load::Loaded;
}

// ---------------------------------------------------------------- writing

namespace {

// Length of the well-formed UTF-8 sequence at s[i] (0 when the byte there
// starts none), and in `allowed` whether XML 1.0 can hold its character: all
// of U+0080 to U+10FFFF but the surrogates (never well-formed UTF-8) and
// U+FFFE and U+FFFF. The other noncharacters (U+FDD0 to U+FDEF, U+1FFFE ...)
// are allowed characters of XML 1.0 and stay as they are.
size_t Utf8_Char_Length(std::string_view s, size_t i, bool& allowed) {
  char32_t cp = 0;
  const size_t len = Utf8_Decode(s, i, cp);
  allowed = len > 0 && cp != 0xFFFE && cp != 0xFFFF;
  return len;
}

size_t Xml_Char_Length(std::string_view s, size_t i) {
  bool allowed = false;
  const size_t len = Utf8_Char_Length(s, i, allowed);
  return allowed ? len : 0;
}

enum class Context { Text, Attribute, Comment };

void Write_Escaped(std::string& out, std::string_view s, Context context) {
  const bool attribute = context == Context::Attribute;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80 && context == Context::Comment) {
      // Comment text is literal: only characters XML cannot carry are left out.
      if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break;  // a parser turns a raw CR into LF
        case '"':
          out += attribute ? "&quot;" : "\"";
          break;
        case '\t':
        case '\n':
          if (attribute)
            out += c == '\t' ? "&#9;" : "&#10;";
          else
            out += static_cast<char>(c);
          break;
        default:
          // other control characters cannot stand in XML 1.0: left out
          if (c >= 0x20) out += static_cast<char>(c);
          break;
      }
      ++i;
      continue;
    }
    bool allowed = false;
    const size_t len = Utf8_Char_Length(s, i, allowed);
    if (len == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
      ++i;
    } else if (!allowed) {
      // U+FFFE or U+FFFF, which no XML file can hold, even as a reference:
      // one U+FFFD for the whole character, its neighbours untouched.
      out += "\xEF\xBF\xBD";
      i += len;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
}

void Write_Node(std::string& out, const Xml_Node& n) {
  switch (n.Kind) {
    case Xml_Node_Kind::Element:
      out += '<';
      out += n.Name;
      for (const auto& [key, value] : n.Attributes) {
        out += ' ';
        out += key;
        out += "=\"";
        Write_Escaped(out, value, Context::Attribute);
        out += '"';
      }
      if (n.Children.empty()) {
        out += " />";
        return;
      }
      out += '>';
      for (const Xml_Node& c : n.Children) Write_Node(out, c);
      out += "</";
      out += n.Name;
      out += '>';
      return;
    case Xml_Node_Kind::Text:
      Write_Escaped(out, n.Value, Context::Text);
      return;
    case Xml_Node_Kind::Comment: {
      // "--" cannot stand inside a comment, nor "-" at its end.
      std::string text;
      for (char ch : n.Value) {
        if (ch == '-' && !text.empty() && text.back() == '-') text += ' ';
        text += ch;
      }
      if (!text.empty() && text.back() == '-') text += ' ';
      out += "<!--";
      Write_Escaped(out, text, Context::Comment);
      out += "-->";
      return;
    }
    case Xml_Node_Kind::Processing_Instruction:
      out += "<?";
      out += n.Name;
      if (!n.Value.empty()) {
        out += ' ';
        out += n.Value;
      }
      out += "?>";
      return;
    case Xml_Node_Kind::Declaration:
      return;  // the program's files carry no declaration
  }
}

}  // namespace

bool Xml_Keeps_Text(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      ++i;
      continue;
    }
    const size_t len = Xml_Char_Length(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string Xml_To_String(const Xml_Document& doc) {
  std::string out;
  for (const Xml_Node& n : doc.Nodes) Write_Node(out, n);
  return out;
}

}  // namespace tessora
