#pragma once
// The fuzz targets. Each takes one input, runs it through a reader of outside
// input and checks a property of the result; a broken property throws
// fuzz::Property_Failure. They return 0 (libFuzzer's convention) and are run
// both by the libFuzzer programs (scripts/fuzz.sh) and by the replay test of
// the normal test run, which feeds them fuzz/corpus/<name>/ and
// fuzz/regressions/<name>/.
#include <array>
#include <cstddef>
#include <cstdint>

namespace tessora {

// A language file: decoding, line reading and loading into the text table.
int Fuzz_Lang(const uint8_t* data, size_t size);
// Tessora.xml: read, written and read back.
int Fuzz_Settings(const uint8_t* data, size_t size);
// ParGen.xml: the window's reader and the image build's reader agree, the rules,
// and what is saved reads back.
int Fuzz_ParGen(const uint8_t* data, size_t size);
// The 28 rules on texts typed into the Set Communication window.
int Fuzz_Rules(const uint8_t* data, size_t size);
// tessora-image: show and verify of an image file, build from a ParGen.xml.
int Fuzz_Image(const uint8_t* data, size_t size);
// The Update Device address check and the updater's arguments.
int Fuzz_Address(const uint8_t* data, size_t size);
// The version service's reply.
int Fuzz_Version(const uint8_t* data, size_t size);
// A ListIdentity answer of a device found on the network.
int Fuzz_Identity_Answer(const uint8_t* data, size_t size);
// The output of the system's ping program, where no ICMP socket is allowed.
int Fuzz_Ping_Output(const uint8_t* data, size_t size);
// The updater's start plan: program, arguments and environment, native and through Wine.
int Fuzz_Update_Plan(const uint8_t* data, size_t size);
// tessora-cli set FOLDER NAME=VALUE...: refused sets write nothing, accepted
// ones read back as typed and pass the rules.
int Fuzz_Cli_Set(const uint8_t* data, size_t size);
// The CSV table of tessora-cli import: read, written as export writes, read back.
int Fuzz_Csv(const uint8_t* data, size_t size);
// The machine of a PE header (the updater's), read from untrusted bytes.
int Fuzz_Pe_Header(const uint8_t* data, size_t size);
// The update history as tessora-cli history reads it: records hold what their
// lines hold, within range, and read back as written.
int Fuzz_History(const uint8_t* data, size_t size);

struct Fuzz_Target {
  const char* Name;  // folder name under fuzz/corpus and fuzz/regressions
  int (*Run)(const uint8_t* data, size_t size);
};

inline constexpr std::array<Fuzz_Target, 14> kFuzz_Targets = {{
    {"lang", Fuzz_Lang},
    {"settings", Fuzz_Settings},
    {"pargen", Fuzz_ParGen},
    {"rules", Fuzz_Rules},
    {"image", Fuzz_Image},
    {"address", Fuzz_Address},
    {"version", Fuzz_Version},
    {"list_identity", Fuzz_Identity_Answer},
    {"ping_output", Fuzz_Ping_Output},
    {"update_plan", Fuzz_Update_Plan},
    {"cli_set", Fuzz_Cli_Set},
    {"csv", Fuzz_Csv},
    {"pe_header", Fuzz_Pe_Header},
    {"history", Fuzz_History},
}};

}  // namespace tessora
