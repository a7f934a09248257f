#pragma once
#include <array>
#include <vector>

#include <QLabel>
#include <QTreeWidget>

#include "base/UForm.h"
#include "base/UWidgets.h"
#include "update/Find_Probe.h"

namespace tessora {

// The converters on the network, and the answers of one configuration's
// interfaces. One window with two uses, both modal over Update Device:
//  - Find: lists every EtherNet/IP device that answers ListIdentity
//    (address, product name, revision, serial number), this product's
//    converters first (the first of them preselected), other devices in
//    grey; Choose hands the chosen device's address back;
//  - Probe: shows, for the configuration's EtherNet/IP and Modbus TCP
//    interfaces, whether each answers (found with product name and revision,
//    flagged when the device is not this product, or not answering).
// The search or probe runs as soon as the window is shown and again with
// Search again (Probe again); while it waits the window keeps repainting.
class TFFind_Device : public TForm {
  Q_OBJECT
 public:
  TFFind_Device(Workspace_State& ws, Text_Table& texts, App_Services& services, QWidget* parent = nullptr);

  void Set_Lang() override;

  // Find. `also_ask`: an address to ask directly besides the broadcast (the
  // one in the address boxes, which may lie beyond a router), or nullopt.
  // True with `chosen` set when the user chose a device.
  bool Choose_Device(std::optional<uint32_t> also_ask, uint32_t& chosen);

  // Probe of the two interfaces of a configuration.
  void Show_Probe(const Probe_Target& target);

  // Runs the search or the probe of the current use (Search again).
  void Btn_SearchClick();
  void Btn_ChooseClick();

  // How long a search listens, and how long each probe question waits.
  int Find_Window_Ms = kFind_Window_Ms;
  int Probe_Timeout_Ms = kProbe_Timeout_Ms;

  bool Probe_Mode() const { return probing_; }
  const std::vector<Found_Converter>& Found() const { return found_; }

  QLabel* L_SW_Code = nullptr;
  QLabel* L_SW_Desc = nullptr;
  TStatus_Label* L_Status = nullptr;  // announced to screen readers
  QTreeWidget* LV_Devices = nullptr;
  TLbButton* Btn_Choose = nullptr;
  TLbButton* Btn_Search = nullptr;
  TLbButton* Btn_Close = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Set_Status(const QString& text, const QColor& colour);
  // "Other device, not a KD40125".
  QString Other_Device_Text() const;
  void Set_Columns();
  void Fit_Address_Column();
  void Fit_Rows();
  void Run_Find();
  void Run_Probe();

  bool probing_ = false;
  bool busy_ = false;
  bool shown_ = false;
  std::optional<uint32_t> also_ask_;
  Probe_Target target_;
  std::vector<Found_Converter> found_;
};

}  // namespace tessora
