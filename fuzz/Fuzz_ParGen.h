#pragma once
// What "the two ParGen.xml readers agree" means, shared by the pargen and
// rules targets.
#include <string>

#include "image/Device_Image.h"
#include "pargen/ParGen_File.h"

namespace tessora::fuzz {

// The record the image build must make from a file that the Set Communication
// window reads as `window`. The two readers differ only in their fallbacks:
// the window keeps each text as written (its default text when the element is
// missing or holds no plain text), the build reads a number from it with
// Text_To_Int and uses its own fallback when there is none. The window's
// default texts are the build's fallbacks, so every shared value must be
// Text_To_Int(window text, fallback), cut to the width of its field; a
// gateway keeps its numbers only when the window ticks its switch, otherwise
// it is 255.255.255.255. EtherNetIP_PORT is not shared: the image has no
// field for it and the window always shows 44818.
Device_Parameters Image_Record_Of(const ParGen_Values& window);

// For values that pass every rule: each tested number is in the record
// exactly as typed, never cut to the width of its field. Throws
// Property_Failure naming the field otherwise.
void Check_Accepted_Values_In_Record(const ParGen_Values& accepted, const Device_Parameters& record);

// Names the first field in which two records differ ("" when equal).
std::string First_Difference(const Device_Parameters& expected, const Device_Parameters& got);

}  // namespace tessora::fuzz
