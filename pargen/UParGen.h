#pragma once
#include <array>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>

#include "base/UForm.h"
#include "base/UWidgets.h"
#include "pargen/Controllo_Dati.h"
#include "pargen/ParGen_File.h"

namespace tessora {

// Set Communication: the EtherNet/IP and Modbus TCP slave parameters of the
// active configuration, loaded from its ParGen.xml at every opening, validated
// and written back by OK. Each of the two boxes can be collapsed to its caption
// line; the collapse states last as long as the window (the whole run).
class TFParGen : public TForm {
  Q_OBJECT
 public:
  TFParGen(Workspace_State& ws, Text_Table& texts, App_Services& services, QWidget* parent = nullptr);

  void Set_Lang() override;
  // Both boxes expanded, Collapse buttons shown, Expand buttons hidden.
  void Collapse_Expand_Creation();
  // Places the boxes and the buttons for the current collapse states and sets the client size.
  void Move_GroupBoxs();

  // Tests the 28 rules in order; shows the first broken rule's message and returns false.
  bool Controllo_Dati();
  // Validates, writes ParGen.xml and closes with OK; a failed write is shown and the window stays open.
  // After a broken rule's message the box it names is focused and marked;
  // values that pass the rules but that a network cannot use are asked
  // about first (Yes saves anyway, No goes back to the first box named).
  // When the file changed since it was read, asks whether to show the saved
  // values, overwrite them, or go back to the window. No box is shown while
  // the configuration is locked.
  void Btn_OKClick();
  // Closes with Cancel, asking first (text 474) when something was changed.
  void Btn_CancelClick();
  void Btn_GB_Collapse(QObject* sender);
  void Btn_GB_Expande(QObject* sender);
  void On_Change();
  void On_Click();
  // Keeps the window's top edge on the screen.
  void FormActivate();
  // Keeps the whole window on the screen it stands on after a layout step:
  // moved up as far as its bottom edge sticks out, but never above the top of
  // the screen's available area. Does nothing while the window is hidden.
  void Keep_On_Screen();
  // Where a window with this frame goes under that rule inside `available`.
  static QPoint Kept_On_Screen(const QRect& frame, const QRect& available);

  // The fields' texts and switches as UTF-8 values, and back.
  ParGen_Values Values() const;
  void Put_Values(const ParGen_Values& values);

  bool GB_EtherNetIP_Visible = true;
  bool GB_Modbus_TCP_Slave_Visible = true;
  bool Is_Change = false;
  // The reader's error when ParGen.xml was there but could not be read or
  // parsed at the last showing; empty otherwise.
  std::string Load_Error;
  // The file as it was read at the last showing (or reloading): OK saves only
  // over that, and asks when another writer changed it meanwhile.
  ParGen_Seen Seen;

  QLabel* L_SW_Code = nullptr;
  QLabel* L_SW_Desc = nullptr;

  QGroupBox* GB_EtherNetIP = nullptr;
  QLabel* L_EtherNetIP_IP = nullptr;
  QLineEdit *E_IP1 = nullptr, *E_IP2 = nullptr, *E_IP3 = nullptr, *E_IP4 = nullptr;
  QLabel* L_EtherNetIP_SM = nullptr;
  QLineEdit *E_SM1 = nullptr, *E_SM2 = nullptr, *E_SM3 = nullptr, *E_SM4 = nullptr;
  QCheckBox* CB_EN_GAT = nullptr;
  QLineEdit *E_GAT1 = nullptr, *E_GAT2 = nullptr, *E_GAT3 = nullptr, *E_GAT4 = nullptr;
  QLabel* L_EtherNetIP_Port = nullptr;
  QLineEdit* E_PORT = nullptr;
  QLabel* L_EtherNetIP_NumIn = nullptr;
  QLineEdit* E_NB_Input = nullptr;
  QLabel* L_EtherNetIP_NumOut = nullptr;
  QLineEdit* E_NB_Output = nullptr;
  TLbButton* Btn_EtherNetIP_Collapse = nullptr;
  TLbButton* Btn_EtherNetIP_Expande = nullptr;

  QGroupBox* GB_Modbus_TCP_Slave = nullptr;
  QLabel* L_Modbus_TCP_Slave_IP_Add = nullptr;
  QLineEdit *E_IP1_Modbus_TCP_Slave = nullptr, *E_IP2_Modbus_TCP_Slave = nullptr, *E_IP3_Modbus_TCP_Slave = nullptr,
            *E_IP4_Modbus_TCP_Slave = nullptr;
  QLabel* L_Modbus_TCP_Slave_SM_Add = nullptr;
  QLineEdit *E_SM1_Modbus_TCP_Slave = nullptr, *E_SM2_Modbus_TCP_Slave = nullptr, *E_SM3_Modbus_TCP_Slave = nullptr,
            *E_SM4_Modbus_TCP_Slave = nullptr;
  QCheckBox* CB_En_GAT_Modbus_TCP_Slave = nullptr;
  QLineEdit *E_GAT1_Modbus_TCP_Slave = nullptr, *E_GAT2_Modbus_TCP_Slave = nullptr, *E_GAT3_Modbus_TCP_Slave = nullptr,
            *E_GAT4_Modbus_TCP_Slave = nullptr;
  QLabel* L_ModbusTCPSlave_Port = nullptr;
  QLineEdit* E_Port_Modbus_TCP_Slave = nullptr;
  TLbButton* Btn_Modbus_TCP_Slave_Collapse = nullptr;
  TLbButton* Btn_Modbus_TCP_Slave_Expande = nullptr;

  TLbButton* Btn_OK = nullptr;
  TLbButton* Btn_Cancel = nullptr;

 protected:
  void FormCreate();
  // Loads ParGen.xml (defaults when there is none) and clears Is_Change.
  void FormShow();
  // The full stop in an address, mask or gateway box jumps to the next box of its chain;
  // true when the key was consumed.
  bool KeyPress(QLineEdit* box, QKeyEvent* event);
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Create_Controls();
  void Set_Tab_Order();
  // Names for screen readers, in the language of the texts (part of Set_Lang).
  void Set_Accessible_Names();
  // The 28 text fields in the order of kParGen_Text_Fields (the rule order).
  std::array<QLineEdit*, kParGen_Rule_Count> Text_Fields() const;
  bool Chained(const QLineEdit* box) const;
  // After a message about `box`: focuses it, selects its text and marks it
  // (a red frame, and `why` for screen readers) until its text changes.
  void Go_To_Field(QLineEdit* box, const QString& why);
  void Clear_Mark(QLineEdit* box);
  // The network warnings of values that pass every rule, asked in one
  // question: true to save anyway; false after No, with the boxes named
  // marked and the first one focused.
  bool Accept_Network_Warnings();

  // Address, mask and gateway boxes of each interface, in the order the full stop walks them.
  std::array<QLineEdit*, 12> Chain_EtherNetIP{};
  std::array<QLineEdit*, 12> Chain_Modbus_TCP_Slave{};
};

}  // namespace tessora
