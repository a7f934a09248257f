// What a screen reader hears: every control of every window, in every shipped
// language, has a name of its own in that language (read through Qt's
// accessibility interface, the one the AT-SPI bridge serves; the same names
// are read over AT-SPI itself by scripts/a11y-check.sh).
#include <QAccessible>
#include <QDir>
#include <QtTest>

#include "app/UAbout.h"
#include "app/UNew_Project.h"
#include "app/UOpenConf.h"
#include "app/UTessoraFirmWare.h"
#include "base/Added_Texts.h"
#include "base/Product.h"
#include "options/USoftOptions.h"
#include "pargen/UParGen.h"
#include "support/Test_Program.h"
#include "update/UBootTCP.h"
#include "update/UFind_Device.h"

using namespace tessora;
using namespace tessora::test;

namespace {

const QString kShipped = QStringLiteral(TESSORA_TEST_DATA "/../../shipped/LANGUAGE");

QString Name_Of(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->text(QAccessible::Name) : QString();
}

bool Is_Control(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  if (!a) return false;
  switch (a->role()) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::Link:
      return true;
    default:
      // A picture that reacts to a click (the language flags, the maker's logo).
      return a->role() == QAccessible::Graphic || (qobject_cast<TClickLabel*>(w) && w->isVisibleTo(w->window()));
  }
}

// Every control of `window` (also those of pages not shown now) has a name,
// and no two edit boxes share one.
QStringList Unnamed_Or_Shared(QWidget* window, const QString& what) {
  QStringList failures;
  QHash<QString, QString> edit_names;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->window() != window || !Is_Control(w)) continue;
    const QString name = Name_Of(w).trimmed();
    const QString where = what + QStringLiteral(" / ") + w->objectName() + QStringLiteral(" (") +
                          QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(')');
    if (name.isEmpty()) {
      failures << where + QStringLiteral(": no name");
      continue;
    }
    if (QAccessible::queryAccessibleInterface(w)->role() != QAccessible::EditableText) continue;
    if (edit_names.contains(name)) failures << where + QStringLiteral(": named \"%1\" like %2").arg(name, edit_names[name]);
    edit_names.insert(name, w->objectName());
  }
  return failures;
}

}  // namespace

class Accessible_Names_Test : public QObject {
  Q_OBJECT

 private slots:
  void everyControlIsNamedInItsLanguage_data() {
    QTest::addColumn<QString>("language");
    const QStringList files = QDir(kShipped).entryList({QStringLiteral("*.lng")}, QDir::Files);
    QVERIFY(files.size() >= 6);
    for (const QString& f : files) QTest::newRow(qPrintable(f)) << f.chopped(4);
  }

  void everyControlIsNamedInItsLanguage() {
    QFETCH(QString, language);
    Program_Run r;
    QVERIFY(QDir().mkpath(r.File(QStringLiteral("LANGUAGE"))));
    for (const QString& f : QDir(kShipped).entryList(QDir::Files))
      QVERIFY(QFile::copy(kShipped + QLatin1Char('/') + f, r.File(QStringLiteral("LANGUAGE/") + f)));
    QVERIFY(Write_File(r.File(QStringLiteral("Tessora.xml")),
                       "<Conf_Settings><lastlang><language>" + language.toUtf8() +
                           "</language></lastlang></Conf_Settings>"));
    r.Start();
    QCOMPARE(Q(r.WS.Language_Name), language);

    auto* boot = r.W->BootTCP();
    QStringList failures;
    for (auto [window, what] : {std::pair<QWidget*, const char*>{r.Main(), "main window"},
                                {r.W->New_Project(), "New Configuration"},
                                {r.W->OpenConf(), "Open Configuration"},
                                {r.W->About(), "About"},
                                {r.W->ParGen(), "Set Communication"},
                                {r.W->SoftOptions(), "Software Options"},
                                {boot, "Update Device"},
                                {boot->Find_Window, "Find and Probe"}}) {
      window->show();
      failures << Unnamed_Or_Shared(window, QString::fromLatin1(what));
      window->hide();
    }
    QVERIFY2(failures.isEmpty(), qPrintable(QLatin1Char('\n') + failures.join(QLatin1Char('\n'))));

    // The names come from the chosen language's texts.
    auto* pargen = r.W->ParGen();
    const QString part = r.Text(kText_Name_Part);
    QCOMPARE(Name_Of(pargen->E_IP1), part.arg(r.Text(kText_Name_EtherNetIP_IP), QStringLiteral("1")));
    QCOMPARE(Name_Of(pargen->E_GAT4_Modbus_TCP_Slave), part.arg(r.Text(kText_Name_Modbus_Gateway), QStringLiteral("4")));
    QCOMPARE(Name_Of(boot->E_IP3), part.arg(r.Text(kText_Name_Converter_Address), QStringLiteral("3")));
    QCOMPARE(Name_Of(r.Main()->Btn_Close), r.Text(14));
    if (language == QStringLiteral("English")) {
      QCOMPARE(Name_Of(pargen->E_IP1), QStringLiteral("EtherNet/IP IP address, part 1"));
      QCOMPARE(Name_Of(boot->E_IP4), QStringLiteral("Converter IP address, part 4"));
      QCOMPARE(Name_Of(r.Main()->Btn_Info), QStringLiteral("Information"));
    } else {
      QVERIFY2(Name_Of(pargen->E_IP1) != QStringLiteral("EtherNet/IP IP address, part 1"), qPrintable(language));
    }
  }

  // Roles as a screen reader needs them: the main window is a window of its
  // own; the web address, in the main window and in About, a link that Tab
  // reaches and Enter, Space or the press action opens through the browser
  // service; About's logo is named as a logo; the results of Ping and of
  // Find and Probe are status lines.
  void rolesLinksAndStatusLines() {
    Program_Run r;
    r.Start();
    auto* main = r.Main();
    QCOMPARE(QAccessible::queryAccessibleInterface(main)->role(), QAccessible::Window);
    // Its frame round the configuration lines is a group named by them, its line a separator.
    QCOMPARE(QAccessible::queryAccessibleInterface(main->Shape2)->role(), QAccessible::Grouping);
    QCOMPARE(Name_Of(main->Shape2), QStringLiteral("None Configuration Opened"));
    QCOMPARE(QAccessible::queryAccessibleInterface(main->Shape1)->role(), QAccessible::Separator);
    auto* about = r.W->About();
    const QString home = Q(Home_Page_Url());
    int opened = 0;
    for (TClickLabel* link : {main->L_Velmora, about->Label4}) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(link);
      QCOMPARE(a->role(), QAccessible::Link);
      QCOMPARE(a->text(QAccessible::Name), QStringLiteral("www.velmora.com"));
      QVERIFY(a->state().focusable && a->state().linked);
      QCOMPARE(link->focusPolicy(), Qt::StrongFocus);
      QTest::keyClick(link, Qt::Key_Return);
      QTest::keyClick(link, Qt::Key_Space);
      a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
      opened += 3;
      QTRY_COMPARE(r.Urls.Opened.size(), opened);
      QTest::keyClick(link, Qt::Key_A);  // other keys open nothing
      QCOMPARE(r.Urls.Opened.size(), opened);
    }
    for (const QString& url : r.Urls.Opened) QCOMPARE(url, home);
    QCOMPARE(Name_Of(about->Image1), QStringLiteral("Velmora logo"));

    auto* boot = r.W->BootTCP();
    for (QLabel* status : {static_cast<QLabel*>(boot->LPing), static_cast<QLabel*>(boot->Find_Window->L_Status)}) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(status);
      QCOMPARE(a->role(), QAccessible::StatusBar);
      status->setText(QStringLiteral("Device Found!"));
      QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Device Found!"));
    }
  }

  // A change of language renames the controls at once, as it recaptions them.
  void aChangeOfLanguageRenames() {
    Program_Run r;
    QVERIFY(QDir().mkpath(r.File(QStringLiteral("LANGUAGE"))));
    QVERIFY(QFile::copy(kShipped + QStringLiteral("/Italiano.lng"), r.File(QStringLiteral("LANGUAGE/Italiano.lng"))));
    r.Start();
    auto* pargen = r.W->ParGen();
    QCOMPARE(Name_Of(pargen->E_PORT), QStringLiteral("EtherNet/IP port"));
    r.WS.Language_Name = "Italiano";
    Load_Language(r.Texts, Language_Folders(r.WS), r.WS.Language_Name);
    r.Main()->Change_Language();
    QCOMPARE(Name_Of(pargen->E_PORT), QStringLiteral("Porta EtherNet/IP"));
    QCOMPARE(Name_Of(pargen->E_SM2), QStringLiteral("Subnet mask EtherNet/IP, parte 2"));
  }
};

QTEST_MAIN(Accessible_Names_Test)
#include "tst_Accessible_Names.moc"
