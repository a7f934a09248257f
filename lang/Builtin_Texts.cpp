// The built-in English texts of the text table.
//
// Every text keeps its index for good: language files address entries by
// number. Positions that no window of this product reads hold the filler " ".
// Keep one entry per line in the form {index, "text"}: scripts/make_english_lng.py
// reads this file to generate shipped/LANGUAGE/English.lng.

#include <array>
#include <cstdint>
#include <iterator>

#include "lang/Language_File.h"

namespace tessora {
namespace {

// Keeps the built-in texts in a compact sorted list and finds the one for a table position without
// searching. During compilation one static_assert checks the order and range of kEntries, another
// checks how many entries lie outside the added ranges, and kPosition is computed as a map from
// table position to slot in kEntries. At run time Builtin_Text reads kPosition, then kEntries, and
// puts the filler where a position has no entry. All the data is constant, so calls share nothing
// that changes and need no set order. A new text needs only its line in the right place, since
// kPosition follows from the list.
struct Builtin_Entry {
  // The position in the text table, not the slot in kEntries. The two part at the first gap:
  // position 9 sits in slot 4, position 100 in slot 20 and position 2497 in slot 376. A text
  // inserted in the middle shifts the slots after it, which is harmless because kPosition is
  // computed again, but the index numbers of the other entries must stay.
  int index;
  // Points to a string literal, which lives as long as the program and is not to be freed or
  // written to. The text is handed out exactly as it stands: spaces at its ends, as in 306 or
  // 1733, and markers such as %1 are neither trimmed nor filled in here, so they have to be kept
  // when a text is edited.
  const char* text;
};

// clang-format off
constexpr Builtin_Entry kEntries[] = {
    // Main window
    {0, "Begin"},
    {1, "Step 1"},
    {2, "Step 2"},
    {3, "Step 3"},
    {9, "None Configuration Opened "},
    {10, "Use Step1 to open or create new configuration"},
    {11, "Opened Configuration of the Converter : "},
    {12, "Information"},
    {13, "Options"},
    {14, "Close Configurator"},
    {15, "New Configuration"},
    {16, "Open Configuration"},
    {17, "Update Device"},
    {18, "Error! Project not Valid"},
    {19, "New Version Available. Click Here for more Details"},
    {20, "Set Communication"},
    {30, "Create a new configuration for the device"},
    {31, "Open an exists configuration"},
    {32, "Set the main parameters of Protocols"},
    {33, "Update the actual Firmware and/or Configuration in the device"},
    // New Configuration
    {100, "Create New Configuration"},
    {101, "Create New Configuration"},
    {102, "Name of the new Configuration"},
    {103, "OK"},
    {104, "Cancel"},
    {105, "Error! Name project is not valid"},
    {106, "Error! Name project is not valid because directory already exists"},
    {107, "Error! Name Project is not valid"},
    {108, "Insert here the name of new configuration"},
    {109, "Confirm the Name of new Configuration"},
    {110, "Cancel the New Configuration"},
    // Open Configuration
    {200, "Open Configuration"},
    {201, "Open an Existing Configuration"},
    {202, "List of Avaliable Configurations"},
    {203, "OK"},
    {204, "Cancel"},
    {205, "Select from this list the configuration to open"},
    {206, "Open the Selected Configuration"},
    {207, "Cancel open of Configuration"},
    // Software Options
    {300, "Software Options"},
    {301, "Software Options"},
    {302, "Language"},
    {303, "Connection Options"},
    {304, "Selected Language : "},
    {305, "Page "},
    {306, " / "},
    {307, "Previous"},
    {308, "Next"},
    {309, "Enable Internet Connection"},
    {310, "Check Software Update at Start of Program"},
    {311, "Check Available Update"},
    {312, "OK"},
    {313, "Cancel"},
    {314, "New Version Available. Click Here for more Details"},
    {315, "No Update Available"},
    {316, "Do you want to change the Language from "},
    {317, " to "},
    {318, "?"},
    {321, "Software Settings"},
    {322, "Jump into next field in the tables by pressing the Enter Key"},
    {323, "Enable Auto Size of Table Columns by Double Click"},
    // Set Communication
    {400, "Set Communication"},
    {401, "Set Communication Setting"},
    {402, "OK"},
    {403, "Cancel"},
    {404, " EtherNet/IP "},
    {405, "IP ADDRESS"},
    {406, "SUBNET Mask"},
    {407, "GATEWAY"},
    {408, "Port"},
    {409, "Number Byte Input"},
    {410, "Number Byte Output"},
    {443, "Collapse"},
    {444, "Expand"},
    {445, "Error EtherNet/IP!! IP Address 1 must be between 0 and 255"},
    {446, "Error EtherNet/IP!! IP Address 2 must be between 0 and 255"},
    {447, "Error EtherNet/IP!! IP Address 3 must be between 0 and 255"},
    {448, "Error EtherNet/IP!! IP Address 4 must be between 0 and 255"},
    {449, "Error EtherNet/IP!! SUBNET Mask 1 must be between 0 and 255"},
    {450, "Error EtherNet/IP!! SUBNET Mask 2 must be between 0 and 255"},
    {451, "Error EtherNet/IP!! SUBNET Mask 3 must be between 0 and 255"},
    {452, "Error EtherNet/IP!! SUBNET Mask 4 must be between 0 and 255"},
    {453, "Error EtherNet/IP!! GATEWAY IP 1 must be between 0 and 255"},
    {454, "Error EtherNet/IP!! GATEWAY IP 2 must be between 0 and 255"},
    {455, "Error EtherNet/IP!! GATEWAY IP 3 must be between 0 and 255"},
    {456, "Error EtherNet/IP!! GATEWAY IP 4 must be between 0 and 255"},
    {457, "Error EtherNet/IP!! PORT must be equal to 44818"},
    {458, "Error EtherNet/IP!! Number Byte Input must be between 0 and "},
    {459, "Error EtherNet/IP!! Number Byte Output must be between 0 and "},
    {474, "Do you want to exit without saving changes?"},
    {499, " Modbus TCP Slave "},
    {500, "IP ADDRESS"},
    {501, "SUBNET Mask"},
    {502, "GATEWAY"},
    {503, "Port"},
    {504, "Error Modbus TCP Slave!! Port must be between 0 and 65535, and different from 10000 and 44818"},
    {505, "Error Modbus TCP Slave!! IP Address 1 must be between 0 and 255"},
    {506, "Error Modbus TCP Slave!! IP Address 2 must be between 0 and 255"},
    {507, "Error Modbus TCP Slave!! IP Address 3 must be between 0 and 255"},
    {508, "Error Modbus TCP Slave!! IP Address 4 must be between 0 and 255"},
    {509, "Error Modbus TCP Slave!! SUBNET Mask 1 must be between 0 and 255"},
    {510, "Error Modbus TCP Slave!! SUBNET Mask 2 must be between 0 and 255"},
    {511, "Error Modbus TCP Slave!! SUBNET Mask 3 must be between 0 and 255"},
    {512, "Error Modbus TCP Slave!! SUBNET Mask 4 must be between 0 and 255"},
    {513, "Error Modbus TCP Slave!! GATEWAY IP 1 must be between 0 and 255"},
    {514, "Error Modbus TCP Slave!! GATEWAY IP 2 must be between 0 and 255"},
    {515, "Error Modbus TCP Slave!! GATEWAY IP 3 must be between 0 and 255"},
    {516, "Error Modbus TCP Slave!! GATEWAY IP 4 must be between 0 and 255"},
    // Update Device
    {1700, "Update Firmware from Etherner (UDP)"},
    {1701, "Insert the IP Address of "},
    {1702, "Check the Connection the device"},
    {1703, "Ping"},
    {1704, "Cancel"},
    {1705, "Next"},
    {1706, "Update Device Options"},
    {1707, "Firmware"},
    {1708, "Read Firmware when finish"},
    {1709, "Configuration"},
    {1710, "Read Configuration when finish"},
    {1711, "Execute update firmware"},
    {1712, "Device Found!"},
    {1713, "Device Not Found!"},
    {1714, "Error!!! Check the Ip Address"},
    {1715, "Device not found in network"},
    // Update Device: finding and probing converters
    {1716, "Find"},
    {1717, "Find the converters on the network"},
    {1718, "Address"},
    {1719, "Product name"},
    {1720, "Revision"},
    {1721, "Serial number"},
    {1722, "Searching..."},
    {1723, "No device answered"},
    {1724, "Devices found: "},
    {1725, "Choose"},
    {1726, "Search again"},
    {1727, "Close"},
    {1728, "Probe"},
    {1729, "Do the interfaces of the configuration answer?"},
    {1730, "Interface"},
    {1731, "Result"},
    {1732, "Found: "},
    {1733, ", revision "},
    {1734, "Not answering"},
    {1735, "Answers"},
    {1736, "Answers with Modbus exception "},
    {1737, "The network cannot be used: "},
    {1738, "Cannot read the configuration: "},
    {1739, "Find the converters on the network and take the address of one"},
    {1740, "Checking..."},
    {1741, "Every interface answers"},
    {1742, "Not every interface answers"},
    {1743, "Check that the configuration's EtherNet/IP and Modbus TCP interfaces answer"},
    {1744, "No network interface can send: none is up with an IPv4 address"},
    {1745, "Converters found: "},
    {1746, ", other EtherNet/IP devices: "},
    {1747, "No converter answered. Other EtherNet/IP devices: "},
    {1748, "Other device, not a"},
    {1749, "The device at the EtherNet/IP address is not a"},
    {1750, "connected, no reply within "},
    {1751, "Probe again"},
    {1752, "Other device: "},
    {1753, "The updater is a 32-bit Windows program, and the installed Wine runs only 64-bit programs. Nothing was started. Add 32-bit Wine with these commands and try again:"},
    {1754, "Waiting for another run's preparation of Wine"},
    {1755, "Wine's preparation did not end in time and was stopped."},
    {1756, "Wine's preparation was stopped before it ended."},
    {1757, "Stop"},
    {1758, "Stop the update that is running"},
    {1759, "Stop Wine's preparation? Nothing has been sent to the converter yet."},
    // Update Device before the write: the summary, missing pieces, ping, history
    {1760, "Updater talks to: %1"},
    {1761, "Device there: %1"},
    {1762, "%1, serial number %2, revision %3"},
    {1763, "no EtherNet/IP answer"},
    {1764, "asking ..."},
    {1765, "New EtherNet/IP: %1, mask %2, gateway %3"},
    {1766, "I/O sizes: input %1 bytes, output %2 bytes"},
    {1767, "New Modbus TCP: %1, port %2"},
    {1768, "Image checksum: %1"},
    {1769, "Image: cannot be read (%1)"},
    {1770, "Firmware: %1, %2 bytes, SHA-256 %3"},
    {1771, "Firmware: cannot be read (%1)"},
    {1772, "Missing: the updater. It belongs here: %1"},
    {1773, "Missing: the firmware file. It belongs here: %1"},
    {1774, "Missing: Wine. The updater is a Windows program and is started through wine, which is not on the PATH."},
    {1775, "See the user guide: %1"},
    {1776, "Pinging %1 ... %2/%3"},
    {1777, "Last runs (newest first):"},
    {1778, "no runs yet"},
    {1779, "Lines of the history that cannot be read: %1"},
    {1780, "The history cannot be read: %1"},
    {1781, "succeeded"},
    {1782, "failed, status %1"},
    {1783, "ended by signal %1"},
    {1784, "stopped after the time limit"},
    {1785, "stopped"},
    {1786, "not started (%1)"},
    {1787, "firmware"},
    {1788, "configuration"},
    {1789, "nothing written"},
    {1790, "answers at the new address"},
    {1791, "not answering at the new address"},
    {1792, "Back"},
    // Set Communication: settings a network cannot use
    {1803, "Save the settings anyway? No goes back to the window, to the field named first."},
    {1804, "Warning! The %1 subnet mask %2 is not contiguous: its one-bits have gaps, which most network equipment does not accept"},
    {1805, "Warning! The %1 IP address %2 is the network address of its subnet %3, which no device can use"},
    {1806, "Warning! The %1 IP address %2 is the broadcast address of its subnet %3, which no device can use"},
    {1807, "Warning! The %1 gateway %2 is outside the subnet %3 of the IP address, so the converter cannot reach it"},
    {1808, "Warning! The %1 and %2 interfaces have the same IP address %3, so one network cannot tell them apart"},
    {1809, "Warning! The %1 IP address %2 lies in %3, which is reserved for %4: the converter cannot be reached there"},
    {1810, "Warning! The %1 gateway %2 lies in %3, which is reserved for %4: no router can have that address"},
    {1811, "this network itself"},
    {1812, "loopback, each computer's own addresses"},
    {1813, "multicast and future use"},
    {1814, "link-local addresses that devices give themselves"},
    // Update Device: the check of the converter at its new addresses
    {1830, "Checking the new addresses, seconds: "},
    {1831, "The converter does not answer at all of its new addresses yet. Wait longer? (No ends the check.)"},
    {1832, "The converter answers at its new addresses."},
    {1833, "The configuration was written, but the converter does not answer at all of its new addresses:"},
    {1834, "No interface of this computer is in the converter's new subnet, so the check cannot reach the converter there:"},
    {1835, "The check of the converter at its new addresses was stopped:"},
    {1836, "The converter's new addresses could not be read, so it was not checked:"},
    {1837, "ListIdentity to %1: %2, revision %3, serial number %4"},
    {1838, "ListIdentity to %1: no answer"},
    {1839, "Ping to %1: answers"},
    {1840, "Ping to %1: no answer"},
    {1841, "Modbus TCP read at %1: answers"},
    {1842, "Modbus TCP read at %1: no answer"},
    {1843, "The updater talked to: %1, revision %2, serial number %3"},
    {1844, "The device at the updater's address gave no EtherNet/IP answer"},
    {1845, "Stop waiting for the converter at its new addresses"},
    {1846, "Asking the converter who it is..."},
    // The commissioning report
    {1860, "Commissioning report"},
    {1861, "Program version"},
    {1862, "Made on"},
    {1863, "Login name"},
    {1864, "Parameters"},
    {1865, "As typed"},
    {1866, "In the image"},
    {1867, "Configuration image bin/bank.bin"},
    {1868, "There is no image yet: bin/bank.bin is missing."},
    {1869, "bin/bank.bin does not match the configuration: Update Device builds it again before the write."},
    {1870, "bin/bank.bin cannot be read:"},
    {1871, "Firmware file"},
    {1872, "The firmware file is not there:"},
    {1873, "Update history, newest first"},
    {1874, "Start (UTC)"},
    {1875, "Operations"},
    {1876, "Device"},
    {1877, "Check after the write"},
    {1878, "No update has been recorded."},
    {1879, "Lines of the update history that could not be read and were left out:"},
    {1880, "The update history cannot be read:"},
    {1881, "Report"},
    {1882, "Save a commissioning report of the open configuration"},
    {1883, "Save as HTML"},
    {1884, "Save as PDF"},
    {1885, "Save a commissioning report of this configuration and its update history?"},
    {1886, "Report saved:"},
    {1887, "Error! The report cannot be made:"},
    {1888, "Duration (s)"},
    // Every word in the chosen language: the ping's reason, Probe's system
    // reasons and Modbus exceptions, what discover says
    {1950, "\"%1\" is not an IPv4 address"},
    {1951, "Connection refused"},
    {1952, "Connection timed out"},
    {1953, "No route to host"},
    {1954, "Network is unreachable"},
    {1955, "Connection reset by the device"},
    {1956, "System error "},
    {1957, "illegal function"},
    {1958, "illegal data address"},
    {1959, "illegal data value"},
    {1960, "server device failure"},
    {1961, "acknowledge"},
    {1962, "server device busy"},
    {1963, "memory parity error"},
    {1964, "gateway path unavailable"},
    {1965, "gateway target device failed to respond"},
    {1966, "unknown exception"},
    {1967, "no valid reply"},
    {1968, "says "},
    {1969, "No device answered within "},
    // Tables and the command line's help
    {2030, "Error! A quoted cell must be followed by a separator or the end of the row"},
    {2031, "Did you mean: "},
    {2032, "Cells in the first row: "},
    {2033, "Is the separator (--separator) "},
    {2034, "Error! The table is not valid UTF-16 text"},
    {2035, "would be created"},
    {2036, "would be changed"},
    {2037, "would stay as it is"},
    {2038, "Dry run, nothing was written. Rows that would be saved: "},
    // Names for screen readers
    {2409, "EtherNet/IP IP address"},
    {2410, "EtherNet/IP subnet mask"},
    {2411, "EtherNet/IP gateway"},
    {2412, "EtherNet/IP port"},
    {2413, "EtherNet/IP number of input bytes"},
    {2414, "EtherNet/IP number of output bytes"},
    {2415, "Modbus TCP Slave IP address"},
    {2416, "Modbus TCP Slave subnet mask"},
    {2417, "Modbus TCP Slave gateway"},
    {2418, "Modbus TCP Slave port"},
    {2419, "%1, part %2"},
    {2420, "Converter IP address"},
    // Set Communication: the file was changed while the window was open
    {2421, "The parameter file was changed after this window opened, for example by tessora-cli. Show the saved values in the window, or overwrite them with the values of the window? Cancel goes back to the window and saves nothing."},
    {2422, "Show saved values"},
    {2423, "Overwrite"},
    // Command line: where it writes
    {2424, "Saved without the configuration lock: the folder's file system has no locks, so a change made elsewhere at the same moment could be lost"},
    {2425, "Error! Not a configuration folder: it holds neither ParGen.xml nor a bin folder, so nothing is written into it. Make a configuration with new or import"},
    {2426, "Error! The folder of a row may not be \".\" or \"..\" nor lead through \"..\""},
    // Notes of the main window's status line
    {2427, "The program's folder cannot be written. Settings and configurations are kept in your own folders instead:"},
    {2428, "The language file could not be read. The texts are shown in English:"},
    {2429, "A second start with the same settings cannot be detected. Two windows could overwrite each other's settings:"},
    // Command line (tessora-cli)
    {2430, "Configuration created: "},
    {2431, "Configuration saved: "},
    {2432, "All rules hold"},
    {2433, "Error! Not a configuration folder"},
    {2434, "Error! No ParGen.xml in the configuration"},
    {2435, "No differences"},
    {2436, "none"},
    {2437, "Image written: "},
    {2438, "No ParGen.xml: the image holds the record defaults"},
    {2439, "Error! Cannot read the file: "},
    {2440, "Error! Not a device image, wrong size in bytes: "},
    {2441, "Checksum"},
    {2442, "Stored"},
    {2443, "Computed"},
    {2444, "Image consistent"},
    {2445, "Error! Checksum mismatch"},
    {2446, "Port copy"},
    {2447, "Other bytes at offsets"},
    {2448, "Nothing was written."},
    {2449, "Device image: "},
    // Messages of the program (files, updater, ping, message boxes)
    {2450, "Error! The file cannot be written, the previous file is unchanged:"},
    {2451, "Error! The updater cannot be started:"},
    {2452, "Ping not allowed!"},
    {2453, "This system does not allow the program to send a ping (ICMP echo request), and the system's ping program could not send it either."},
    {2454, "To allow ping for every user of this computer:"},
    {2455, "Or allow it for this program only:"},
    {2456, "Or install the system's ping program, which is missing:"},
    {2457, "Error"},
    {2458, "Confirm"},
    {2459, "Error! The file is not well-formed XML: "},
    {2460, "Error! The results could not be written to standard output: "},
    {2461, "Error! The row does not have one cell for each column of the first row"},
    {2462, "Error! A quoted cell does not end before the end of the table"},
    {2463, "Not written: another row of the table was refused"},
    {2464, "The name is not valid text (UTF-8)."},
    // Untrusted files and names
    {2465, "The settings file could not be read. The program uses the default settings and will not overwrite the file when it closes:"},
    {2466, "The parameter file could not be read. Save the values shown instead? The old file is kept beside it as ParGen.xml.bad."},
    {2467, "The old parameter file could not be kept as ParGen.xml.bad, so nothing was saved:"},
    {2468, "This configuration's folder name is not valid text (UTF-8) and cannot be opened. Rename the folder and try again:"},
    {2469, "The settings file is not valid XML. It was kept under the name below, and the program uses the default settings:"},
    {2470, "Windows cannot hold this name, and configurations must move between Linux and Windows. Not allowed: the characters \\ / : * ? \" < > |, control characters, a dot or a space at the end, and the device names CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9, also with an extension."},
    {2471, "Error! The file was replaced, but the system could not confirm that it is stored on the disk:"},
    {2472, "Error! The first row of the table must name the column \"folder\" once"},
    {2473, "Error! The first row of the table names an unknown field: "},
    {2474, "Error! The configuration cannot be locked against other changes:"},
    {2475, "Rows saved: "},
    {2476, "new configurations: "},
    {2477, "Stopping the updater while it writes the firmware can leave the converter unusable until it is updated again. Stop the updater anyway?"},
    {2478, "Wine is still preparing its folder. Wait longer? (No stops it.)"},
    {2479, "Preparing Wine (first time only), seconds: "},
    // Messages the program adds
    {2480, "The updater is a Windows program and Wine is not installed. Install Wine for 64- and 32-bit programs with these commands and try again:"},
    {2481, "No communication settings saved yet: use Step 2, Set Communication, first"},
    {2482, "The saved communication settings break a rule, so no image was built. Correct them in Step 2, Set Communication:"},
    {2483, "Error! The firmware file is missing or empty, nothing was started:"},
    {2484, "Error! The configuration image is missing or empty, nothing was started:"},
    {2485, "Preparing Wine, first time only"},
    {2486, "Updater running, seconds: "},
    {2487, "The update ended successfully."},
    {2488, "The update failed: the updater ended with exit status "},
    {2489, "The update failed: the updater was ended by signal "},
    {2490, "The updater is still running. Wait longer? (No stops it.)"},
    {2491, "Stopping the updater..."},
    {2492, "The updater was stopped before it ended."},
    {2493, "Wine could not prepare its folder, nothing was started:"},
    {2494, "The updater's messages are in:"},
    {2495, "Error! The files could not be handed over to the updater, nothing was started:"},
    {2496, "The update history could not be written:"},
    {2497, "The updater did not end in time and was stopped."},
};
// clang-format on

constexpr bool Entries_Ascending_And_In_Range() {
  // Starts one below the lowest valid index, so that position 0 passes the same test as the
  // others, while a negative first index fails it. No separate check for negative numbers is
  // needed.
  int last = -1;
  for (const auto& e : kEntries) {
    // One comparison with the previous index catches both faults of order: after 100, a second 100
    // is a duplicate and a 99 is out of place, and both are <= last. Gaps are allowed, so 9 may
    // follow 3. The second half keeps each index inside the table, which the writes into kPosition
    // depend on.
    if (e.index <= last || e.index >= Text_Table::kSize) return false;
    // Each index becomes the lower limit for the next one. Comparing neighbours is enough, because
    // a list in which each index is greater than the one before it cannot hold the same index
    // twice anywhere.
    last = e.index;
  }
  // Reached only when each entry has passed. Together with the start at -1 this proves that the
  // indexes lie from 0 to kSize - 1 and that there are no more entries than table positions.
  return true;
}
// Makes a wrong index a compile error rather than a wrong text in a window. Without it a duplicate
// would go unnoticed: the loop that fills kPosition would write the same position twice, the later
// entry would win and the earlier text could no longer be reached.
static_assert(Entries_Ascending_And_In_Range(), "built-in entries must be unique, ascending and below 2500");

// Texts this program adds to those of the product's windows (messages of the
// faults it reports, controls of its own) live in positions that no window of
// the product line uses, so that language files stay compatible:
//   1716-1759  Update Device: finding and probing converters
//   2409-2429  names for screen readers (2400-2408 are the product line's);
//              among them 2421-2423 Set Communication's question about a
//              change saved meanwhile, 2424-2426 where the command line
//              writes, 2427-2429 notes of the main window's status line
//   2430-2449  command-line companion
//   2450-2499  messages (files, ping, updater, untrusted input)
//   1760-1799  Update Device: the summary before the write, missing pieces
//   1803-1829  warnings about settings a network cannot use
//   1830-1859  the check of the converter after the write
//   1860-1899  the commissioning report and the history in the windows
//   1919-1989  keyboard, screen readers and small screens
//   2030-2099  tables and the command line's help
//   2120-2199  reserved for later additions
// (1800-1802, 1900-1918, 2000-2029, 2100-2119 and 2200-2408 stay with the
// product line's hidden pages.)
constexpr bool Is_Added_Position(int index) {
  // Both ends of each range belong to it, so 1716 is an added position and 1715 is not. The breaks
  // between the ranges matter as much as the ranges: 1800 to 1802 separate the first two and count
  // as the product line's. A range may be wider than its texts in use, for example 1793 to 1799
  // have no entry yet. A text placed outside these ranges is counted by Count_Product_Entries as
  // one of the product's windows.
  return (index >= 1716 && index <= 1799) || (index >= 1803 && index <= 1899) ||
         (index >= 1919 && index <= 1999) || (index >= 2030 && index <= 2099) ||
         (index >= 2120 && index <= 2199) || (index >= 2409 && index <= 2499);
}
// Runs only over the entries that exist, so unused positions do not count on either side. Of the
// 377 entries, 253 lie in the added ranges, which leaves 124. It is constexpr because the
// static_assert below needs the result during compilation.
constexpr int Count_Product_Entries() {
  int n = 0;
  // An entry in an added range adds 0 and any other entry adds 1. For example, "Next" at 1705 is
  // counted, while "Find" at 1716 is not.
  for (const auto& e : kEntries) n += Is_Added_Position(e.index) ? 0 : 1;
  return n;
}
// Guards the border between the two groups of texts. A new text at 1793 leaves the count at 124
// and compiles. One at 34 would make it 125 and stop the build, as would deleting "Begin", which
// gives 123. It compares a number and not the positions themselves, so moving a text from one
// product position to another does not change it. The number here is to be changed only when the
// set of product texts itself changes.
static_assert(Count_Product_Entries() == 124, "the windows of this product read 124 built-in texts");

// Where each position's text is in kEntries, or kFiller. Positions rather
// than pointers: a table of 2500 pointers would need 2500 relocations, applied
// by the dynamic loader to 20 KiB of the program at every start.
constexpr std::uint16_t kFiller = 0xFFFF;
// The lambda is called on the spot, and constexpr makes the compiler evaluate it, so the finished
// table is part of the program and nothing has to run before the first lookup. With 2500 positions
// of two bytes each it takes 5000 bytes and holds no addresses. It has to stand after kEntries and
// its order check, because it relies on both.
constexpr auto kPosition = [] {
  // The braces set all elements to zero. A constexpr function needs an initialised array here
  // before C++20, but zero is not yet the right content, as the next step shows.
  std::array<std::uint16_t, Text_Table::kSize> position{};
  // Must come before the entries are written. Left at zero, each position without an entry would
  // point to slot 0 and show "Begin", and run after the next loop it would wipe out the whole map.
  for (auto& p : position) p = kFiller;
  // Turns the list around: the entry's index selects the element, and the entry's slot is stored
  // there. Slot 4 holds index 9, so position[9] becomes 4, while position[4] keeps kFiller because
  // no entry has index 4. The 16-bit counter cannot wrap before it reaches the end, because the
  // checked list is never longer than the table.
  for (std::uint16_t k = 0; k < std::size(kEntries); ++k) position[kEntries[k].index] = k;
  // The array is returned by value and becomes the constant itself, so no later code can alter the
  // map.
  return position;
}();

}  // namespace

// Gets a text in two steps, from position to slot and from slot to text, and so takes the same
// time for each index. Builtin_Text(9) reads slot 4 and returns "None Configuration Opened ",
// Builtin_Text(4) finds no entry and returns one space, and Builtin_Text(-1) returns an empty
// text. The result is never null and stays valid for the whole run, so callers may keep the
// pointer but must not free it.
const char* Builtin_Text(int i) {
  // This test has to come first, because operator[] of std::array does not check its index, and a
  // negative int would turn into a huge unsigned one. The highest index let through is kSize - 1.
  // An index outside the table gets an empty text, which differs from the single space of an
  // unused position inside it.
  if (i < 0 || i >= Text_Table::kSize) return "";
  // Holds either a slot of kEntries or kFiller, so it must be compared with kFiller before it is
  // used as an index.
  const std::uint16_t k = kPosition[i];
  // The comparison keeps 65535 from being used as a slot, far behind the end of kEntries. The
  // space is the same filler that the top of the file names for positions no window reads.
  return k == kFiller ? " " : kEntries[k].text;
}

}  // namespace tessora
