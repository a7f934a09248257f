/*
 * Joins entries of the text table with file names, system reasons and shell commands into
 * multi-line messages; the functions keep no state, so the wording follows whatever the table
 * holds at the call.
 */
#include "base/Added_Texts.h"

#include <system_error>

namespace tessora {

std::string Write_Error_Text(const Text_Table& texts, const Write_Result& written) {
  if (written.File.empty()) return written.Error;
  const int text = written.Replaced ? kText_File_Not_Confirmed : kText_File_Not_Written;
  return texts[text] + "\n" + written.File + "\n" + written.Reason;
}

std::string Settings_Kept_Text(const Text_Table& texts, const std::string& kept_as, const std::string& parse_error) {
  return texts[kText_Settings_Kept] + "\n" + kept_as + "\n" + parse_error;
}

std::string Start_Error_Text(const Text_Table& texts, const std::string& file, const Launch_Outcome& outcome) {
  if (outcome.Error_Code == 0) return outcome.Error;
  // The code must be a system error number, since this category turns it into words: 2 gives "No
  // such file or directory" on Linux.
  return texts[kText_Updater_Not_Started] + "\n" + file + "\n" + std::system_category().message(outcome.Error_Code);
}

std::string Ping_Not_Allowed_Text(const Text_Table& texts, const std::string& program_file, bool no_ping_program) {
  // The range 0 to 2147483647 admits every group, while setcap grants raw sockets to this one
  // file.
  std::string text = texts[kText_Ping_Not_Allowed_Why] + "\n\n" + texts[kText_Ping_Allow_For_All] +
                     "\n    sudo sysctl -w net.ipv4.ping_group_range='0 2147483647'\n" +
                     texts[kText_Ping_Allow_For_Program] + "\n    sudo setcap cap_net_raw+ep " + program_file;
  // The text so far ends without a line break, so this part brings its own.
  if (no_ping_program) text += "\n" + texts[kText_Ping_Program_Missing] + "\n    sudo apt-get install iputils-ping";
  return text;
}

}  // namespace tessora
