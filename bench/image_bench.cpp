// Cost of Update Device's image work: defaults, reading a full ParGen.xml,
// compiling the 2048 bytes and replacing bin/bank.bin atomically.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/Device_Image.h"
#include "pargen/ParGen_File.h"

namespace {

using namespace tessora;

// A project folder with a full ParGen.xml, both gateways on, removed at exit.
class Bench_Project {
 public:
  // Writes the file through the project's own writer, starting from the defaults and changing only
  // a few values, so the timed reads get what a saved configuration looks like.
  Bench_Project() {
    std::string templ = (std::filesystem::temp_directory_path() / "tessora-bench-XXXXXX").string();
    // mkdtemp replaces the six X's in place and needs a writable text that ends in a null byte,
    // hence the copy and the byte added by hand.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
    ParGen_Values v = ParGen_Defaults();
    v.E_IP4_Modbus_TCP_Slave = "10";
    v.CB_EN_GAT = true;
    v.CB_En_GAT_Modbus_TCP_Slave = true;
    if (!Write_ParGen_File(path_ + "/ParGen.xml", v)) throw std::runtime_error("cannot write ParGen.xml");
  }
  ~Bench_Project() {
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // end the run from within a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  std::string ParGen_File() const { return path_ + "/ParGen.xml"; }

 private:
  std::string path_;
};

// The folder is made before the loop and is therefore not timed; from the second turn on, the save
// replaces an existing file.
void BM_Update_Device_Image(benchmark::State& state) {
  Bench_Project project;
  Device_Parameters p;
  Device_Image image{};
  for (auto _ : state) {
    Build_Device_Image(p, image, project.ParGen_File());
    Write_Result r = Save_Image_File(project.Path(), image);
    if (!r) state.SkipWithError(r.Error.c_str());
    benchmark::DoNotOptimize(image.data());
  }
}
BENCHMARK(BM_Update_Device_Image)->Unit(benchmark::kMicrosecond);

// The same build without the save: the difference from BM_Update_Device_Image is the cost of
// writing the file.
void BM_Build_Device_Image(benchmark::State& state) {
  Bench_Project project;
  Device_Parameters p;
  Device_Image image{};
  for (auto _ : state) {
    Build_Device_Image(p, image, project.ParGen_File());
    benchmark::DoNotOptimize(image.data());
  }
}
BENCHMARK(BM_Build_Device_Image)->Unit(benchmark::kMicrosecond);

void BM_Compile_Image(benchmark::State& state) {
  Device_Parameters p;
  Set_Default_Parameters(p);
  p.EtherNetIP_IP = {192, 168, 0, 5};
  p.Modbus_TCP_Slave_Port = p.Modbus_TCP_Slave_Port_Copy = 502;
  Device_Image image{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(Compile_Image(p, image));
    // Makes the compiler treat the image's bytes as read, so that it cannot drop the stores into
    // it.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Compile_Image);

}  // namespace
