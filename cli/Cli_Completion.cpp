// tessora-cli completion bash: a completion script made from the tables of
// commands, options and field names, so that it never lags behind them.

#include <sstream>

#include "base/Workspace_State.h"
#include "cli/Cli_Commands.h"

namespace tessora {

namespace {

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Words as the pattern of a case branch: a|b|c.
std::string Pattern(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : "|") + w;
  return out;
}

// The option words of a command (or, for nullptr, those before a command).
std::string Option_Words(const Cli_Command* command) {
  std::vector<std::string> words;
  for (const Cli_Option& o : Cli_Option_Table()) {
    // Before the command every option may come (--json too), after it those the command takes.
    if (command && !Cli_Command_Takes(*command, o)) continue;
    words.push_back(o.Name);
    if (o.Short) words.push_back(o.Short);
  }
  if (command) words.push_back("--");
  return Joined(words);
}

// A word for the shell in single quotes.
std::string Shell_Word(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// `language_folders`: where this program finds its language files (for an
// installed program the user's own folder and the shipped one), written into
// the script, which cannot work them out itself.
std::string Bash_Script(const std::vector<std::string>& language_folders) {
  std::string folder_words;
  for (const std::string& f : language_folders) folder_words += " " + Shell_Word(f);
  std::vector<std::string> commands, with_value, fields;
  for (const Cli_Command& c : Cli_Commands()) commands.push_back(c.Name);
  for (const Cli_Option& o : Cli_Option_Table())
    if (o.Value) {
      with_value.push_back(o.Name);
      if (o.Short) with_value.push_back(o.Short);
    }
  for (const std::string& f : Cli_Field_Names()) fields.push_back(f + "=");

  std::ostringstream s;
  s << "# bash completion of tessora-cli: commands, options, field names and folders.\n"
       "# Load it with: source <(tessora-cli completion bash)\n"
       "_tessora_cli() {\n"
       "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
       "  local command='' operands=0 ended='' i w\n"
       "  case $prev in\n"
       "    --lang)\n"
       "      local dir=${COMP_WORDS[0]%/*}\n"
       "      [ \"$dir\" = \"${COMP_WORDS[0]}\" ] && dir=$(dirname \"$(command -v \"${COMP_WORDS[0]}\" 2>/dev/null)\")\n"
       "      local names=\"\" f d\n"
       "      for d in \"$dir\"/LANGUAGE" << folder_words << "; do\n"
       "        for f in \"$d\"/*.lng; do [ -e \"$f\" ] && f=${f##*/} && names=\"$names ${f%.lng}\"; done\n"
       "      done\n"
       "      COMPREPLY=($(compgen -W \"$names\" -- \"$cur\"))\n"
       "      return;;\n"
       "    --lang-dir)\n"
       "      compopt -o filenames 2>/dev/null\n"
       "      local IFS=$'\\n'\n"
       "      COMPREPLY=($(compgen -d -- \"$cur\"))\n"
       "      return;;\n"
       "    --output|-o)\n"
       "      compopt -o filenames 2>/dev/null\n"
       "      COMPREPLY=($(compgen -f -- \"$cur\"))\n"
       "      return;;\n";
  // Options with a value other than the two above: nothing to offer.
  std::vector<std::string> others;
  for (const std::string& o : with_value)
    if (o != "--lang" && o != "--lang-dir" && o != "--output" && o != "-o") others.push_back(o);
  s << "    " << Pattern(others) << ")\n"
       "      return;;\n"
       "  esac\n"
       "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
       "    w=${COMP_WORDS[i]}\n"
       "    if [ -z \"$ended\" ]; then\n"
       "      case $w in\n"
       "        --) ended=1; continue;;\n"
       "        " << Pattern(with_value) << ")\n"
       "          ((i++)); continue;;\n"
       "        -?*) continue;;\n"
       "      esac\n"
       "    fi\n"
       "    if [ -z \"$command\" ]; then command=$w; else ((operands++)); fi\n"
       "  done\n";
  // A folder or file name may hold blanks and commas, and the word may be
  // begun with a quote ("Line B): names are completed without the quote and
  // one per line.
  s << "  if [ -z \"$command\" ]; then\n"
       "    if [[ $cur == -* ]]; then\n"
       "      COMPREPLY=($(compgen -W \"" << Option_Words(nullptr) << "\" -- \"$cur\"))\n"
       "    else\n"
       "      COMPREPLY=($(compgen -W \"" << Joined(commands) << "\" -- \"$cur\"))\n"
       "    fi\n"
       "    return\n"
       "  fi\n"
       "  if [ -z \"$ended\" ] && [[ $cur == -* ]]; then\n"
       "    case $command in\n";
  for (const Cli_Command& c : Cli_Commands())
    s << "      " << c.Name << ") COMPREPLY=($(compgen -W \"" << Option_Words(&c) << "\" -- \"$cur\"));;\n";
  s << "    esac\n"
       "    return\n"
       "  fi\n"
       "  local kind\n"
       "  case $command in\n";
  for (const Cli_Command& c : Cli_Commands()) {
    const char* kind = "";
    switch (c.Operands) {
      case Cli_Operands::None: kind = "none"; break;
      case Cli_Operands::Folders: kind = "folders"; break;
      case Cli_Operands::Folder_Fields: kind = "folder-fields"; break;
      case Cli_Operands::Folder_Address: kind = "folder-address"; break;
      case Cli_Operands::Files: kind = "files"; break;
      case Cli_Operands::Paths: kind = "files"; break;
      case Cli_Operands::Table: kind = "table"; break;
      case Cli_Operands::Shell: kind = "shell"; break;
      case Cli_Operands::Commands: kind = "commands"; break;
    }
    s << "    " << c.Name << ") kind=" << kind << ";;\n";
  }
  s << "    *) return;;\n"
       "  esac\n"
       "  case $kind in\n"
       "    folder-fields)\n"
       "      if ((operands > 0)); then\n"
       "        compopt -o nospace 2>/dev/null\n"
       "        COMPREPLY=($(compgen -W \"" << Joined(fields) << "\" -- \"$cur\"))\n"
       "        return\n"
       "      fi\n"
       "      kind=folders;;\n"
       "    folder-address)\n"
       "      ((operands > 0)) && return\n"
       "      kind=folders;;\n"
       "    shell)\n"
       "      ((operands == 0)) && COMPREPLY=($(compgen -W \"bash\" -- \"$cur\"))\n"
       "      return;;\n"
       "    commands)\n"
       "      ((operands == 0)) && COMPREPLY=($(compgen -W \"" << Joined(commands) << "\" -- \"$cur\"))\n"
       "      return;;\n"
       "    none) return;;\n"
       "  esac\n"
       "  compopt -o filenames 2>/dev/null\n"
       "  local word=${cur#[\\\"\\']} IFS=$'\\n'\n"
       "  case $kind in\n"
       "    folders) COMPREPLY=($(compgen -d -- \"$word\"));;\n"
       "    table) COMPREPLY=($(compgen -f -- \"$word\"));;\n"
       "    files) COMPREPLY=($(compgen -f -- \"$word\"));;\n"
       "  esac\n"
       "}\n"
       "complete -F _tessora_cli tessora-cli\n";
  return s.str();
}

}  // namespace

int Cmd_Completion(Cli_Run& run, const std::vector<std::string>& args) {
  if (args[0] != "bash") return run.Usage("completion is made for bash only, not \"" + Shown_Name(args[0]) + "\"");
  run.Out << Bash_Script(Language_Folders(run.Folders));
  return kCli_Ok;
}

}  // namespace tessora
