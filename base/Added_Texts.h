#pragma once
#include <string>

#include "base/Atomic_File.h"
#include "base/Program_Launcher.h"
#include "base/Text_Table.h"

namespace tessora {

// Indices of the messages this program adds to the texts of the product's
// windows (positions 2450-2464; lang/Builtin_Texts.cpp lists every added range).
constexpr int kText_File_Not_Written = 2450;       // a file could not be replaced
constexpr int kText_Updater_Not_Started = 2451;    // the updater could not be started
constexpr int kText_Ping_Not_Allowed = 2452;       // short result of a ping the system refuses
constexpr int kText_Ping_Not_Allowed_Why = 2453;   // what the system refuses
constexpr int kText_Ping_Allow_For_All = 2454;     // how to allow ping for every user
constexpr int kText_Ping_Allow_For_Program = 2455; // how to allow it for this program only
constexpr int kText_Ping_Program_Missing = 2456;   // how to install the system's ping program
constexpr int kText_Error_Caption = 2457;          // title of every error box
constexpr int kText_Question_Caption = 2458;       // title of every question box
constexpr int kText_Settings_Kept = 2469;          // a broken settings file was kept aside
constexpr int kText_Name_Not_Portable = 2470;      // a configuration name Windows cannot hold
constexpr int kText_File_Not_Confirmed = 2471;     // replaced, but the flush to disk failed

// Names a screen reader speaks for edit boxes that have no caption of their
// own (positions 2409-2429; 2400-2408 belong to the product line's hidden pages).
constexpr int kText_Name_EtherNetIP_IP = 2409;       // then subnet mask, gateway, port, input and output bytes
constexpr int kText_Name_EtherNetIP_Mask = 2410;
constexpr int kText_Name_EtherNetIP_Gateway = 2411;
constexpr int kText_Name_EtherNetIP_Port = 2412;
constexpr int kText_Name_EtherNetIP_Input = 2413;
constexpr int kText_Name_EtherNetIP_Output = 2414;
constexpr int kText_Name_Modbus_IP = 2415;            // then subnet mask, gateway, port
constexpr int kText_Name_Modbus_Mask = 2416;
constexpr int kText_Name_Modbus_Gateway = 2417;
constexpr int kText_Name_Modbus_Port = 2418;
constexpr int kText_Name_Part = 2419;                 // "%1, part %2": one of an address's four boxes
constexpr int kText_Name_Converter_Address = 2420;    // Update Device's four address boxes
// Notes of the main window's status line (positions 2427-2429), also written
// to standard error; what they are about follows each.
constexpr int kText_Program_Folder_Read_Only = 2427;  // the user's folders are used (they follow)
constexpr int kText_Language_Not_Read = 2428;         // a language file there but not read (file, reason)
constexpr int kText_Instance_Unchecked = 2429;        // a second start cannot be detected (the reason)

// Every word in the chosen language (positions 1950-1969): the reason of a
// ping refused before it started, the reasons and exceptions of Probe, and
// what discover says of a device that names another address.
constexpr int kText_Not_An_IPv4_Address = 1950;  // "\"%1\" is not an IPv4 address": the boxes' text as %1
constexpr int kText_Connection_Refused = 1951;   // system reasons of a failed connection
constexpr int kText_Connection_Timed_Out = 1952;
constexpr int kText_No_Route_To_Host = 1953;
constexpr int kText_Network_Unreachable = 1954;
constexpr int kText_Connection_Reset = 1955;
constexpr int kText_System_Error = 1956;         // any other system error: its number and words follow
constexpr int kText_Modbus_Exception_1 = 1957;   // the names of Modbus exceptions 1-6, 8, 10 and 11
constexpr int kText_Modbus_Exception_Unknown = 1966;
constexpr int kText_No_Valid_Reply = 1967;       // a reply that is no Modbus reply, without a reason
constexpr int kText_Says_Address = 1968;         // discover: the device names another address (it follows)
constexpr int kText_No_Device_Within = 1969;     // discover: nobody answered within (the milliseconds follow)

// The command line writes only into configurations (positions 2424-2426).
constexpr int kText_Saved_Without_Lock = 2424;     // saved without the lock: the file system has none
constexpr int kText_Not_A_Configuration = 2425;    // a folder without ParGen.xml and bin is not written into
constexpr int kText_Folder_Goes_Up = 2426;         // a table's folder is ".", ".." or goes through ".."

// Set Communication's OK when the file changed after the window read it (positions 2421-2423).
constexpr int kText_ParGen_Changed = 2421;        // the question (the file follows)
constexpr int kText_Show_Saved_Values = 2422;     // answer: the fields show the file again
constexpr int kText_Overwrite = 2423;             // answer: the window's values replace the file

// Configurations side by side and as tables (positions 2459-2464, 2472-2479).
constexpr int kText_Not_Well_Formed = 2459;        // a file is not well-formed XML (file, line, column follow)
constexpr int kText_Output_Failed = 2460;          // tessora-cli's results could not be written (the reason follows)
constexpr int kText_Row_Cells = 2461;              // a row of a table has not one cell per column
constexpr int kText_Quote_Not_Closed = 2462;       // a quoted cell of a table does not end
constexpr int kText_Row_Not_Written = 2463;        // a good row not written because another was refused
constexpr int kText_Name_Not_Utf8 = 2464;          // a new configuration's name that is not UTF-8
constexpr int kText_No_Folder_Column = 2472;       // a table's first row lacks the column "folder"
constexpr int kText_Unknown_Field = 2473;          // a table's first row names an unknown field (it follows)
constexpr int kText_Not_Locked = 2474;             // the configuration folder could not be locked
constexpr int kText_Rows_Saved = 2475;             // how many rows of a table were saved (the number follows)
constexpr int kText_Configurations_Created = 2476; // how many configurations a table created (the number follows)

// The update run (positions 2480-2499).
constexpr int kText_Wine_Missing = 2480;           // a Windows updater and no Wine (the commands follow)
constexpr int kText_No_Settings_Saved = 2481;      // Update Device before anything was saved
constexpr int kText_Rule_Broken_No_Image = 2482;   // a saved value breaks a rule (its message follows)
constexpr int kText_Firmware_Missing = 2483;       // firmware asked for, file missing or empty
constexpr int kText_Image_Missing = 2484;          // configuration asked for, image missing or empty
constexpr int kText_Preparing_Wine = 2485;         // busy text while Wine makes its folder
constexpr int kText_Updater_Running = 2486;        // busy text, the seconds follow
constexpr int kText_Update_Succeeded = 2487;       // the updater ended with status 0
constexpr int kText_Update_Failed_Status = 2488;   // the updater ended with a status, which follows
constexpr int kText_Update_Failed_Signal = 2489;   // the updater was ended by a signal, which follows
constexpr int kText_Still_Running = 2490;          // question after the time limit: wait longer?
constexpr int kText_Stopping_Updater = 2491;       // busy text while the updater is being stopped
constexpr int kText_Update_Stopped = 2492;         // the updater was stopped before it ended
constexpr int kText_Wine_Prepare_Failed = 2493;    // Wine could not make its folder
constexpr int kText_Updater_Log = 2494;            // where the updater's messages are (the file follows)
constexpr int kText_Handover_Failed = 2495;        // the files could not be copied for the updater
constexpr int kText_History_Not_Written = 2496;    // the update history could not be appended
constexpr int kText_Update_Timed_Out = 2497;       // stopped after the time limit
// The update run's Wine (positions 1753-1756).
constexpr int kText_Wine_32_Bit_Missing = 1753;     // a 32-bit updater, Wine without 32-bit (the commands follow)
constexpr int kText_Waiting_For_Wine = 1754;        // busy text while another run prepares Wine
constexpr int kText_Wine_Prepare_Timed_Out = 1755;  // Wine's preparation stopped after the time limit
constexpr int kText_Wine_Prepare_Stopped = 1756;    // Wine's preparation was stopped

// Stopping a run by choice, and the long wait for Wine (positions 1757-1759, 2477-2479).
constexpr int kText_Stop_Update = 1757;            // caption of Update Device's Stop button
constexpr int kText_Stop_Update_Hint = 1758;       // its hint
constexpr int kText_Stop_Preparation = 1759;       // question: stop Wine's preparation?
constexpr int kText_Stop_Updater_Warning = 2477;   // stopping may leave the converter unusable: stop anyway?
constexpr int kText_Still_Preparing = 2478;        // question after the preparation's time limit: wait longer?
constexpr int kText_Preparing_Seconds = 2479;      // busy text while Wine prepares, the seconds follow

// Added texts of Update Device before the write (positions 1760-1799).
constexpr int kText_Summary_Address = 1760;        // "Updater talks to: %1"
constexpr int kText_Summary_Device = 1761;         // "Device there: %1"
constexpr int kText_Summary_Identity = 1762;       // "%1, serial number %2, revision %3"
constexpr int kText_Summary_No_Answer = 1763;      // "no EtherNet/IP answer"
constexpr int kText_Summary_Asking = 1764;         // while the ListIdentity question runs
constexpr int kText_Summary_EtherNetIP = 1765;     // "New EtherNet/IP: %1, mask %2, gateway %3"
constexpr int kText_Summary_Sizes = 1766;          // "I/O sizes: input %1 bytes, output %2 bytes"
constexpr int kText_Summary_Modbus = 1767;         // "New Modbus TCP: %1, port %2"
constexpr int kText_Summary_Checksum = 1768;       // "Image checksum: %1"
constexpr int kText_Summary_No_Image = 1769;       // "Image: cannot be read (%1)"
constexpr int kText_Summary_Firmware = 1770;       // "Firmware: %1, %2 bytes, SHA-256 %3"
constexpr int kText_Summary_No_Firmware = 1771;    // "Firmware: cannot be read (%1)"
constexpr int kText_Missing_Updater = 1772;        // the updater is missing; where it belongs follows
constexpr int kText_Missing_Firmware = 1773;       // the firmware file is missing; where it belongs follows
constexpr int kText_Missing_Wine = 1774;           // Wine is missing for a Windows updater
constexpr int kText_Missing_Guide = 1775;          // "See the user guide: %1"
constexpr int kText_Pinging = 1776;                // "Pinging %1 ... %2/%3"
constexpr int kText_History_Heading = 1777;        // "Last runs (newest first):"
constexpr int kText_History_None = 1778;           // no run recorded yet
constexpr int kText_History_Damaged = 1779;        // "Lines of the history that cannot be read: %1"
constexpr int kText_History_Unreadable = 1780;     // "The history cannot be read: %1"
constexpr int kText_Run_Succeeded = 1781;          // "succeeded"
constexpr int kText_Run_Failed_Status = 1782;      // "failed, status %1"
constexpr int kText_Run_Failed_Signal = 1783;      // "ended by signal %1"
constexpr int kText_Run_Timed_Out = 1784;          // "stopped after the time limit"
constexpr int kText_Run_Stopped = 1785;            // "stopped"
constexpr int kText_Run_Not_Started = 1786;        // "not started (%1)"
constexpr int kText_Run_Wrote_Firmware = 1787;     // "firmware"
constexpr int kText_Run_Wrote_Configuration = 1788;  // "configuration"
constexpr int kText_Run_Wrote_Nothing = 1789;      // "nothing written"
constexpr int kText_Run_Verified = 1790;           // "answers at the new address"
constexpr int kText_Run_Not_Verified = 1791;       // "not answering at the new address"
constexpr int kText_Back = 1792;                   // caption of the options page's Back button
// Settings the rules let through but a network cannot use (positions 1803-1814).
// %1 is the interface's box caption, %2 the value; see pargen/Network_Warnings.h.
constexpr int kText_Warnings_Save_Anyway = 1803;      // question after the warnings: save anyway?
constexpr int kText_Warn_Mask_Not_Contiguous = 1804;  // %1 interface, %2 mask
constexpr int kText_Warn_Network_Address = 1805;      // %1 interface, %2 address, %3 subnet
constexpr int kText_Warn_Broadcast_Address = 1806;    // %1 interface, %2 address, %3 subnet
constexpr int kText_Warn_Gateway_Outside = 1807;      // %1 interface, %2 gateway, %3 the address's subnet
constexpr int kText_Warn_Same_Address = 1808;         // %1 and %2 the interfaces, %3 the address
constexpr int kText_Warn_Reserved_Address = 1809;     // %1 interface, %2 address, %3 range, %4 what it is for
constexpr int kText_Warn_Reserved_Gateway = 1810;     // the same for a gateway
constexpr int kText_Range_This_Network = 1811;        // what 0.0.0.0/8 is for
constexpr int kText_Range_Loopback = 1812;            // 127.0.0.0/8
constexpr int kText_Range_Multicast = 1813;           // 224.0.0.0/3
constexpr int kText_Range_Link_Local = 1814;          // 169.254.0.0/16
// The commissioning report and its saving in the windows (positions 1860-1899).
constexpr int kText_Report_Title = 1860;             // the page's heading
constexpr int kText_Report_Version = 1861;           // this program's version (label)
constexpr int kText_Report_Made = 1862;              // date and time the page was made (label)
constexpr int kText_Report_Login = 1863;             // the user's login name (label)
constexpr int kText_Report_Parameters = 1864;        // heading of the parameters
constexpr int kText_Report_Typed = 1865;             // column: the values as typed
constexpr int kText_Report_In_Image = 1866;          // column: the values as the image holds them
constexpr int kText_Report_Image = 1867;             // heading of the image's checksums
constexpr int kText_Report_No_Image = 1868;          // bin/bank.bin is missing
constexpr int kText_Report_Image_Differs = 1869;     // bin/bank.bin is not the configuration's image
constexpr int kText_Report_Image_Unreadable = 1870;  // bin/bank.bin cannot be read (the reason follows)
constexpr int kText_Report_Firmware = 1871;          // heading of the firmware file
constexpr int kText_Report_No_Firmware = 1872;       // the firmware file is not there (the file follows)
constexpr int kText_Report_History = 1873;           // heading of the runs
constexpr int kText_Report_Start = 1874;             // column: a run's start
constexpr int kText_Report_Operations = 1875;        // column: what was written and read
constexpr int kText_Report_Device = 1876;            // column: the device the updater talked to
constexpr int kText_Report_Verification = 1877;      // column: the check after the write
constexpr int kText_Report_No_Runs = 1878;           // no run recorded
constexpr int kText_Report_Skipped = 1879;           // damaged lines of the history left out (the number follows)
constexpr int kText_Report_History_Unreadable = 1880;  // the history cannot be read (the reason follows)
constexpr int kText_Report_Button = 1881;            // caption of the main window's report button
constexpr int kText_Report_Button_Hint = 1882;       // its hint
constexpr int kText_Save_As_Html = 1883;             // menu entry and answer
constexpr int kText_Save_As_Pdf = 1884;              // menu entry and answer
constexpr int kText_Report_Question = 1885;          // after a run: save a report?
constexpr int kText_Report_Saved = 1886;             // the report was saved (the file follows)
constexpr int kText_Report_Not_Made = 1887;          // the report cannot be made (the reason follows)
constexpr int kText_Report_Duration = 1888;          // column: a run's length in seconds
// The check of the converter at its new addresses after the write, and the
// device before it (positions 1830-1846).
constexpr int kText_Check_Seconds = 1830;  // busy text while the converter is checked, the seconds follow
constexpr int kText_Check_Still_Waiting = 1831;  // question after the check's time limit: wait longer?
constexpr int kText_Check_Answering = 1832;  // every question of the check answered
constexpr int kText_Check_Not_Answering = 1833;  // not every question answered (the lines follow)
constexpr int kText_Check_No_Interface = 1834;  // no interface in a new subnet (the lines follow)
constexpr int kText_Check_Stopped = 1835;  // the user ended the check (the lines follow)
constexpr int kText_Check_Failed = 1836;  // the image could not be read (the reason follows)
constexpr int kText_Check_Identity_Answers = 1837;  // %1 address, %2 product name, %3 revision, %4 serial number
constexpr int kText_Check_Identity_Silent = 1838;  // %1 address
constexpr int kText_Check_Ping_Answers = 1839;  // %1 address
constexpr int kText_Check_Ping_Silent = 1840;  // %1 address
constexpr int kText_Check_Modbus_Answers = 1841;  // %1 address:port
constexpr int kText_Check_Modbus_Silent = 1842;  // %1 address:port
constexpr int kText_Device_Before = 1843;  // %1 product name, %2 revision, %3 serial number
constexpr int kText_Device_Unknown = 1844;  // no ListIdentity answer before the write
constexpr int kText_Stop_Check_Hint = 1845;  // hint of Stop while the converter is checked
constexpr int kText_Asking_Device = 1846;  // busy text while the device is asked before the write

// The commands that install Wine for 64- and 32-bit Windows programs on Debian.
inline constexpr const char* kWine_Install_Commands =
    "sudo dpkg --add-architecture i386\n"
    "sudo apt-get update\n"
    "sudo apt-get install wine wine64 wine32:i386";

// The commands that add 32-bit programs to an installed Wine on Debian.
inline constexpr const char* kWine32_Install_Commands =
    "sudo dpkg --add-architecture i386\n"
    "sudo apt-get update\n"
    "sudo apt-get install wine32:i386";

// Message for a file that could not be written: text 2450, the file and the
// system's reason, one per line; text 2471 instead when the new content is in
// place but could not be confirmed on the disk. A result without a file name
// keeps its own text.
std::string Write_Error_Text(const Text_Table& texts, const Write_Result& written);

// Message for a settings file that was not well-formed: text 2469, the name it
// was kept under and the reader's error (file, line, column), one per line.
std::string Settings_Kept_Text(const Text_Table& texts, const std::string& kept_as, const std::string& parse_error);

// Message for a program that could not be started: text 2451, the file and
// the system's reason, one per line. An outcome without an error number keeps
// its own text (a message its launcher composed itself).
std::string Start_Error_Text(const Text_Table& texts, const std::string& file, const Launch_Outcome& outcome);

// Message for a system that allows no ping: what it refuses and the ways to
// allow it (for every user, or for program_file alone), and the package to
// install when the system's ping program is missing. Each way is a text of
// the table followed by its command on a line of its own (commands are no
// language and stay as they are).
std::string Ping_Not_Allowed_Text(const Text_Table& texts, const std::string& program_file, bool no_ping_program);

}  // namespace tessora
