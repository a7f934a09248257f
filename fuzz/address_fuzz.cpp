// The Update Device address and the updater's arguments. Input: the address
// text, optionally followed by a NUL, one byte of the four operation choices,
// the MASTER folder, a NUL and the project folder. The dialog's Valid_IP and
// Canonical_IPv4 (the form that is pinged and handed on) accept the same
// texts, and so does IPv4_Address (Find, Probe and the command line), as the
// same number; an accepted address has four parts, each a number 0..255; joined
// again, as Last_IP_Address keeps it, it gives the same boxes at the next
// opening. The canonical form names the same four numbers for every reader,
// a C-style one that takes a leading zero for octal included. The updater
// always gets eight arguments, each piece unchanged: the canonical address,
// the port, the four choices, the firmware file in MASTER and the image where
// the image build writes it.
#include <arpa/inet.h>

#include <optional>

#include "base/Product.h"
#include "base/Text_To_Int.h"
#include "base/Workspace_State.h"
#include "fuzz/Fuzz_Support.h"
#include "fuzz/Fuzz_Targets.h"
#include "image/Device_Image.h"
#include "base/IPv4_Text.h"
#include "update/Updater_Command.h"

namespace tessora {

int Fuzz_Address(const uint8_t* data, size_t size) {
  std::string_view rest = fuzz::As_Text(data, size);
  const std::string typed(fuzz::Next_Piece(rest));
  const unsigned char choice_bits = rest.empty() ? 0xF : static_cast<unsigned char>(rest.front());
  if (!rest.empty()) rest.remove_prefix(1);
  const std::string master(fuzz::Next_Piece(rest));
  const std::string project(rest);

  std::array<std::string, 4> q;
  const bool valid = Valid_IP(typed, q);
  const std::optional<std::string> canonical = Canonical_IPv4(typed);
  fuzz::Check(valid == canonical.has_value(), "Valid_IP " + std::string(valid ? "accepts " : "refuses ") +
                                                  fuzz::Quoted(typed) + ", Canonical_IPv4 " +
                                                  (canonical ? "accepts it" : "refuses it"));
  if (canonical) {
    fuzz::Check(Canonical_IPv4(*canonical) == canonical, "the canonical form " + fuzz::Quoted(*canonical) +
                                                              " is not canonical");
    in_addr strict{}, c_style{};
    fuzz::Check(::inet_pton(AF_INET, canonical->c_str(), &strict) == 1 &&
                    ::inet_aton(canonical->c_str(), &c_style) != 0 && strict.s_addr == c_style.s_addr,
                "readers disagree on the canonical address " + fuzz::Quoted(*canonical));
    // Find, Probe and the command line read the same text as a number.
    const std::optional<uint32_t> number = IPv4_Address(typed);
    fuzz::Check(number && ntohl(strict.s_addr) == *number && Dotted_IPv4(*number) == *canonical,
                "IPv4_Address reads " + fuzz::Quoted(typed) + " as another address than " + fuzz::Quoted(*canonical));
  } else {
    fuzz::Check(!IPv4_Address(typed), "IPv4_Address accepts " + fuzz::Quoted(typed) + ", which Valid_IP refuses");
  }
  if (!valid) return 0;
  std::array<std::string, 4> parts;
  for (int i = 0; i < 4; ++i) {
    parts[i] = q[i];
    const int32_t value = Text_To_Int(parts[i], 1000);
    fuzz::Check(value >= 0 && value <= 255, "Valid_IP accepts " + fuzz::Quoted(typed) + " with the part " +
                                                fuzz::Quoted(parts[i]));
    fuzz::Check(parts[i].find('.') == std::string::npos,
                "Valid_IP accepts " + fuzz::Quoted(typed) + " with a part holding a dot");
  }

  const std::string stored = Address_Text(parts);
  const std::optional<std::string> pinged = Canonical_IPv4(stored);
  fuzz::Check(pinged.has_value(), "the boxes of " + fuzz::Quoted(typed) + " name no address");
  in_addr numbers{};
  ::inet_pton(AF_INET, pinged->c_str(), &numbers);
  for (int i = 0; i < 4; ++i)
    fuzz::Check(reinterpret_cast<const uint8_t*>(&numbers.s_addr)[i] == Text_To_Int(parts[i], 1000),
                "the address pinged for " + fuzz::Quoted(typed) + " is " + *pinged);
  std::array<std::string, 4> again;
  fuzz::Check(Valid_IP(stored, again) && again == q,
              "the stored address " + fuzz::Quoted(stored) + " does not give back the boxes of " + fuzz::Quoted(typed));

  Updater_Choices choices;
  choices.Firmware_Write = choice_bits & 1;
  choices.Firmware_Read = choice_bits & 2;
  choices.Configuration_Write = choice_bits & 4;
  choices.Configuration_Read = choice_bits & 8;
  const Updater_Command command = Build_Updater_Command(parts, choices, master, project);
  const std::vector<std::string> expected = {
      *pinged,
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
