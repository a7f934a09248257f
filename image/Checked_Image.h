#pragma once
// The image that may go to a device: built only from a saved ParGen.xml whose
// values pass the rules of Set Communication, read as that window reads them.
// Update Device, tessora-cli build and update all build through here.

#include <string>

#include "image/Device_Image.h"
#include "pargen/Controllo_Dati.h"

namespace tessora {

class Text_Table;

enum class Image_Refusal {
  None,         // built
  No_ParGen,    // no ParGen.xml: nothing was ever saved for this configuration
  Rule_Broken,  // a saved value breaks a rule (Rule says which)
};

struct Checked_Image {
  Image_Refusal Refused = Image_Refusal::None;
  Controllo_Result Rule;  // the first broken rule when Rule_Broken
  Device_Parameters Parameters;
  Device_Image Image{};  // all zero unless built
  bool Built() const { return Refused == Image_Refusal::None; }
};

// Reads ParGen_File as Set Communication does and tests the 28 rules; only
// when the file is there and every rule holds is the image built (as the
// image build reads the file). Throws Xml_File_Error when the file exists
// but cannot be read or is not well-formed.
Checked_Image Build_Checked_Image(const std::string& ParGen_File);

// Why an image was refused, in the table's language: for a missing file the
// text that sends the user to Set Communication; for a broken rule a line
// that says so, then the rule's own message on a line of its own.
std::string Refusal_Text(const Checked_Image& checked, const Text_Table& texts);

}  // namespace tessora
