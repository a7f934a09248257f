#pragma once
// The project's XML files (Tessora.xml, ParGen.xml): a conforming XML 1.0
// parser (expat) builds a small document tree; a writer gives the files'
// exact form (no declaration, no indentation, no line breaks).
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessora {

// Any reason why an existing XML file gave no document.
class Xml_File_Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file is not well-formed XML. what() is the reader's own description
// with the file name, line and column; the parts are kept for messages that
// put them into another language's sentence.
class Xml_Parse_Error : public Xml_File_Error {
 public:
  using Xml_File_Error::Xml_File_Error;
  Xml_Parse_Error(const std::string& what, std::string file, std::string description, int line, int column)
      : Xml_File_Error(what), File(std::move(file)), Description(std::move(description)), Line(line), Column(column) {}
  std::string File;
  std::string Description;  // the reader's own words
  int Line = 0, Column = 0;  // 1-based; 0 when not known
};

// The file is there but cannot be read (no permission, I/O error, not a
// regular file, too large). what() names the file and the reason.
class Xml_Read_Error : public Xml_File_Error {
 public:
  using Xml_File_Error::Xml_File_Error;
  Xml_Read_Error(const std::string& what, std::string file, std::string reason)
      : Xml_File_Error(what), File(std::move(file)), Reason(std::move(reason)) {}
  std::string File;
  std::string Reason;  // the system's reason alone
};

enum class Xml_Node_Kind { Element, Text, Comment, Processing_Instruction, Declaration };

struct Xml_Node {
  Xml_Node_Kind Kind = Xml_Node_Kind::Element;
  std::string Name;   // element name; target of a processing instruction
  std::string Value;  // text; comment text; instruction data; declaration text
  std::vector<std::pair<std::string, std::string>> Attributes;
  std::vector<Xml_Node> Children;

  bool Is_Element() const { return Kind == Xml_Node_Kind::Element; }
  // The first child element called `name` (case counts), or nullptr.
  const Xml_Node* Child(std::string_view name) const;
  Xml_Node& Append_Element(std::string name);
  // Appends a text node, also an empty one (written as <a></a>).
  Xml_Node& Append_Text(std::string text);
  // An element holding one text node: <name>text</name>.
  Xml_Node& Append_Text_Element(std::string name, std::string text);
};

// The top-level nodes in document order: declaration, comments, processing
// instructions and the one root element.
struct Xml_Document {
  std::vector<Xml_Node> Nodes;

  void Clear() { Nodes.clear(); }
  Xml_Node& Append_Element(std::string name);
  void Append_Comment(std::string text);
};

enum class Xml_Load { Loaded, Missing };

// Loads `path` into `doc`. Returns Missing when there is no such file; throws
// Xml_Read_Error when it cannot be read and Xml_Parse_Error when it is not
// well-formed XML 1.0 (or holds a document type declaration, which these
// files never need). Besides UTF-8, UTF-16, ISO-8859-1 and US-ASCII, a
// declaration may name any single-byte encoding the system knows (such as
// windows-1252); a byte-order mark and a declaration that name different
// encodings are an error. `doc` is empty after an error.
Xml_Load Load_Xml_File(const std::string& path, Xml_Document& doc);

// Parses text held in memory; `name` is used in the error text.
void Load_Xml_Text(std::string_view text, const std::string& name, Xml_Document& doc);

// The document's root: its first top-level element, whatever its name and
// whatever declaration, comment or processing instruction stands before it;
// nullptr for an empty document.
const Xml_Node* Xml_Root(const Xml_Document& doc);

// Text of the first child element of `parent` called `name` (case counts).
// nullopt when there is no parent or no such element, or when its content is
// not plain text (it holds further elements). An empty element gives "".
std::optional<std::string> Child_Text(const Xml_Node* parent, const char* name);

// Serialises without declaration and without indentation or line breaks.
// Markup characters and a carriage return are escaped, so that the text reads
// back unchanged; characters that XML 1.0 cannot carry at all (control
// characters other than tab, line feed and carriage return) are left out,
// bytes that are not UTF-8 become U+FFFD each, and so does each of the
// noncharacters U+FFFE and U+FFFF as a whole (the other noncharacters are
// characters of XML 1.0 and are kept): the result is always well-formed UTF-8.
std::string Xml_To_String(const Xml_Document& doc);

// True when Xml_To_String writes `text` so that it reads back unchanged: it
// is UTF-8 and holds no character that XML 1.0 cannot carry (control
// characters other than tab, line feed and carriage return, U+FFFE, U+FFFF).
bool Xml_Keeps_Text(std::string_view text);

// 1-based line and column of a byte offset in `text`.
void Offset_To_Line_Column(std::string_view text, size_t offset, int& line, int& column);

}  // namespace tessora
