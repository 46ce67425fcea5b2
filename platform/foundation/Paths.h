#pragma once

#include <string>

namespace pf {

// The app's home folder, standing in for the phone's per-app sandbox: $TISKAVERUN_HOME, else
// $XDG_DATA_HOME/tiskaverun, else ~/.local/share/tiskaverun. It holds Library/Preferences,
// Library/Caches, Documents and tmp, each created on first use.
std::string appHomeDirectory();
std::string libraryDirectory();      // <home>/Library
std::string preferencesDirectory();  // <home>/Library/Preferences
std::string cachesDirectory();       // <home>/Library/Caches
std::string documentsDirectory();    // <home>/Documents
std::string temporaryDirectory();    // <home>/tmp

// The folder every app of the user shares on this device (named pasteboards, the URL-scheme
// registry): $PF_DEVICE_HOME, else $XDG_DATA_HOME/pf-device, else ~/.local/share/pf-device.
std::string deviceHomeDirectory();

// Tests point the folders elsewhere (a fresh temporary folder each) without touching the
// environment of the process. An empty string goes back to the environment's choice.
void setAppHomeDirectoryOverride(const std::string& path);
void setDeviceHomeDirectoryOverride(const std::string& path);

// Creates a folder and its parents; true when it exists afterwards.
bool createDirectoryWithParents(const std::string& path);

} // namespace pf
