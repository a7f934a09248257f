#pragma once
// Saving the commissioning report from the windows: as the HTML page
// tessora-cli report writes, or as PDF made by Qt's PDF writer from the same
// page. The main window offers both for the open configuration, Update
// Device after a run.

#include <QByteArray>
#include <QString>

class QWidget;

namespace tessora {

struct App_Services;
struct Workspace_State;
class Text_Table;

enum class Report_Format { Html, Pdf };

// The page as PDF: A4, or Letter where the system measures in inches.
QByteArray Report_Pdf(const QString& html);

// Makes the report of the open configuration, asks for the file (through the
// services' file dialog; nothing happens without one) and replaces it
// atomically. A report that cannot be made or written is said in an error
// box, a saved one in an information box. True when the file was saved.
bool Save_Report(QWidget* parent, const Workspace_State& ws, const Text_Table& texts, App_Services& services,
                 Report_Format format);

// After an update run: asks whether to save the report (as HTML, as PDF, or
// not), then saves it as Save_Report does. Asks nothing without a file
// dialog in the services.
void Offer_Report(QWidget* parent, const Workspace_State& ws, const Text_Table& texts, App_Services& services);

}  // namespace tessora
