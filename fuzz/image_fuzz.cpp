// tessora-cli on outside files, run in-process through Run_Cli. The input is
// used twice: as an image file for show and verify, and as the ParGen.xml of
// a configuration folder for check and build. show and verify accept exactly
// the consistent 2048-byte files; decoding and compiling an image keeps every
// byte of its record; check agrees with the window's rules; a build that
// succeeds writes the image Update Device builds, and it verifies; a build
// that fails leaves the old bank.bin as it was.
#include <sstream>
#include <string>
#include <vector>

#include "base/Xml_File.h"
#include "cli/Cli.h"
#include "fuzz/Fuzz_Support.h"
#include "fuzz/Fuzz_Targets.h"
#include "image/Device_Image.h"
#include "pargen/Controllo_Dati.h"
#include "pargen/ParGen_File.h"

namespace tessora {

namespace {

struct Run_Result {
  int Exit = -1;
  std::string Out, Err;
};

Run_Result Run_Tool(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  Run_Result r;
  r.Exit = Run_Cli(args, out, err, fuzz::Scratch_Folder());
  r.Out = out.str();
  r.Err = err.str();
  return r;
}

void Check_Show_And_Verify(std::string_view bytes) {
  const std::string file = fuzz::Scratch_Subfolder("image") + "/bank.bin";
  fuzz::Write_File(file, bytes);
  Device_Image image{};
  const bool full_size = bytes.size() == kImage_Size;
  if (full_size) std::copy(bytes.begin(), bytes.end(), image.begin());
  const bool consistent = full_size && Image_Is_Consistent(image);

  const Run_Result verify = Run_Tool({"verify", file});
  fuzz::Check(verify.Exit == (consistent ? kCli_Ok : kCli_Failed),
              "verify exits with " + std::to_string(verify.Exit) + " on a " + std::to_string(bytes.size()) +
                  "-byte file" + (full_size ? (consistent ? " that is consistent" : " with a wrong checksum") : ""));
  for (const bool json : {false, true}) {
    const Run_Result show = json ? Run_Tool({"show", "--json", file}) : Run_Tool({"show", file});
    fuzz::Check(show.Exit == verify.Exit, "show exits with " + std::to_string(show.Exit) + ", verify with " +
                                              std::to_string(verify.Exit));
    fuzz::Check(fuzz::Is_Valid_Utf8(show.Out), "show prints bytes that are not UTF-8");
  }
  if (!full_size) return;

  // The record is every byte outside the gap and the checksum.
  Device_Image compiled{};
  compiled.fill(0xEE);
  fuzz::Check(Compile_Image(Decode_Image(image), compiled) == kImage_Size, "an image is not 2048 bytes long");
  fuzz::Check(Image_Is_Consistent(compiled), "a compiled image has a wrong checksum");
  for (int i = 0; i < kChecksum_Offset; ++i) {
    const bool in_record = i < kRecord_Head_End || i >= kRecord_Tail_Begin;
    fuzz::Check(compiled[i] == (in_record ? image[i] : 0),
                "decoding and compiling changes byte " + std::to_string(i));
  }
}

void Check_Check_And_Build(std::string_view bytes) {
  const std::string project = fuzz::Scratch_Subfolder("project");
  const std::string pargen = project + "/ParGen.xml";
  const std::string bank = Image_File_Path(project);
  fuzz::Write_File(pargen, bytes);
  fuzz::Scratch_Subfolder("project/bin");
  const std::string old_bank = "an earlier bank.bin";
  fuzz::Write_File(bank, old_bank);

  std::optional<ParGen_Values> window;
  try {
    window = Read_ParGen_File(pargen);
  } catch (const Xml_File_Error&) {
  }
  const int check = Run_Tool({"check", project}).Exit;
  const int expected_check = !window ? kCli_File : Controllo_Dati(*window).Ok() ? kCli_Ok : kCli_Failed;
  fuzz::Check(check == expected_check, "check exits with " + std::to_string(check) + " where the window's rules give " +
                                           std::to_string(expected_check));

  Device_Parameters p;
  Device_Image in_memory{};
  bool parsed = true;
  try {
    Build_Device_Image(p, in_memory, pargen);  // what Update Device builds
  } catch (const Xml_File_Error&) {
    parsed = false;
  }
  const Run_Result build = Run_Tool({"build", project});
  const std::optional<std::string> written = fuzz::Read_File(bank);
  if (!parsed) {
    fuzz::Check(build.Exit == kCli_File, "build of a refused ParGen.xml exits with " + std::to_string(build.Exit));
    fuzz::Check(written == old_bank, "a failed build changed bank.bin");
    return;
  }
  fuzz::Check(build.Exit == kCli_Ok, "build exits with " + std::to_string(build.Exit) + ": " + build.Err);
  fuzz::Check(written && written->size() == kImage_Size &&
                  std::equal(written->begin(), written->end(), in_memory.begin(),
                             [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }),
              "build wrote another image than Update Device builds");
  fuzz::Check(Run_Tool({"verify", bank}).Exit == kCli_Ok, "a built image does not verify");
}

}  // namespace

int Fuzz_Image(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::As_Text(data, size);
  Check_Show_And_Verify(bytes);
  Check_Check_And_Build(bytes);
  return 0;
}

}  // namespace tessora
