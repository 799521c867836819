// The settings store: string values under a key such as "Software\\Nevrolt", in a current-user
// layer with a machine-wide layer as read fallback. Keys and value names compare ASCII
// case-insensitively (as in the Windows registry); values are UTF-8 text of any length (a value
// is read up to its first NUL).
//
// Windows: HKEY_CURRENT_USER (written: created non-volatile with KEY_ALL_ACCESS, REG_SZ with the
// terminator counted) and HKEY_LOCAL_MACHINE (read fallback). Values are queried into a
// 32,768-byte buffer first; a longer value is re-queried with its real size. Only string values
// (REG_SZ, REG_EXPAND_SZ, not expanded) are read; another type counts as missing in that layer.
//
// Linux: two text files, written atomically (temp file + rename) under a process-wide mutex and
// an advisory lock file:
//   user layer    $QX_REGISTRY_DIR/user.reg, else $XDG_CONFIG_HOME/Nevrolt/user.reg, else
//                 ~/.config/Nevrolt/user.reg
//   machine layer $QX_REGISTRY_MACHINE_DIR/machine.reg, else /etc/xdg/Nevrolt/machine.reg
// Format: UTF-8 lines "key<TAB>name<TAB>value"; backslash, tab, CR, LF and other control bytes are
// escaped (\\ \t \r \n \xHH); lines starting with '#' and malformed lines are skipped (and dropped
// when the file is rewritten); the last of duplicate entries wins.
#pragma once

#include <string>

namespace qx::os {

// Looks the value up in the user layer, then in the machine layer. `value` is emptied first;
// true and the text when found.
bool ReadRegistryString(const std::string& key, const std::string& name, std::string& value);
// Creates or replaces the value in the user layer; false when the key/file cannot be written (the
// previous value then stays intact).
bool WriteRegistryString(const std::string& key, const std::string& name, const std::string& value);
// Removes the value from the user layer; true when it was there and is gone.
bool DeleteRegistryValue(const std::string& key, const std::string& name);

// The machine-wide layer, for installers and tests (the plug-in never writes it). Windows needs
// administrator rights for these.
bool WriteMachineRegistryString(const std::string& key, const std::string& name, const std::string& value);
bool DeleteMachineRegistryValue(const std::string& key, const std::string& name);

} // namespace qx::os
