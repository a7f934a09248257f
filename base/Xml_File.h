#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <pugixml.hpp>

namespace tessora {

// A file that exists but is not well-formed XML (or cannot be read). what() is
// the reader's own description with the file name, line and column.
class Xml_Parse_Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Xml_Load { Loaded, Missing };

// Loads `path` into `doc`, keeping declarations, comments and processing
// instructions as nodes. Returns Missing when there is no such file; throws
// Xml_Parse_Error when the file is not well-formed or cannot be read.
Xml_Load Load_Xml_File(const std::string& path, pugi::xml_document& doc);

// Parses text held in memory; `name` is used in the error text.
void Load_Xml_Text(const std::string& text, const std::string& name, pugi::xml_document& doc);

// The document's root: its first top-level element, whatever its name and
// whatever declaration, comment or processing instruction stands before it.
pugi::xml_node Xml_Root(const pugi::xml_document& doc);

// Text of the first child element of `parent` called `name` (case counts).
// nullopt when there is no such element or its content is not plain text
// (for instance it holds further elements). An empty element gives "".
std::optional<std::string> Child_Text(pugi::xml_node parent, const char* name);

// Serialises without declaration and without indentation or line breaks.
std::string Xml_To_String(const pugi::xml_document& doc);

// 1-based line and column of a byte offset in `text`.
void Offset_To_Line_Column(const std::string& text, size_t offset, int& line, int& column);

}  // namespace tessora
