#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/Added_Texts.h"
#include "base/Atomic_File.h"
#include "lang/Language_File.h"
#include "platform/Posix_Launcher.h"

using namespace tessora;

namespace {
Text_Table Built_In() {
  Text_Table t;
  Fill_Text_Table(t);
  return t;
}
}  // namespace

// The messages are composed of a text of the table, the file and the system's
// reason, so that they follow the language; the file and the reason come from
// the real failures.
TEST(Added_Texts, FailuresTellTheFileAndTheReasonUnderATableText) {
  Text_Table texts = Built_In();
  texts.Set(kText_File_Not_Written, "Scrittura non riuscita:");
  texts.Set(kText_Updater_Not_Started, "Avvio non riuscito:");

  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tessora-added-texts";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "target.xml");  // a folder where the file must go
  const Write_Result written = Atomic_Write_File((folder / "target.xml").string(), "x", folder.string());
  ASSERT_FALSE(written);
  EXPECT_EQ(Write_Error_Text(texts, written),
            "Scrittura non riuscita:\n" + (folder / "target.xml").string() + "\n" + std::strerror(EISDIR));
  std::filesystem::remove_all(folder);

  Posix_Launcher launcher;
  const std::string updater = "/nonexistent/TCP_40125_Update.exe";
  Launch_Outcome outcome;
  Launch_Request request;
  request.NomeSW = updater;
  launcher.Start_Program(request, nullptr, outcome);
  ASSERT_FALSE(outcome.Started);
  EXPECT_EQ(Start_Error_Text(texts, updater, outcome),
            "Avvio non riuscito:\n" + updater + "\n" + std::system_category().message(ENOENT));

  // A failure that carries no file or error number keeps the text it was given.
  EXPECT_EQ(Write_Error_Text(texts, Write_Result{false, "as composed", {}, {}}), "as composed");
  // A file that was replaced but not confirmed on the disk is not called unchanged.
  texts.Set(kText_File_Not_Confirmed, "Non confermato:");
  EXPECT_EQ(Write_Error_Text(texts, Write_Result{false, "x", "/f", "Input/output error", true}),
            "Non confermato:\n/f\nInput/output error");
  Launch_Outcome composed;
  composed.Error = "as composed by the launcher";
  EXPECT_EQ(Start_Error_Text(texts, updater, composed), "as composed by the launcher");
}

TEST(Added_Texts, PingNotAllowedSaysHowToAllowIt) {
  const Text_Table texts = Built_In();
  const std::string with_program = Ping_Not_Allowed_Text(texts, "/opt/tessora/tessora", false);
  EXPECT_EQ(with_program, texts[2453] + "\n\n" + texts[2454] +
                              "\n    sudo sysctl -w net.ipv4.ping_group_range='0 2147483647'\n" + texts[2455] +
                              "\n    sudo setcap cap_net_raw+ep /opt/tessora/tessora");
  EXPECT_EQ(Ping_Not_Allowed_Text(texts, "/t", true),
            Ping_Not_Allowed_Text(texts, "/t", false) + "\n" + texts[2456] + "\n    sudo apt-get install iputils-ping");
}
