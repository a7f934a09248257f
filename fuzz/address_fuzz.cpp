// The Update Device address and the updater's arguments. Input: the address
// text, optionally followed by a NUL, one byte of the four operation choices,
// the MASTER folder, a NUL and the project folder. An address Valid_IP
// accepts has four parts, each a number 0..255; joined again, as Next stores
// it in Last_IP_Address, it is accepted with the same parts, so the boxes
// show the same address at the next opening. The updater always gets eight
// arguments, each piece unchanged: the address as it was pinged, the port,
// the four choices, the firmware file in MASTER and the image where the
// image build writes it.
#include <QString>

#include "base/Product.h"
#include "base/Text_To_Int.h"
#include "base/Workspace_State.h"
#include "fuzz/Fuzz_Support.h"
#include "fuzz/Fuzz_Targets.h"
#include "image/Device_Image.h"
#include "update/UBootTCP.h"
#include "update/Updater_Command.h"

namespace tessora {

namespace {

std::string_view Next_Piece(std::string_view& rest) {
  const size_t end = rest.find('\0');
  const std::string_view piece = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return piece;
}

}  // namespace

int Fuzz_Address(const uint8_t* data, size_t size) {
  std::string_view rest = fuzz::As_Text(data, size);
  const std::string typed(Next_Piece(rest));
  const unsigned char choice_bits = rest.empty() ? 0xF : static_cast<unsigned char>(rest.front());
  if (!rest.empty()) rest.remove_prefix(1);
  const std::string master(Next_Piece(rest));
  const std::string project(rest);

  QString q[4];
  if (!TFBootTCP::Valid_IP(QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size())), q[0], q[1], q[2],
                           q[3]))
    return 0;
  std::array<std::string, 4> parts;
  for (int i = 0; i < 4; ++i) {
    parts[i] = q[i].toStdString();
    const int32_t value = Text_To_Int(parts[i], 1000);
    fuzz::Check(value >= 0 && value <= 255, "Valid_IP accepts " + fuzz::Quoted(typed) + " with the part " +
                                                fuzz::Quoted(parts[i]));
    fuzz::Check(parts[i].find('.') == std::string::npos,
                "Valid_IP accepts " + fuzz::Quoted(typed) + " with a part holding a dot");
  }

  const std::string stored = Address_Text(parts);
  QString again[4];
  fuzz::Check(TFBootTCP::Valid_IP(QString::fromStdString(stored), again[0], again[1], again[2], again[3]) &&
                  again[0] == q[0] && again[1] == q[1] && again[2] == q[2] && again[3] == q[3],
              "the stored address " + fuzz::Quoted(stored) + " does not give back the boxes of " + fuzz::Quoted(typed));

  Updater_Choices choices;
  choices.Firmware_Write = choice_bits & 1;
  choices.Firmware_Read = choice_bits & 2;
  choices.Configuration_Write = choice_bits & 4;
  choices.Configuration_Read = choice_bits & 8;
  const Updater_Command command = Build_Updater_Command(parts, choices, master, project);
  const std::vector<std::string> expected = {
      stored,
      "2007",
      choices.Firmware_Write ? "FW" : "NO",
      choices.Firmware_Read ? "FR" : "NO",
      choices.Configuration_Write ? "PW" : "NO",
      choices.Configuration_Read ? "PR" : "NO",
      Join_Path(master, kFirmware_File_Name),
      Image_File_Path(project),
  };
  fuzz::Check(command.Arguments == expected, "the updater's arguments for " + fuzz::Quoted(typed) + " differ");
  return 0;
}

}  // namespace tessora
