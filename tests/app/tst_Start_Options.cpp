// The built window program asked for its help or version where there is no
// display at all (no DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM): it
// answers and ends with 0; an unknown option or argument ends with 2 and the
// usage line, before any window is tried.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "base/Version.h"

namespace {

const QString kBuilt_Program = QStringLiteral(TESSORA_BIN_DIR "/tessora");

struct Ended {
  int Status = -1;
  QString Out, Err;
};

Ended Run_Without_Display(const QStringList& args, const QString& home) {
  QProcess p;
  QProcessEnvironment env;  // nothing of the caller's: no display of any kind
  env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
  p.setProcessEnvironment(env);
  p.start(kBuilt_Program, args);
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return {};
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

class Start_Options_Test : public QObject {
  Q_OBJECT

 private slots:
  void answersWithoutADisplay_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // a line the standard output holds
    QTest::addColumn<QString>("err");  // a line the standard error holds
    const QString usage = QStringLiteral("Usage: tessora [--help | --version]");
    const QString version = QStringLiteral("tessora " TESSORA_VERSION);
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0 << version << QString();
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << usage << QString();
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << 0 << usage << QString();
    QTest::newRow("toolkit option, then --version")
        << QStringList{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--version")} << 0
        << version << QString();
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--verbose")} << 2 << QString()
                                    << QStringLiteral("tessora: unknown option \"--verbose\"\n") + usage;
    QTest::newRow("unknown option before --version")
        << QStringList{QStringLiteral("--frobnicate"), QStringLiteral("--version")} << 2 << QString()
        << QStringLiteral("tessora: unknown option \"--frobnicate\"\n") + usage;
    QTest::newRow("a file") << QStringList{QStringLiteral("Plant.xml")} << 2 << QString()
                            << QStringLiteral("tessora: unexpected argument \"Plant.xml\"\n") + usage;
  }

  void answersWithoutADisplay() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QVERIFY2(QFileInfo(kBuilt_Program).isExecutable(), qPrintable(kBuilt_Program));
    QTemporaryDir home;
    const Ended ended = Run_Without_Display(args, home.path());
    QCOMPARE(ended.Status, status);
    if (out.isEmpty()) QCOMPARE(ended.Out, QString());
    else QVERIFY2(ended.Out.startsWith(out + QLatin1Char('\n')), qPrintable(ended.Out));
    if (err.isEmpty()) QCOMPARE(ended.Err, QString());
    else QCOMPARE(ended.Err, err + QLatin1Char('\n'));
  }
};

QTEST_GUILESS_MAIN(Start_Options_Test)
#include "tst_Start_Options.moc"
