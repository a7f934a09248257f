/*
 * Takes saved settings through the rules to a compiled image, stopping at the first obstacle with
 * the reason in Refused and the image still all zero, and turns that reason into a text for the
 * user.
 */
#include "image/Checked_Image.h"

#include "base/Added_Texts.h"
#include "base/Text_Table.h"
#include "pargen/ParGen_File.h"

namespace tessora {

Checked_Image Build_Checked_Image(const std::string& ParGen_File) {
  Checked_Image checked;
  const std::optional<ParGen_Values> saved = Read_Saved_ParGen_File(ParGen_File);
  if (!saved) {
    checked.Refused = Image_Refusal::No_ParGen;
    return checked;
  }
  checked.Rule = Controllo_Dati(*saved);
  if (!checked.Rule.Ok()) {
    checked.Refused = Image_Refusal::Rule_Broken;
    return checked;
  }
  // Built from exactly the values the rules were tested on: one read of the file.
  Set_Default_Parameters(checked.Parameters);
  // Has to follow the defaults, which it changes: Field_96 goes from 128 to 0 and Field_132 from 1
  // to 0, so the bytes match those of Build_Device_Image.
  Clear_ParGen_Fields(checked.Parameters);
  Overlay_ParGen_Values(checked.Parameters, *saved);
  Compile_Image(checked.Parameters, checked.Image);
  return checked;
}

std::string Refusal_Text(const Checked_Image& checked, const Text_Table& texts) {
  switch (checked.Refused) {
    case Image_Refusal::None:
      return {};
    case Image_Refusal::No_ParGen:
      return texts[kText_No_Settings_Saved];
    case Image_Refusal::Rule_Broken:
      return texts[kText_Rule_Broken_No_Image] + "\n" + Controllo_Message(checked.Rule, texts);
  }
  return {};
}

}  // namespace tessora
