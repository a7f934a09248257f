// The windows as a screen reader meets them, for scripts/a11y_check.py.
//
//   tessora_a11y_probe LANGUAGE SHIPPED_LANGUAGE_FOLDER
//
// Creates every window as the program does, in a throw-away program folder
// with the shipped languages, LANGUAGE chosen and one configuration open, and
// shows each of them at once (the dialogs without their modal loop, so that
// they stay open side by side). It prints the names the controls must have
// over AT-SPI, one "EXPECT <name>" line each, and what else the check asks
// of them (see scripts/a11y_check.py): "FRAME <title>" for the main window,
// "LINK <name>" for each web address (main window and About), "CHOICE
// <name>" for each language of the Options page, "NOT_NAMED <name>" for a
// name only links may have (About's logo is a logo), then "READY". A line
// "ANNOUNCE" on standard input then makes Ping find the converter and Find
// end its search: each result is printed as "ANNOUNCED <text>", then
// "DONE". It runs until it is ended (or for two minutes at most).
#include <cstdio>

#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTimer>

#include "base/Product.h"
#include "base/Projects.h"
#include "lang/ULang_Page.h"
#include "support/Fake_Network.h"
#include "app/UAbout.h"
#include "app/UNew_Project.h"
#include "app/UOpenConf.h"
#include "app/UTessoraFirmWare.h"
#include "options/USoftOptions.h"
#include "pargen/UParGen.h"
#include "support/Test_Program.h"
#include "update/UBootTCP.h"
#include "update/UFind_Device.h"

using namespace tessora;
using namespace tessora::test;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("tessora_a11y_probe"));
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LANGUAGE SHIPPED_LANGUAGE_FOLDER\n", argv[0]);
    return 2;
  }
  const QString language = QString::fromLocal8Bit(argv[1]);
  const QString shipped = QString::fromLocal8Bit(argv[2]);

  Program_Run r;
  Answering_Pinger converter;
  Fake_Finder finder;
  Fake_Prober prober;
  r.Services.Ping = &converter;
  r.Services.Finder = &finder;
  r.Services.Prober = &prober;
  QDir().mkpath(r.File(QStringLiteral("LANGUAGE")));
  for (const QString& f : QDir(shipped).entryList(QDir::Files))
    QFile::copy(shipped + QLatin1Char('/') + f, r.File(QStringLiteral("LANGUAGE/") + f));
  QDir().mkpath(r.File(QStringLiteral("PROJECTS/Line A/bin")));
  if (!Write_File(r.File(QStringLiteral("Tessora.xml")),
                  "<Conf_Settings><lastproj><projectname>Line A</projectname></lastproj><lastlang><language>" +
                      language.toUtf8() + "</language></lastlang></Conf_Settings>"))
    return 3;
  r.Start();
  if (Q(r.WS.Language_Name) != language) {
    std::fprintf(stderr, "language %s not loaded\n", argv[1]);
    return 3;
  }

  auto* boot = r.W->BootTCP();
  boot->Find_Window->Find_Window_Ms = 100;  // the fake network answers at once
  auto* pargen = r.W->ParGen();
  r.Main()->show();
  for (QWidget* w : std::initializer_list<QWidget*>{pargen, boot, r.W->SoftOptions(), r.W->New_Project(), r.W->OpenConf(),
                                                    r.W->About(), boot->Find_Window})
    w->show();

  auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
  QStringList expected;
  for (QWidget* w : pargen->findChildren<QLineEdit*>()) expected << name(w);
  for (QWidget* w : std::initializer_list<QWidget*>{boot->E_IP1, boot->E_IP2, boot->E_IP3, boot->E_IP4,
                                                    r.Main()->Btn_Info, r.Main()->Btn_Opz, r.Main()->Btn_Close})
    expected << name(w);
  for (const QString& n : expected) std::printf("EXPECT %s\n", n.toUtf8().constData());
  std::printf("FRAME %s\n", r.Main()->windowTitle().toUtf8().constData());
  std::printf("LINK %s\n", kMaker_Host);
  std::printf("NOT_NAMED %s\n", kMaker_Host);
  for (TClickLabel* choice : r.W->SoftOptions()->TS_Language->L_L)
    if (!choice->isHidden()) std::printf("CHOICE %s\n", choice->text().toUtf8().constData());
  // Hidden tabs (the product line's page of the options): Qt still lists them
  // over AT-SPI as showing, without a name of their own.
  for (QWidget* window : QApplication::topLevelWidgets())
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>())
      for (int i = 0; i < tabs->count(); ++i)
        if (!tabs->isTabVisible(i))
          std::printf("HIDDEN_TAB %s\t%d\n", window->windowTitle().toUtf8().constData(), i);
  std::printf("READY\n");
  std::fflush(stdout);

  // Results that change the text of a label away from the focus.
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char line[64] = {};
    if (::read(STDIN_FILENO, line, sizeof line - 1) <= 0) {
      input.setEnabled(false);
      return;
    }
    if (std::string(line).rfind("ANNOUNCE", 0) != 0) return;
    boot->LbButton1Click();
    std::printf("ANNOUNCED %s\n", boot->LPing->text().toUtf8().constData());
    finder.Script.push_back({{0x0A4D0002, Identity_Of(0x0A4D0002, "KD40125 EtherNet/IP - Modbus TCP", 1)}});
    boot->Find_Window->Btn_SearchClick();
    std::printf("ANNOUNCED %s\n", boot->Find_Window->L_Status->text().toUtf8().constData());
    std::printf("DONE\n");
    std::fflush(stdout);
  });

  QTimer::singleShot(120000, &app, [] { QCoreApplication::exit(1); });
  const int status = app.exec();
  r.W.reset();
  return status;
}
