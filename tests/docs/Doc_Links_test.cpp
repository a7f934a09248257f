// The documents link to each other and to their pictures with relative links:
// every link must name a file that exists, seen from the document's own folder,
// and a link to a heading (#name) must find that heading. README.md links every
// document of docs/.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = fs::path(TESSORA_TEST_DATA) / ".." / "..";

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// README.md, CONTRIBUTING.md and docs/*.md, as paths relative to the root.
std::vector<fs::path> Documents() {
  std::vector<fs::path> docs = {"README.md", "CONTRIBUTING.md"};
  for (const auto& entry : fs::directory_iterator(kRoot / "docs"))
    if (entry.path().extension() == ".md") docs.push_back(fs::path("docs") / entry.path().filename());
  return docs;
}

// The lines outside fenced and indented code blocks.
std::vector<std::string> Prose_Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  bool fenced = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      fenced = !fenced;
      continue;
    }
    if (!fenced && line.rfind("    ", 0) != 0) lines.push_back(line);
  }
  return lines;
}

// The link targets of a document: "](target)" outside code.
std::vector<std::string> Link_Targets(const std::string& text) {
  std::string prose;
  for (const std::string& line : Prose_Lines(text)) prose += line + "\n";
  const std::string without_code = std::regex_replace(prose, std::regex("`[^`]*`"), "");
  std::vector<std::string> targets;
  const std::regex link(R"(\]\(([^)\s]+)\))");
  for (auto it = std::sregex_iterator(without_code.begin(), without_code.end(), link); it != std::sregex_iterator();
       ++it)
    targets.push_back((*it)[1]);
  return targets;
}

// The anchors of a document's headings as the usual Markdown renderers make
// them: lower case, punctuation dropped, blanks to hyphens, "-1", "-2" for repeats.
std::set<std::string> Anchors(const std::string& text) {
  std::set<std::string> anchors;
  std::map<std::string, int> seen;
  for (const std::string& line : Prose_Lines(text)) {
    const size_t hashes = line.find_first_not_of('#');
    if (hashes == 0 || hashes == std::string::npos || hashes > 6 || line[hashes] != ' ') continue;
    std::string heading = line.substr(hashes + 1);
    while (!heading.empty() && (heading.back() == ' ' || heading.back() == '\r')) heading.pop_back();
    std::string anchor;
    for (unsigned char c : heading) {
      if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80)
        anchor += static_cast<char>(std::tolower(c));
      else if (c == ' ')
        anchor += '-';
    }
    const int n = seen[anchor]++;
    anchors.insert(n == 0 ? anchor : anchor + "-" + std::to_string(n));
  }
  return anchors;
}

TEST(Documents, EveryLinkFindsItsFileAndHeading) {
  int links = 0;
  for (const fs::path& doc : Documents()) {
    SCOPED_TRACE(doc.string());
    for (const std::string& target : Link_Targets(Read(kRoot / doc))) {
      if (std::regex_search(target, std::regex("^[a-z]+:"))) continue;  // web and mail addresses
      ++links;
      const size_t hash = target.find('#');
      const std::string file = target.substr(0, hash);
      const fs::path path = file.empty() ? kRoot / doc : kRoot / doc.parent_path() / file;
      ASSERT_TRUE(fs::exists(path)) << target;
      if (hash != std::string::npos && path.extension() == ".md") {
        EXPECT_EQ(Anchors(Read(path)).count(target.substr(hash + 1)), 1u) << target;
      }
    }
  }
  EXPECT_GT(links, 50);
}

TEST(Documents, ReadmeLinksEveryDocument) {
  const std::vector<std::string> targets = Link_Targets(Read(kRoot / "README.md"));
  const std::set<std::string> linked(targets.begin(), targets.end());
  for (const fs::path& doc : Documents()) {
    if (doc == "README.md" || doc.filename().string().rfind("notes-", 0) == 0) continue;
    EXPECT_EQ(linked.count(doc.generic_string()), 1u) << doc;
  }
}

// The anchors are those the renderers make, or every link above would pass.
TEST(Documents, AnchorsOfHeadings) {
  const std::set<std::string> anchors =
      Anchors("# Find and Probe: which address, and does it answer?\n```\n## Not a heading\n```\n"
              "## In the desktop's `menu`\n## Twice\n## Twice\n");
  EXPECT_EQ(anchors, (std::set<std::string>{"find-and-probe-which-address-and-does-it-answer",
                                            "in-the-desktops-menu", "twice", "twice-1"}));
}

}  // namespace
