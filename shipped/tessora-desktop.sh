#!/bin/sh
# Adds Tessora to the desktop's application menu of the current user, or takes
# it out again. The program folder stays where it is (it is portable and keeps
# its files beside the program); the menu entry only points at its `tessora`.
#
#   sh tessora-desktop.sh install [PROGRAM_FOLDER]   # default: the folder of this script
#   sh tessora-desktop.sh remove
#
# Writes $XDG_DATA_HOME/applications/com.velmora.tessora.desktop (the id the
# program gives the desktop, as the installed package does) and the program icon
# $XDG_DATA_HOME/icons/hicolor/scalable/apps/tessora.svg
# ($XDG_DATA_HOME defaults to ~/.local/share). Nothing needs root.
set -e

usage() {
  echo "usage: sh $0 install [PROGRAM_FOLDER] | remove" >&2
  exit 2
}

data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"
icons="$data/icons/hicolor/scalable/apps"
entry="$apps/com.velmora.tessora.desktop"
old_entry="$apps/tessora.desktop"  # the name earlier versions wrote
icon="$icons/tessora.svg"

# Exec= takes the program as one quoted argument: inside the quotes \ " ` $
# get a backslash, % is doubled, and the whole value is then escaped once more
# as a desktop-file string (every \ doubled).
exec_value() {
  printf '%s' "$1" | sed -e 's/\\/\\\\\\\\/g' -e 's/"/\\\\"/g' -e 's/`/\\\\`/g' -e 's/\$/\\\\$/g' -e 's/%/%%/g' \
    | { printf '"'; cat; printf '"'; }
}
# A plain string value: only the backslash is escaped.
string_value() { printf '%s' "$1" | sed -e 's/\\/\\\\/g'; }

refresh_menu() {
  command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$apps" 2>/dev/null || true
}

case "$1" in
  install)
    [ $# -le 2 ] || usage
    folder="${2:-$(dirname "$0")}"
    folder="$(cd "$folder" 2>/dev/null && pwd)" || { echo "No such folder: ${2:-$(dirname "$0")}" >&2; exit 1; }
    program="$folder/tessora"
    if [ ! -x "$program" ]; then
      echo "No program $program: build it first (sh scripts/run.sh fills dist/)." >&2
      exit 1
    fi
    case "$folder" in
      *"
"*) echo "The folder's name holds a line break; a menu entry cannot name it." >&2; exit 1 ;;
    esac
    picture="$folder/tessora.svg"
    [ -f "$picture" ] || picture="$(dirname "$0")/tessora.svg"
    mkdir -p "$apps" "$icons"
    # Written beside the target and renamed over it: an entry is whole or absent.
    tmp="$apps/.tessora-$$.desktop"
    trap 'rm -f "$tmp" "$icon.tmp.$$"' EXIT
    {
      echo "[Desktop Entry]"
      echo "Type=Application"
      echo "Version=1.0"
      # In the six languages of the windows, as the packaged entry has them.
      echo "Name=Tessora"
      echo "Name[de]=Tessora"
      echo "Name[es]=Tessora"
      echo "Name[fr]=Tessora"
      echo "Name[it]=Tessora"
      echo "Name[pl]=Tessora"
      echo "GenericName=Converter Configurator"
      echo "GenericName[de]=Konverter-Konfigurator"
      echo "GenericName[es]=Configurador del convertidor"
      echo "GenericName[fr]=Configurateur de convertisseur"
      echo "GenericName[it]=Configuratore del convertitore"
      echo "GenericName[pl]=Konfigurator konwertera"
      echo "Comment=Configure the KD40125 EtherNet/IP / Modbus TCP Slave converter and update it"
      echo "Comment[de]=Den Konverter KD40125 EtherNet/IP / Modbus TCP Slave konfigurieren und aktualisieren"
      echo "Comment[es]=Configurar el convertidor KD40125 EtherNet/IP / Modbus TCP Slave y actualizarlo"
      echo "Comment[fr]=Configurer le convertisseur KD40125 EtherNet/IP / Modbus TCP Slave et le mettre à jour"
      echo "Comment[it]=Configurare il convertitore KD40125 EtherNet/IP / Modbus TCP Slave e aggiornarlo"
      echo "Comment[pl]=Konfiguracja i aktualizacja konwertera KD40125 EtherNet/IP / Modbus TCP Slave"
      # printf, not echo: some shells' echo would eat the backslashes.
      printf 'Exec=%s\n' "$(exec_value "$program")"
      printf 'TryExec=%s\n' "$(string_value "$program")"
      printf 'Path=%s\n' "$(string_value "$folder")"
      printf 'Icon=%s\n' "$(string_value "$icon")"
      echo "Terminal=false"
      echo "StartupNotify=true"
      echo "StartupWMClass=tessora"
      echo "Categories=Utility;"
      echo "Keywords=EtherNet/IP;Modbus;converter;firmware;"
    } > "$tmp"
    if command -v desktop-file-validate >/dev/null 2>&1; then
      desktop-file-validate "$tmp"
    fi
    if [ -f "$picture" ]; then
      cp "$picture" "$icon.tmp.$$"
      mv -f "$icon.tmp.$$" "$icon"
    fi
    mv -f "$tmp" "$entry"
    rm -f "$old_entry"
    refresh_menu
    echo "Installed $entry for $program"
    ;;
  remove)
    [ $# -eq 1 ] || usage
    rm -f "$entry" "$old_entry" "$icon"
    refresh_menu
    echo "Removed $entry"
    ;;
  *) usage ;;
esac
