// Cost of creating the program's windows, against a bare QWidget in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include "app/UTessoraFirmWare.h"
#include "app/UWindows.h"
#include "support/Fake_Services.h"

namespace {

QApplication& App() {
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tessora_bench";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

void BM_Bare_QWidget(benchmark::State& state) {
  App();
  for (auto _ : state) {
    QWidget w;
    benchmark::DoNotOptimize(&w);
  }
}
BENCHMARK(BM_Bare_QWidget);

// The program's start: the main window with its start-up work (folders,
// settings file, text table); the dialogs are made when first opened.
void BM_Create_Main_Window(benchmark::State& state) {
  App();
  QTemporaryDir dir;
  tessora::test::Fake_Message_Box messages;
  tessora::App_Services services;
  services.Messages = &messages;
  for (auto _ : state) {
    tessora::Workspace_State ws;
    tessora::Text_Table texts;
    tessora::Windows windows(ws, texts, services, dir.path().toStdString());
    benchmark::DoNotOptimize(windows.Main.get());
  }
}
BENCHMARK(BM_Create_Main_Window)->Unit(benchmark::kMicrosecond);

// Every window of the program: the main window and each dialog made once.
void BM_Create_All_Windows(benchmark::State& state) {
  App();
  QTemporaryDir dir;
  tessora::test::Fake_Message_Box messages;
  tessora::App_Services services;
  services.Messages = &messages;
  for (auto _ : state) {
    tessora::Workspace_State ws;
    tessora::Text_Table texts;
    tessora::Windows windows(ws, texts, services, dir.path().toStdString());
    windows.New_Project();
    windows.OpenConf();
    windows.About();
    windows.ParGen();
    windows.SoftOptions();
    windows.BootTCP();
    benchmark::DoNotOptimize(windows.Main.get());
  }
}
BENCHMARK(BM_Create_All_Windows)->Unit(benchmark::kMicrosecond);

}  // namespace
