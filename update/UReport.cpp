/*
 * Turns an open configuration into a report file. Data gathered from the project and the firmware
 * file becomes one HTML string, and the PDF form is rendered from that same string, so both
 * formats share their content. Bytes are complete in memory before the chosen file is touched.
 * Offer_Report only asks for the format and leaves the rest, messages included, to Save_Report.
 */
#include "update/UReport.h"

#include <QBuffer>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include "base/Added_Texts.h"
#include "base/Product.h"
#include "base/Text_Table.h"
#include "base/UServices.h"
#include "base/UText.h"
#include "base/Workspace_State.h"
#include "base/Xml_File.h"
#include "update/Commissioning_Report.h"

namespace tessora {

namespace {

QString Trimmed_Text(const Text_Table& texts, int i) { return Q(texts[i]).trimmed(); }

}  // namespace

QByteArray Report_Pdf(const QString& html) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    // The inner scope destroys the writer while the buffer it writes to is still open; only then
    // is the buffer closed and the array returned.
    QPdfWriter writer(&buffer);
    const bool inches = QLocale::system().measurementSystem() == QLocale::ImperialUSSystem;
    writer.setPageLayout(QPageLayout(QPageSize(inches ? QPageSize::Letter : QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    writer.setResolution(300);
    writer.setCreator(QStringLiteral("Tessora"));
    QTextDocument document;
    document.setHtml(html);
    document.print(&writer);
  }
  buffer.close();
  return bytes;
}

bool Save_Report(QWidget* parent, const Workspace_State& ws, const Text_Table& texts, App_Services& services,
                 Report_Format format) {
  if (!services.Files) return false;
  // Returns false even when there is no message service, so a failure is then silent and only the
  // return value tells.
  auto error = [&](const QString& text) {
    if (services.Messages) services.Messages->Show_Error(parent, text);
    return false;
  };
  if (ws.Project_Path.empty()) return error(Q(texts[18]));
  // The page is made first: a configuration that has none is told before a
  // file is asked for.
  std::string reason;
  // Stays empty both when gathering gives no data and when it throws; either way `reason` goes
  // into the one error box below.
  std::optional<Commissioning_Data> data;
  try {
    data = Gather_Commissioning_Data(ws.Project_Path, Join_Path(ws.Master_Path, kFirmware_File_Name), texts, reason);
  } catch (const Xml_File_Error& e) {
    reason = e.what();
  }
  if (!data) return error(Trimmed_Text(texts, kText_Report_Not_Made) + QLatin1Char('\n') + Q(reason));
  const std::string html = Commissioning_Report_Html(*data, texts, Report_Language_Code(ws.Language_Name));

  const bool pdf = format == Report_Format::Pdf;
  const QString suggested =
      Q(Join_Path(ws.Project_Path, ws.Project_Name + (pdf ? "-commissioning-report.pdf" : "-commissioning-report.html")));
  const QString file = services.Files->Save_File_Name(
      parent, Trimmed_Text(texts, pdf ? kText_Save_As_Pdf : kText_Save_As_Html), suggested,
      pdf ? QStringLiteral("PDF (*.pdf)") : QStringLiteral("HTML (*.html *.htm)"));
  // An empty name ends the call without a message, unlike the failures around it.
  if (file.isEmpty()) return false;
  const QByteArray bytes = pdf ? Report_Pdf(Q(html)) : QByteArray::fromStdString(html);
  // The size is passed explicitly because PDF bytes may contain zeros, which would end a C string
  // early.
  const Write_Result written =
      Atomic_Write_File(file.toStdString(), std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  if (!written) return error(Q(Write_Error_Text(texts, written)));
  if (services.Messages) services.Messages->Show_Info(parent, Trimmed_Text(texts, kText_Report_Saved) + QLatin1Char(' ') + file);
  return true;
}

void Offer_Report(QWidget* parent, const Workspace_State& ws, const Text_Table& texts, App_Services& services) {
  if (!services.Files || !services.Messages || ws.Project_Path.empty()) return;
  // The answer is an index into this list, 0 for HTML and 1 for PDF; any other value saves
  // nothing.
  const int chosen = services.Messages->Ask_Choice(
      parent, Q(texts[kText_Report_Question]),
      {Trimmed_Text(texts, kText_Save_As_Html), Trimmed_Text(texts, kText_Save_As_Pdf)});
  if (chosen == 0) Save_Report(parent, ws, texts, services, Report_Format::Html);
  if (chosen == 1) Save_Report(parent, ws, texts, services, Report_Format::Pdf);
}

}  // namespace tessora
