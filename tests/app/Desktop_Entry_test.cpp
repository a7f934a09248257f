// The script that adds the program to the desktop's application menu and takes
// it out again, run as a user does, into a throw-away data folder.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/Product.h"
#include "support/Temp_Folder.h"

namespace {

using namespace tessora::testing;

const std::string kScript = std::string(TESSORA_TEST_DATA) + "/../../shipped/tessora-desktop.sh";

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a command with the data folder set; its exit status.
int Run_Script(const fs::path& data, const std::string& args) {
  const std::string command = "XDG_DATA_HOME=" + Quote(data.string()) + " sh " + Quote(kScript) + " " + args +
                              " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Key=value lines of the entry (the one group it has).
std::map<std::string, std::string> Keys(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

// A desktop-file string value as a reader sees it (\\ \s \n \t \r).
std::string Unescape_String(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      const char n = v[++i];
      out += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    } else {
      out += v[i];
    }
  }
  return out;
}

// The program of an Exec value that is one quoted argument: string escapes
// first, then inside the quotes \" \` \$ \\ stand for the character; %% is %.
std::string Exec_Program(const std::string& value) {
  const std::string v = Unescape_String(value);
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return "<not quoted: " + v + ">";
  std::string out;
  for (size_t i = 1; i + 1 < v.size(); ++i) {
    if (v[i] == '\\' && i + 2 < v.size()) {
      out += v[++i];
    } else if (v[i] == '%' && v[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += v[i];
    }
  }
  return out;
}

fs::path Make_Program_Folder(const fs::path& under, const std::string& name) {
  const fs::path folder = under / name;
  fs::create_directories(folder);
  Write(folder / "tessora", "#!/bin/sh\n");
  ::chmod((folder / "tessora").c_str(), 0755);
  return folder;
}

TEST(Desktop_Entry, InstallsAValidEntryNamingTheFolderAndRemovesIt) {
  // Folder names that need every kind of quoting an Exec value knows.
  for (const std::string name : {"dist", "My Tools/tessora 1.001", "odd $HOME %f \"q\" `x` back\\slash"}) {
    SCOPED_TRACE(name);
    Temp_Folder tmp;
    const fs::path data = tmp.Path / "data";
    const fs::path folder = Make_Program_Folder(tmp.Path, name);
    Write(folder / "tessora.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    ASSERT_EQ(Run_Script(data, "install " + Quote(folder.string())), 0);

    const fs::path entry = data / "applications" / "com.velmora.tessora.desktop";
    ASSERT_TRUE(fs::exists(entry));
    const std::string validate = "desktop-file-validate " + Quote(entry.string());
    EXPECT_EQ(std::system(validate.c_str()), 0) << Read(entry);
    auto keys = Keys(Read(entry));
    EXPECT_EQ(Exec_Program(keys["Exec"]), (folder / "tessora").string());
    EXPECT_EQ(Unescape_String(keys["TryExec"]), (folder / "tessora").string());
    EXPECT_EQ(Unescape_String(keys["Path"]), folder.string());
    const fs::path icon = Unescape_String(keys["Icon"]);
    EXPECT_EQ(Read(icon), Read(folder / "tessora.svg"));
    EXPECT_EQ(keys["Type"], "Application");
    // Nothing but the entry: no temporary file left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(data / "applications"), fs::directory_iterator()),
              fs::exists(data / "applications" / "mimeinfo.cache") ? 2 : 1);

    ASSERT_EQ(Run_Script(data, "remove"), 0);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(fs::exists(icon));
    EXPECT_EQ(Run_Script(data, "remove"), 0) << "removing twice is no error";
  }
}

TEST(Desktop_Entry, RefusesWhatItCannotInstall) {
  Temp_Folder tmp;
  const fs::path data = tmp.Path / "data";
  fs::create_directories(tmp.Path / "empty");
  EXPECT_EQ(Run_Script(data, "install " + Quote((tmp.Path / "empty").string())), 1) << "no program in the folder";
  EXPECT_EQ(Run_Script(data, "install " + Quote((tmp.Path / "missing").string())), 1);
  const fs::path broken = Make_Program_Folder(tmp.Path, "line\nbreak");
  EXPECT_EQ(Run_Script(data, "install " + Quote(broken.string())), 1);
  EXPECT_FALSE(fs::exists(data / "applications" / "com.velmora.tessora.desktop"));
  EXPECT_EQ(Run_Script(data, "frobnicate"), 2);
  EXPECT_EQ(Run_Script(data, ""), 2);
}

}  // namespace

namespace {

// The languages of the windows besides English, by their locale codes.
const char* const kLocales[] = {"de", "es", "fr", "it", "pl"};

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

// The packaged menu entry and the one the script writes speak every language
// of the windows, in the same words.
TEST(Desktop_Entry, BothEntriesSpeakTheSixLanguages) {
  const std::string packaged_text = Read(std::string(TESSORA_TEST_DATA) + "/../../packaging/com.velmora.tessora.desktop");
  auto packaged = Keys(packaged_text);
  Temp_Folder tmp;
  const fs::path data = tmp.Path / "data";
  const fs::path folder = Make_Program_Folder(tmp.Path, "dist");
  ASSERT_EQ(Run_Script(data, "install " + Quote(folder.string())), 0);
  auto written = Keys(Read(data / "applications" / "com.velmora.tessora.desktop"));
  for (const char* key : {"Name", "GenericName", "Comment"}) {
    for (const char* locale : kLocales) {
      const std::string localized = std::string(key) + "[" + locale + "]";
      EXPECT_FALSE(packaged[localized].empty()) << localized;
      EXPECT_EQ(written[localized], packaged[localized]) << localized;
      // Translated, but for the program's name.
      if (std::string(key) != "Name") {
        EXPECT_NE(packaged[localized], packaged[key]) << localized;
      }
    }
  }
  if (Have("desktop-file-validate")) {
    const std::string validate = "desktop-file-validate " +
                                 Quote(std::string(TESSORA_TEST_DATA) + "/../../packaging/com.velmora.tessora.desktop");
    EXPECT_EQ(std::system(validate.c_str()), 0);
  }
}

// The AppStream data as the build writes it: the summary and every paragraph
// and point of the description in each language, and the project's home page,
// the one the About window opens.
TEST(Desktop_Entry, AppStreamDataSpeaksTheSixLanguagesAndNamesTheHomePage) {
  const fs::path file = fs::path(TESSORA_BIN_DIR) / "generated/install/com.velmora.tessora.metainfo.xml";
  const std::string xml = Read(file);
  ASSERT_FALSE(xml.empty()) << file;
  const size_t paragraphs = Count(xml, "<p>"), points = Count(xml, "<li>");
  EXPECT_GE(paragraphs, 1u);
  EXPECT_GE(points, 1u);
  for (const char* locale : kLocales) {
    const std::string lang = std::string(" xml:lang=\"") + locale + "\">";
    EXPECT_EQ(Count(xml, "<summary" + lang), 1u) << locale;
    EXPECT_EQ(Count(xml, "<name" + lang), 1u) << locale;
    EXPECT_EQ(Count(xml, "<p" + lang), paragraphs) << locale;
    EXPECT_EQ(Count(xml, "<li" + lang), points) << locale;
  }
  EXPECT_EQ(Count(xml, "<url type=\"homepage\">" + tessora::Home_Page_Url() + "</url>"), 1u);
  if (Have("appstreamcli")) {
    // --no-net: the home page is never fetched.
    const std::string validate = "appstreamcli validate --no-net " + Quote(file.string()) + " >/dev/null";
    EXPECT_EQ(std::system(validate.c_str()), 0);
  }
}
