// tessora-image on outside files, run in this process: the command-line
// program's own source is compiled in with its main renamed, so that show,
// verify and build are fuzzed exactly as shipped. The input is used twice: as
// an image file for show and verify, and as the ParGen.xml of a project for build.
// show and verify accept exactly the consistent 2048-byte files; decoding
// and compiling an image keeps every byte of its record; a build that
// succeeds writes an image that verifies and equals the one Update Device
// builds, and a build that fails leaves the old bank.bin as it was.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/Fuzz_Support.h"
#include "fuzz/Fuzz_Targets.h"

#define main Tessora_Image_Main
#include "image/tessora_image_cli.cpp"
#undef main

namespace tessora {

namespace {

struct Run_Result {
  int Exit = -1;
  std::string Out, Err;
};

// Runs tessora-image with `args`, catching what it prints.
Run_Result Run_Tool(std::vector<std::string> args) {
  args.insert(args.begin(), "tessora-image");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::ostringstream out, err;
  std::streambuf* old_out = std::cout.rdbuf(out.rdbuf());
  std::streambuf* old_err = std::cerr.rdbuf(err.rdbuf());
  Run_Result r;
  try {
    r.Exit = Tessora_Image_Main(static_cast<int>(args.size()), argv.data());
  } catch (...) {
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
    throw;
  }
  std::cout.rdbuf(old_out);
  std::cerr.rdbuf(old_err);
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
  const Run_Result show = Run_Tool({"show", file});
  fuzz::Check(verify.Exit == (consistent ? 0 : 1),
              "verify exits with " + std::to_string(verify.Exit) + " on a " + std::to_string(bytes.size()) +
                  "-byte file" + (full_size ? (consistent ? " that is consistent" : " with a wrong checksum") : ""));
  fuzz::Check(show.Exit == verify.Exit, "show exits with " + std::to_string(show.Exit) + ", verify with " +
                                            std::to_string(verify.Exit));
  if (!full_size) return;
  fuzz::Check(show.Out.find("Computed:     " + std::to_string(Image_Checksum_Of(image))) != std::string::npos,
              "show does not print the computed checksum");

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

void Check_Build(std::string_view bytes) {
  const std::string project = fuzz::Scratch_Subfolder("project");
  const std::string pargen = project + "/ParGen.xml";
  const std::string bank = Image_File_Path(project);
  fuzz::Write_File(pargen, bytes);
  fuzz::Scratch_Subfolder("project/bin");
  const std::string old_bank = "an earlier bank.bin";
  fuzz::Write_File(bank, old_bank);

  Device_Parameters p;
  Device_Image in_memory{};
  bool parsed = true;
  try {
    Build_Device_Image(p, in_memory, pargen);  // what Update Device builds
  } catch (const Xml_Parse_Error&) {
    parsed = false;
  }

  const Run_Result build = Run_Tool({"build", project});
  const std::optional<std::string> written = fuzz::Read_File(bank);
  if (!parsed) {
    fuzz::Check(build.Exit == 3, "build of an unparsable ParGen.xml exits with " + std::to_string(build.Exit));
    fuzz::Check(written == old_bank, "a failed build changed bank.bin");
    return;
  }
  fuzz::Check(build.Exit == 0, "build exits with " + std::to_string(build.Exit) + ": " + build.Err);
  fuzz::Check(written && written->size() == kImage_Size &&
                  std::equal(written->begin(), written->end(), in_memory.begin(),
                             [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }),
              "build wrote another image than Update Device builds");
  fuzz::Check(Run_Tool({"verify", bank}).Exit == 0, "a built image does not verify");
}

}  // namespace

int Fuzz_Image(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::As_Text(data, size);
  Check_Show_And_Verify(bytes);
  Check_Build(bytes);
  return 0;
}

}  // namespace tessora
