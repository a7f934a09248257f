#pragma once
// The commissioning report read back with expat, as an XML reader would: the
// page must be well-formed XHTML. Cells are found by their id, the runs by
// their class, and anything that would run or fetch is collected.
#include <expat.h>

#include <map>
#include <string>
#include <vector>

namespace tessora::test {

struct Report_Page {
  bool Well_Formed = false;
  std::string Error;  // expat's message and line when not well-formed
  std::string Lang;   // the html element's lang
  std::map<std::string, std::string> By_Id;           // text of each element with an id
  std::vector<std::map<std::string, std::string>> Runs;  // each <tr class="run">: cell class -> text
  std::vector<std::string> Active;  // script, link, iframe, object, img elements and src/href attributes
  std::string Title, H1;
};

namespace report_page_detail {

struct Open {
  std::string Tag, Id, Class;
  std::string Text;
};

struct State {
  Report_Page* Page;
  std::vector<Open> Stack;
};

inline void Start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* s = static_cast<State*>(data);
  Open open;
  std::string tag = name;
  // The XHTML namespace is kept in the name when expat is asked to split it; plain here.
  open.Tag = tag;
  for (int i = 0; attributes[i]; i += 2) {
    const std::string key = attributes[i], value = attributes[i + 1];
    if (key == "id") open.Id = value;
    if (key == "class") open.Class = value;
    if (key == "lang" && tag == "html") s->Page->Lang = value;
    if (key == "src" || key == "href") s->Page->Active.push_back(tag + " " + key + "=" + value);
  }
  for (const char* active : {"script", "link", "iframe", "object", "img", "embed"})
    if (tag == active) s->Page->Active.push_back(tag);
  if (tag == "tr" && open.Class == "run") s->Page->Runs.emplace_back();
  s->Stack.push_back(open);
}

inline void End(void* data, const XML_Char*) {
  auto* s = static_cast<State*>(data);
  Open open = s->Stack.back();
  s->Stack.pop_back();
  if (!open.Id.empty()) s->Page->By_Id[open.Id] = open.Text;
  if (open.Tag == "title") s->Page->Title = open.Text;
  if (open.Tag == "h1") s->Page->H1 = open.Text;
  if (open.Tag == "td" && !open.Class.empty() && s->Stack.size() >= 1 && s->Stack.back().Tag == "tr" &&
      s->Stack.back().Class == "run")
    s->Page->Runs.back()[open.Class] = open.Text;
  if (!s->Stack.empty()) s->Stack.back().Text += open.Text;
}

inline void Characters(void* data, const XML_Char* text, int length) {
  auto* s = static_cast<State*>(data);
  if (!s->Stack.empty()) s->Stack.back().Text.append(text, static_cast<size_t>(length));
}

}  // namespace report_page_detail

inline Report_Page Parse_Report(const std::string& html) {
  Report_Page page;
  report_page_detail::State state{&page, {}};
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(parser, report_page_detail::Start, report_page_detail::End);
  XML_SetCharacterDataHandler(parser, report_page_detail::Characters);
  page.Well_Formed = XML_Parse(parser, html.data(), static_cast<int>(html.size()), 1) == XML_STATUS_OK;
  if (!page.Well_Formed)
    page.Error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                 std::to_string(XML_GetCurrentLineNumber(parser));
  XML_ParserFree(parser);
  return page;
}

}  // namespace tessora::test
