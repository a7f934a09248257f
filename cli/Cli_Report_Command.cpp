// report: the commissioning report of a configuration, to standard output or
// to a file replaced atomically.
#include <optional>

#include "base/Added_Texts.h"
#include "base/Product.h"
#include "base/Workspace_State.h"
#include "base/Xml_File.h"
#include "cli/Cli_Commands.h"
#include "update/Commissioning_Report.h"

namespace tessora {

int Cmd_Report(Cli_Run& run, const std::vector<std::string>& args) {
  const std::string& folder = args[0];
  const std::optional<std::string>& output = run.Options.Output;
  Json j = {{"folder", folder}, {"output", output ? Json(*output) : Json(nullptr)}, {"written", false}};
  auto failed = [&](int status, const std::string& error) {
    if (run.Json()) {
      j["error"] = error;
      j["exit_status"] = status;
      run.Out << Json_Line(j) << "\n";
    } else {
      Error_Line(run, folder, error);
    }
    return status;
  };
  if (output && output->empty()) return run.Usage("'-o' needs a file name");
  std::string error;
  if (!Is_Configuration_Folder(run, folder, error)) return failed(kCli_File, error);
  std::optional<Commissioning_Data> data;
  try {
    data = Gather_Commissioning_Data(folder, Join_Path(run.Folders.Master_Path, kFirmware_File_Name), run.Texts,
                                     error);
  } catch (const Xml_File_Error& e) {
    return failed(kCli_File, Read_Error_Text(run, e));
  }
  if (!data) return failed(kCli_File, error);
  const std::string html =
      Commissioning_Report_Html(*data, run.Texts, Report_Language_Code(run.Options.Lang.value_or("")));
  if (output) {
    // The page belongs to the folder it is written into: replaced whole, or
    // the old file stays as it was.
    const Write_Result written = Atomic_Write_File(*output, html);
    if (!written) return failed(kCli_File, Write_Error_Line(run, written));
  }
  // What the page itself says about the history is said here too.
  if (!data->History_Error.empty())
    Error_Line(run, folder, run.T(kText_Report_History_Unreadable) + ": " + data->History_Error);
  if (data->Skipped_Lines > 0)
    Error_Line(run, folder, run.T(kText_Report_Skipped) + " " + std::to_string(data->Skipped_Lines));
  if (run.Json()) {
    j["written"] = output.has_value();
    j["runs"] = data->Runs.size();
    j["skipped_lines"] = data->Skipped_Lines;
    if (!data->History_Error.empty()) j["history_error"] = data->History_Error;
    if (!output) j["html"] = html;
    j["exit_status"] = kCli_Ok;
    run.Out << Json_Line(j) << "\n";
  } else if (output) {
    run.Out << run.T(kText_Report_Saved) << " " << Shown_Name(*output) << "\n";
  } else {
    run.Out << html;
  }
  return kCli_Ok;
}

}  // namespace tessora
